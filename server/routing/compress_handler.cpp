/*
 * Picks a coding from the request's Accept-Encoding and, if there is one, puts a zlib filter in
 * front of the response's output. The filter stays undecided until the first body byte, because
 * the handlers behind may still set the status and headers that rule compression out. It then
 * either passes bytes through or compresses them for the rest of the answer. close() must run for
 * a compressed body to be complete, since it writes the end of the stream.
 */
#include "server/routing/compress_handler.hpp"

#include "server/base/web/iequals.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/errors.hpp"

#include <zlib.h>

#include <array>
#include <memory>
#include <stdexcept>

namespace Pavona::Routing {

namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// "0", "0.", "0.0", "0.00", "0.000" (RFC 9110's zero quality).
bool zero_quality(std::string_view value) {
  value = trim(value);
  if (value.empty() || value.front() != '0') return false;
  value.remove_prefix(1);
  if (value.empty()) return true;
  // After the leading "0" at most four characters may remain, a point and three decimals, as in
  // "0.000".
  if (value.front() != '.' || value.size() > 4) return false;
  for (char c : value.substr(1))
    if (c != '0') return false;
  return true;
}

// Whether one list element ("gzip;q=0.5") names `coding` with a quality above zero; sets
// `named` when it names it at all.
bool element_accepts(std::string_view element, std::string_view coding, bool& named) {
  const std::size_t semicolon = element.find(';');
  if (!Web::iequals(trim(element.substr(0, semicolon)), coding)) return false;
  // Set before the parameters are read, so that "gzip;q=0" counts as a mention that refuses, which
  // accepts() must tell apart from no mention.
  named = true;
  std::string_view params = semicolon == std::string_view::npos ? std::string_view{} : element.substr(semicolon + 1);
  while (!params.empty()) {
    const std::size_t next = params.find(';');
    const std::string_view param = params.substr(0, next);
    const std::size_t eq = param.find('=');
    if (eq != std::string_view::npos && Web::iequals(trim(param.substr(0, eq)), "q") &&
        zero_quality(param.substr(eq + 1)))
      return false;
    params = next == std::string_view::npos ? std::string_view{} : params.substr(next + 1);
  }
  return true;
}

// Walks the comma-separated list to its end: "gzip, deflate, gzip;q=0" first accepts gzip, keeps
// that at "deflate", and ends with false.
bool accepts(std::string_view list, std::string_view coding) {
  bool accepted = false;
  while (true) {
    const std::size_t comma = list.find(',');
    bool named = false;
    const bool yes = element_accepts(list.substr(0, comma), coding, named);
    // The last mention of a coding decides, as a later one overrides an earlier one.
    if (named) accepted = yes;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return accepted;
}

// Compresses what the handlers write, once the first body byte shows that it should.
class CompressingOutput final : public Http::OutputFilter {
 public:
  CompressingOutput(Http::Output& next, Http::Response& response, Coding coding)
      : OutputFilter(next), response_(response), coding_(coding) {}
  ~CompressingOutput() override {
    // The zlib state exists in this one state: before it nothing was started, and close() has
    // already freed it in Finished.
    if (state_ == State::Compressing) deflateEnd(&stream_);
  }

  void write(std::string_view bytes) override {
    if (closed()) throw Http::IoError("Closed stream");
    // An empty write must not trigger the decision, or an answer without a body would get a
    // Content-Encoding.
    if (bytes.empty()) return;
    if (state_ == State::Undecided) decide();
    if (state_ == State::Passing) {
      next().write(bytes);
      return;
    }
    deflate_into_next(bytes, Z_NO_FLUSH);
  }

  Core::Task<void> flush() override {
    // Z_SYNC_FLUSH pushes out what zlib holds back, so the client can decode everything written so
    // far. While undecided, the flush just goes on; if that sends the headers, decide() later
    // chooses Passing.
    if (state_ == State::Compressing && !closed()) deflate_into_next({}, Z_SYNC_FLUSH);
    return next().flush();
  }

  Core::Task<void> close() override {
    if (state_ == State::Compressing && !closed()) {
      // Z_FINISH writes the remaining data and the end of the stream, so it must come before the
      // next output is closed.
      deflate_into_next({}, Z_FINISH);
      deflateEnd(&stream_);
      state_ = State::Finished;
    }
    return next().close();
  }

 private:
  enum class State { Undecided, Passing, Compressing, Finished };

  void decide() {
    // Changed headers would come too late once they are sent, a body already encoded would be
    // encoded twice, and a partial answer's range counts bytes of the uncompressed form.
    const bool untouchable = response_.headers_sent() || response_.headers().contains("Content-Encoding") ||
                             response_.status() == 206 || response_.headers().contains("Content-Range");
    if (untouchable) {
      state_ = State::Passing;
      return;
    }
    // Raw deflate takes negative window bits; gzip adds 16 to them.
    const int window_bits = coding_ == Coding::Gzip ? 15 + 16 : -15;
    if (deflateInit2(&stream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      throw std::runtime_error("zlib: cannot start a compressor");
    // Set after deflateInit2 has succeeded, so the destructor never ends a stream that was not
    // started.
    state_ = State::Compressing;
    response_.set_header("Content-Encoding", coding_ == Coding::Gzip ? "gzip" : "deflate");
    // The length a handler gave counts the uncompressed bytes and would be wrong for the new body.
    response_.remove_header("Content-Length");
  }

  void deflate_into_next(std::string_view bytes, int flush) {
    // zlib's next_in may be declared without const, but deflate does not write to its input.
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream_.avail_in = static_cast<uInt>(bytes.size());
    // Runs at least once, so a flush without input still produces output. A full chunk means more
    // may be waiting: 40000 bytes of output leave as 16384, 16384 and 7232, and the partly filled
    // chunk ends the loop.
    do {
      stream_.next_out = reinterpret_cast<Bytef*>(chunk_.data());
      stream_.avail_out = static_cast<uInt>(chunk_.size());
      const int result = deflate(&stream_, flush);
      // Z_BUF_ERROR is not treated as a failure: it just means no progress was possible, as when
      // the last round filled the chunk exactly.
      if (result == Z_STREAM_ERROR) throw std::runtime_error("zlib: compressor failed");
      const std::size_t produced = chunk_.size() - stream_.avail_out;
      if (produced > 0) next().write({chunk_.data(), produced});
    } while (stream_.avail_out == 0 || stream_.avail_in > 0);
  }

  Http::Response& response_;
  Coding coding_;
  State state_ = State::Undecided;
  z_stream stream_{};
  std::array<char, 16 * 1024> chunk_;
};

}  // namespace

// Gzip wins whenever it is accepted at all; the qualities are not compared, so "deflate,
// gzip;q=0.1" gives gzip.
Coding accepted_coding(std::string_view accept_encoding) {
  if (accepts(accept_encoding, "gzip")) return Coding::Gzip;
  if (accepts(accept_encoding, "deflate")) return Coding::Deflate;
  return Coding::Identity;
}

Core::Task<void> FilteredCompressHandler::call(Http::Context& ctx) {
  const Http::Request& request = ctx.request();
  if (!exclude_.applies(request.method(), request.path())) return call_next(ctx);
  Coding coding = Coding::Identity;
  for (const auto& field : request.headers()) {
    if (!Web::iequals(field.name, "Accept-Encoding")) continue;
    // Several fields make one list: the best coding of any of them wins.
    const Coding here = accepted_coding(field.value);
    // Gzip replaces an earlier choice, while deflate is taken just when nothing was chosen yet, so
    // the order of the fields does not matter.
    if (here == Coding::Gzip || (here == Coding::Deflate && coding == Coding::Identity)) coding = here;
  }
  // A client that takes no coding gets the answer as written, without a filter to pass.
  if (coding != Coding::Identity) {
    Http::Response& response = ctx.response();
    // The current output becomes the filter's next one, and the response takes ownership of the
    // filter. This comes before call_next so that the handlers behind write through it.
    response.push_output(std::make_unique<CompressingOutput>(response.output(), response, coding));
  }
  return call_next(ctx);
}

}  // namespace Pavona::Routing
