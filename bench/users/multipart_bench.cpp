// Reading the data-control form's multipart body (Web::read_multipart) at the largest size the
// server admits (max_upload_size, 128 MiB by default): one part whose content is random bytes,
// or bytes made to look like the start of the delimiter over and over (CRs alone, CRLFs, the
// delimiter cut short, the boundary's own letters), with boundaries of 1, 8 and 70 letters. The
// read runs on the server's loop, so each is the loop's stall for one such upload.
#include "server/base/web/multipart.hpp"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <random>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t kBodySize = 128u << 20;

std::string repeated(std::string_view unit, std::size_t size) {
  std::string text;
  text.reserve(size + unit.size());
  while (text.size() < size) text += unit;
  text.resize(size);
  return text;
}

enum Filler { kRandom, kCarriageReturns, kLineBreaks, kCutDelimiter, kBoundaryLetters, kCarriageReturnAndLetter };

std::string filler(Filler kind, const std::string& boundary) {
  switch (kind) {
    case kRandom: {
      std::mt19937 random(1);
      std::string text(kBodySize, '\0');
      for (char& c : text) c = static_cast<char>(random());
      return text;
    }
    case kCarriageReturns: return repeated("\r", kBodySize);
    case kLineBreaks: return repeated("\r\n", kBodySize);
    case kCutDelimiter: return repeated("\r\n--" + boundary.substr(0, boundary.size() - 1), kBodySize);
    case kBoundaryLetters: return repeated(boundary, kBodySize);
    case kCarriageReturnAndLetter: return repeated("\r" + boundary.substr(0, 1), kBodySize);
  }
  return {};
}

void ReadMultipart(benchmark::State& state) {
  const std::string boundary(static_cast<std::size_t>(state.range(1)), 'z');
  const std::string body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"\r\n\r\n" +
                           filler(static_cast<Filler>(state.range(0)), boundary) + "\r\n--" + boundary + "--\r\n";
  for (auto _ : state) {
    auto parts = Pavona::Web::read_multipart(body, boundary);
    benchmark::DoNotOptimize(parts);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

void Cases(benchmark::internal::Benchmark* b) {
  b->ArgNames({"filler", "boundary"});
  for (int kind = kRandom; kind <= kCarriageReturnAndLetter; ++kind)
    for (int length : {1, 8, 70}) b->Args({kind, length});
}

BENCHMARK(ReadMultipart)->Apply(Cases)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
