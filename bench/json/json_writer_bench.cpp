// Our JSON writer against boost::json::serialize on the same large document: the largest
// JSON answer recorded for a video (the folder named by PLATFORM_FIXTURES, else the project's
// copy). Run with interleaved repetitions so that both share the machine's state:
//   <build dir>/bench/json/json_writer_bench --benchmark_repetitions=10
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
// (one command line).
#include "lib/json/builder.hpp"
#include "tests/support/tree/tree_paths.hpp"

#include <benchmark/benchmark.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

// Reads through zlib in 64 KiB pieces. gzread gives 0 at the end and a negative number on an
// error, and both end the loop, so the caller gets whatever was unpacked until then.
std::string read_gzip(const std::filesystem::path& path) {
  gzFile file = gzopen(path.c_str(), "rb");
  if (!file) throw std::runtime_error("cannot open " + path.string());
  std::string text;
  char buffer[1 << 16];
  int got = 0;
  while ((got = gzread(file, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
  gzclose(file);
  return text;
}

// The largest response body of the video cases that is a JSON object.
const boost::json::value& document() {
  // Built on the first call and kept, so both benchmarks write the same tree. If the search
  // throws, nothing is kept and the next call searches again.
  static const boost::json::value largest = [] {
    const char* folder = std::getenv("PLATFORM_FIXTURES");
    const std::filesystem::path cases = std::filesystem::path(folder ? folder : NIMBREL_FIXTURES_DIR) / "cases";
    boost::json::value best;
    std::size_t best_size = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(cases)) {
      const std::string name = entry.path().string();
      // The match is on the whole path, so files inside a folder whose name starts with "video-"
      // count too.
      if (name.find("/video-") == std::string::npos || !entry.is_regular_file()) continue;
      // A file without the .gz ending gives an empty text and is passed over by the next line.
      const std::string text = name.ends_with(".gz") ? read_gzip(entry.path()) : std::string();
      if (text.empty()) continue;
      boost::json::error_code error;
      const boost::json::value exchange = boost::json::parse(text, error);
      if (error || !exchange.is_object()) continue;
      const boost::json::value* body = exchange.as_object().if_contains("response");
      if (!body || !body->is_object() || !body->as_object().if_contains("body")) continue;
      const boost::json::value& text_body = body->as_object().at("body");
      // Size is compared before the costly second parse: the body is JSON held as a string inside
      // the exchange. With best_size at 300000, a body of 300000 bytes is skipped, so the first of
      // equals stays.
      if (!text_body.is_string() || text_body.as_string().size() <= best_size) continue;
      boost::json::value parsed = boost::json::parse(text_body.as_string(), error);
      if (error || !parsed.is_object()) continue;
      best = std::move(parsed);
      // Raised only once the body has parsed to an object, so a long body of another kind can't
      // shut out a shorter usable one.
      best_size = text_body.as_string().size();
    }
    if (best_size == 0) throw std::runtime_error("no JSON answer of a video in " + cases.string());
    return best;
  }();
  return largest;
}

void OurWriter(benchmark::State& state) {
  // Fetched before the loop, which keeps reading and parsing the recordings out of the timing.
  const boost::json::value& tree = document();
  std::size_t bytes = 0;
  for (auto _ : state) {
    // A new string each pass, so growing the output is part of the measured cost, as it is for the
    // Boost result.
    std::string out;
    Json::Builder json(out);
    json.value(tree);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  // Each pass writes the same tree, so the last size stands for all: 2000 bytes over 500 passes
  // count as 1000000.
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}
BENCHMARK(OurWriter);

void BoostSerialize(benchmark::State& state) {
  const boost::json::value& tree = document();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = boost::json::serialize(tree);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}
BENCHMARK(BoostSerialize);

}  // namespace

BENCHMARK_MAIN();
