// libFuzzer target for the HTTP client's response reader and content decoder: the bytes a
// peer sends on one connection, delivered in pieces. The first byte chooses how the answers are
// read (bit 0: as answers to HEAD; bit 1: the body decoded) and the second the size of the
// pieces the connection hands over (0: all it has). Every answer is read as the client reads
// it, the next one too while the connection stays reusable. Any input must end in a value or
// an HttpClient::Error; a body must keep to its Content-Length and to the bounds set on it.
#include "server/platform/http_client/content_decoder.hpp"
#include "server/platform/http_client/detail/response_reader.hpp"
#include "server/platform/http_client/errors.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

namespace {

namespace HttpClient = Pavona::HttpClient;
using Pavona::Core::Task;

constexpr std::size_t kMaxBody = 64 * 1024;
constexpr std::uint64_t kMaxWire = 96 * 1024;
constexpr std::size_t kDecodeSlice = 4 * 1024;
constexpr int kMaxAnswers = 8;

class FuzzStream final : public HttpClient::detail::Stream {
 public:
  FuzzStream(std::string_view data, std::size_t piece) : data_(data), piece_(piece) {}

  Task<std::size_t> read_some(char* out, std::size_t size) override {
    std::size_t n = std::min(size, data_.size());
    if (piece_ > 0) n = std::min(n, piece_);
    std::memcpy(out, data_.data(), n);
    data_.remove_prefix(n);
    co_return n;
  }
  Task<void> write(std::string_view, std::string_view) override { co_return; }
  bool idle_and_open() override { return data_.empty(); }

 private:
  std::string_view data_;
  std::size_t piece_;
};

Task<void> read_body(HttpClient::detail::ResponseReader& reader, FuzzStream& stream, bool decoded) {
  reader.limit_body(kMaxWire);
  HttpClient::ContentDecoder decoder(decoded ? reader.headers().joined("Content-Encoding").value_or("") : std::string(),
                                     kMaxBody);
  const auto length = reader.content_length();
  std::uint64_t total = 0;
  std::string out;
  while (true) {
    std::string_view piece = co_await reader.read_body_some(stream);
    if (piece.empty()) break;
    total += piece.size();
    if (total > kMaxWire) std::abort();
    if (!decoded) continue;
    decoder.give(piece);
    while (!decoder.decode_some(out, kDecodeSlice)) {
    }
    if (out.size() > kMaxBody) std::abort();
  }
  if (length && total != *length) std::abort();
  if (decoded) decoder.finish(out);
  if (out.size() > kMaxBody) std::abort();
}

Task<void> read_answers(std::string_view wire, unsigned flags, std::size_t piece) {
  FuzzStream stream(wire, piece);
  HttpClient::detail::ResponseReader reader;
  for (int i = 0; i < kMaxAnswers; ++i) {
    reader.begin_answer();
    co_await reader.read_head(stream, (flags & 1) != 0);
    co_await read_body(reader, stream, (flags & 2) != 0);
    if (!reader.reusable() || stream.idle_and_open()) break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const unsigned flags = data[0];
  const std::size_t piece = data[1];
  const std::string_view wire(reinterpret_cast<const char*>(data + 2), size - 2);

  boost::asio::io_context io;
  std::exception_ptr failure;
  bool finished = false;
  boost::asio::co_spawn(io, read_answers(wire, flags, piece), [&](std::exception_ptr e) {
    failure = e;
    finished = true;
  });
  io.run();
  if (!finished) std::abort();
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const HttpClient::Error&) {
    }
  }
  return 0;
}
