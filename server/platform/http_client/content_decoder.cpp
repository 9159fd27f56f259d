#include "server/platform/http_client/content_decoder.hpp"

#include "server/base/web/iequals.hpp"
#include "server/platform/http_client/errors.hpp"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

namespace Pavona::HttpClient {

namespace {

enum class Coding { Gzip, Deflate };

constexpr std::size_t kChunk = std::size_t{16} * 1024;

// Compressed data is never much larger than what it decodes to (stored deflate blocks add five
// bytes in 64 KiB, a gzip member about twenty). A coding that takes more input than this for
// its output is fed padding: empty members, empty blocks, or bytes after the end.
constexpr std::uint64_t kInputSlack = std::uint64_t{64} * 1024;
bool too_much_input(std::uint64_t consumed, std::uint64_t produced) {
  return consumed > produced + produced / 8 + kInputSlack;
}

// A body that decodes to more than its bound of output per input byte, past a little slack, is
// refused (ContentDecoder::kMaxExpansion).
constexpr std::uint64_t kOutputSlack = std::uint64_t{64} * 1024;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A zlib wrapper starts with a method byte of 8 (deflate) and a check value that makes the
// first two bytes a multiple of 31; a raw deflate stream almost never does.
bool zlib_header(unsigned char b0, unsigned char b1) {
  return (b0 & 0x0f) == 8 && (b0 >> 4) <= 7 && ((b0 << 8) | b1) % 31 == 0;
}

// Inflate states of ended codings, kept for the next body the thread decodes: each holds some
// 40 KB of zlib's own (its state and its window), which a decoder per response would otherwise
// allocate and free again, on the loop's thread, with every answer of the platform.
struct EndInflate {
  void operator()(z_stream* z) const {
    inflateEnd(z);
    delete z;
  }
};
using InflateState = std::unique_ptr<z_stream, EndInflate>;
constexpr std::size_t kKeptStates = 16;
thread_local std::vector<InflateState> kept_states;

// A state ready to inflate a stream of `window_bits` (as inflateInit2 takes them), kept or new.
InflateState take_state(int window_bits, const char* coding) {
  if (!kept_states.empty()) {
    InflateState z = std::move(kept_states.back());
    kept_states.pop_back();
    if (inflateReset2(z.get(), window_bits) == Z_OK) return z;
  }
  auto fresh = std::make_unique<z_stream>();
  if (inflateInit2(fresh.get(), window_bits) != Z_OK) throw DecodeError(std::string(coding) + ": cannot start");
  return InflateState(fresh.release());
}

void keep_state(InflateState z) {
  if (z && kept_states.size() < kKeptStates) kept_states.push_back(std::move(z));
}

}  // namespace

void ContentDecoder::let_go_kept_states() {
  kept_states.clear();
  kept_states.shrink_to_fit();
}

// One coding being undone. Its input is a view into the previous stage's output buffer (or the
// piece given to the decoder); each step is one inflate call into its own output buffer.
struct ContentDecoder::Stage {
  explicit Stage(Coding c) : coding(c) {}
  ~Stage() { keep_state(std::move(state)); }
  Stage(const Stage&) = delete;
  Stage& operator=(const Stage&) = delete;

  const char* name() const { return coding == Coding::Gzip ? "gzip" : "deflate"; }

  void start(int window_bits) {
    state = take_state(window_bits, name());
    sniffed = sniff;
  }

  bool has_work() const { return !input.empty() || more_output || (state && !sniffed.empty()); }

  // One inflate call; returns what it produced, valid until the next step.
  std::string_view step() {
    if (!input.empty()) received = true;
    if (!state) {
      if (coding == Coding::Gzip) {
        start(16 + MAX_WBITS);
      } else {
        // Two bytes tell the zlib wrapper from raw deflate.
        while (sniff.size() < 2 && !input.empty()) {
          sniff.push_back(input.front());
          input.remove_prefix(1);
        }
        if (sniff.size() < 2) return {};
        start(zlib_header(static_cast<unsigned char>(sniff[0]), static_cast<unsigned char>(sniff[1])) ? MAX_WBITS
                                                                                                      : -MAX_WBITS);
      }
    }
    z_stream& z = *state;
    std::string_view& source = sniffed.empty() ? input : sniffed;
    if (ended) {
      // Another gzip member may follow; anything else after the end is skipped.
      if (coding == Coding::Gzip && !source.empty() && source.front() == '\x1f') {
        inflateReset(&z);
        ended = false;
      } else {
        consume(source, source.size());
        more_output = false;
        return {};
      }
    }
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(source.data()));
    z.avail_in = static_cast<uInt>(std::min<std::size_t>(source.size(), std::numeric_limits<uInt>::max()));
    z.next_out = out;
    z.avail_out = sizeof out;
    const uInt offered = z.avail_in;
    const int rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
      throw DecodeError(std::string(name()) + ": " + (z.msg ? z.msg : "invalid data"));
    const std::size_t used = offered - z.avail_in;
    const std::size_t n = sizeof out - z.avail_out;
    if (used == 0 && n == 0 && !source.empty() && rc != Z_STREAM_END)
      throw DecodeError(std::string(name()) + ": invalid data");
    produced += n;
    consume(source, used);
    more_output = rc == Z_OK && z.avail_out == 0;
    if (rc == Z_STREAM_END) ended = true;
    return {reinterpret_cast<const char*>(out), n};
  }

  void consume(std::string_view& source, std::size_t n) {
    source.remove_prefix(n);
    consumed += n;
    if (too_much_input(consumed, produced)) throw DecodeError(std::string(name()) + ": far more input than output");
  }

  Coding coding;
  InflateState state;  // none until the coding's first bytes say how to start
  bool received = false;
  bool ended = false;
  bool more_output = false;  // the last step filled the buffer: zlib may hold more
  std::string_view input;
  std::string sniff;         // deflate's first bytes, until there are two
  std::string_view sniffed;  // the part of `sniff` still to inflate
  std::uint64_t consumed = 0;
  std::uint64_t produced = 0;
  unsigned char out[kChunk];
};

ContentDecoder::ContentDecoder(std::string_view content_encoding, std::size_t max_size, std::uint64_t max_expansion)
    : max_size_(max_size), max_expansion_(max_expansion) {
  std::size_t codings = 0;
  while (!content_encoding.empty()) {
    auto comma = content_encoding.rfind(',');
    std::string_view item =
        trim(comma == std::string_view::npos ? content_encoding : content_encoding.substr(comma + 1));
    content_encoding = comma == std::string_view::npos ? std::string_view{} : content_encoding.substr(0, comma);
    if (item.empty()) continue;
    if (++codings > kMaxCodings) throw DecodeError("More than " + std::to_string(kMaxCodings) + " content codings");
    if (Web::iequals(item, "gzip") || Web::iequals(item, "x-gzip"))
      stages_.push_back(std::make_unique<Stage>(Coding::Gzip));
    else if (Web::iequals(item, "deflate"))
      stages_.push_back(std::make_unique<Stage>(Coding::Deflate));
  }
}

ContentDecoder::~ContentDecoder() = default;

void ContentDecoder::feed(std::string_view input, std::string& out) {
  give(input);
  decode_some(out, std::numeric_limits<std::size_t>::max());
}

void ContentDecoder::give(std::string_view input) {
  if (stages_.empty())
    input_ = input;
  else
    stages_.front()->input = input;
}

bool ContentDecoder::pending_work() const {
  if (stages_.empty()) return !input_.empty();
  for (const auto& stage : stages_)
    if (stage->has_work()) return true;
  return false;
}

bool ContentDecoder::decode_some(std::string& out, std::size_t work) {
  if (stages_.empty()) {
    std::string_view piece = input_.substr(0, work);
    input_.remove_prefix(piece.size());
    emit(piece, out);
    return input_.empty();
  }
  // Always the stage nearest the output that has work: a stage runs again only once every
  // later stage has taken all it gave, so its buffer can be reused.
  std::size_t done = 0;
  while (true) {
    std::size_t next = stages_.size();
    while (next > 0 && !stages_[next - 1]->has_work()) --next;
    if (next == 0) return true;
    Stage& stage = *stages_[next - 1];
    const std::uint64_t before = stage.consumed;
    std::string_view decoded = stage.step();
    done += static_cast<std::size_t>(stage.consumed - before) + decoded.size();
    if (next == stages_.size())
      emit(decoded, out);
    else
      stages_[next]->input = decoded;
    if (done >= work) return !pending_work();
  }
}

void ContentDecoder::emit(std::string_view decoded, std::string& out) {
  if (decoded.size() > max_size_ - produced_)
    throw BodyTooLarge("Decoded body exceeds " + std::to_string(max_size_) + " bytes");
  if (!stages_.empty()) {
    const std::uint64_t taken = stages_.front()->consumed + stages_.front()->sniff.size();
    if (produced_ + decoded.size() > taken * max_expansion_ + kOutputSlack)
      throw DecodeError("Decoded body expands more than " + std::to_string(max_expansion_) + " times its coded size");
  }
  produced_ += decoded.size();
  out.append(decoded);
}

void ContentDecoder::finish(std::string& out) {
  for (auto& stage : stages_) {
    if (!stage->state && !stage->sniff.empty()) {
      // A deflate body shorter than two bytes: only a raw stream can be that short.
      stage->start(-MAX_WBITS);
    }
    decode_some(out, std::numeric_limits<std::size_t>::max());
    if (stage->received && !stage->ended)
      throw DecodeError(std::string(stage->name()) + ": unexpected end of compressed data");
  }
}

std::string decode_content(std::string_view body, std::string_view content_encoding, std::size_t max_size) {
  ContentDecoder decoder(content_encoding, max_size);
  std::string out;
  decoder.feed(body, out);
  decoder.finish(out);
  return out;
}

}  // namespace Pavona::HttpClient
