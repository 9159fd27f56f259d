/*
 * Inflates a body through a chain of zlib stages while it arrives. feed() hands each piece to
 * pass(), which gives it to one stage; the blocks that stage produces go by callback to the next
 * stage, and behind the last one emit() checks the size bound and appends to the output. finish()
 * has to follow the last feed(), since only there is a stream that stopped early detected.
 * decode_content() runs the whole sequence over a body held in memory.
 */
#include "server/http_client/content_decoder.hpp"

#include "server/http_client/errors.hpp"
#include "server/web/iequals.hpp"

#include <zlib.h>

#include <algorithm>

namespace Pavona::HttpClient {

namespace {

enum class Coding { Gzip, Deflate };

constexpr std::size_t kChunk = 16 * 1024;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A zlib wrapper starts with a method byte of 8 (deflate) and a check value that makes the
// first two bytes a multiple of 31; a raw deflate stream almost never does.
bool zlib_header(unsigned char b0, unsigned char b1) {
  // 0x78 0x9C passes: the low nibble is 8, the high nibble 7, and 0x789C = 30876 = 31 * 996.
  return (b0 & 0x0f) == 8 && (b0 >> 4) <= 7 && ((b0 << 8) | b1) % 31 == 0;
}

}  // namespace

// zlib keeps a pointer back to z, so a started stage must stay at its address, which holding it by
// unique_ptr ensures.
struct ContentDecoder::Stage {
  explicit Stage(Coding c) : coding(c) {}
  ~Stage() {
    if (initialised) inflateEnd(&z);
  }

  const char* name() const { return coding == Coding::Gzip ? "gzip" : "deflate"; }

  void start(int window_bits) {
    if (inflateInit2(&z, window_bits) != Z_OK) throw DecodeError(std::string(name()) + ": cannot start");
    initialised = true;
  }

  // Inflates `input`, handing each decoded piece to `sink`.
  template <class Sink>
  void inflate_all(std::string_view input, Sink&& sink) {
    if (input.empty()) return;
    received = true;
    if (!initialised) {
      if (coding == Coding::Gzip) {
        // Adding 16 to the window bits makes zlib expect a gzip header and trailer; below, a
        // negative value means raw deflate with neither.
        start(16 + MAX_WBITS);
      } else {
        // Two bytes tell the zlib wrapper from raw deflate.
        pending.append(input);
        if (pending.size() < 2) return;
        start(zlib_header(static_cast<unsigned char>(pending[0]), static_cast<unsigned char>(pending[1]))
                  ? MAX_WBITS
                  : -MAX_WBITS);
        std::string first = std::move(pending);
        // finish() takes a non-empty pending as a format still undecided, and a moved-from string
        // is not certain to be empty.
        pending.clear();
        run(first, sink);
        return;
      }
    }
    run(input, sink);
  }

  template <class Sink>
  void run(std::string_view input, Sink& sink) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    z.avail_in = static_cast<uInt>(input.size());
    unsigned char out[kChunk];
    while (true) {
      if (ended) {
        // Another gzip member may follow; anything else after the end is ignored.
        if (coding != Coding::Gzip || z.avail_in == 0 || *z.next_in != 0x1f) return;
        inflateReset(&z);
        ended = false;
      }
      z.next_out = out;
      z.avail_out = sizeof out;
      const int rc = inflate(&z, Z_NO_FLUSH);
      // Z_BUF_ERROR only means that no progress was possible, as when the last block filled the
      // buffer exactly and nothing is left; it ends the loop without an error.
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
        throw DecodeError(std::string(name()) + ": " + (z.msg ? z.msg : "invalid data"));
      const std::size_t n = sizeof out - z.avail_out;
      if (n > 0) sink(std::string_view(reinterpret_cast<const char*>(out), n));
      if (rc == Z_STREAM_END) {
        ended = true;
        continue;
      }
      if (rc == Z_BUF_ERROR || (z.avail_in == 0 && z.avail_out != 0)) return;
    }
  }

  Coding coding;
  z_stream z{};
  bool initialised = false;
  bool received = false;
  bool ended = false;
  std::string pending;
};

ContentDecoder::ContentDecoder(std::string_view content_encoding, std::size_t max_size)
    : max_size_(max_size) {
  // Taken from the right, so "gzip, deflate" puts deflate in stages_[0] and gzip in stages_[1],
  // the reverse of how they were applied.
  while (!content_encoding.empty()) {
    auto comma = content_encoding.rfind(',');
    std::string_view item = trim(comma == std::string_view::npos ? content_encoding
                                                                  : content_encoding.substr(comma + 1));
    content_encoding = comma == std::string_view::npos ? std::string_view{}
                                                       : content_encoding.substr(0, comma);
    if (Web::iequals(item, "gzip") || Web::iequals(item, "x-gzip"))
      stages_.push_back(std::make_unique<Stage>(Coding::Gzip));
    else if (Web::iequals(item, "deflate"))
      stages_.push_back(std::make_unique<Stage>(Coding::Deflate));
  }
}

ContentDecoder::~ContentDecoder() = default;

void ContentDecoder::feed(std::string_view input, std::string& out) { pass(0, input, out); }

void ContentDecoder::pass(std::size_t stage, std::string_view input, std::string& out) {
  if (stage == stages_.size()) return emit(input, out);
  auto next = [this, stage, &out](std::string_view decoded) { pass(stage + 1, decoded, out); };
  stages_[stage]->inflate_all(input, next);
}

void ContentDecoder::emit(std::string_view decoded, std::string& out) {
  // The subtraction cannot underflow because produced_ never passes max_size_. With a limit of 10
  // and 8 produced, 2 more bytes fit, while 3 throw before any of them is appended.
  if (decoded.size() > max_size_ - produced_)
    throw BodyTooLarge("Decoded body exceeds " + std::to_string(max_size_) + " bytes");
  produced_ += decoded.size();
  out.append(decoded);
}

void ContentDecoder::finish(std::string& out) {
  // Goes in stage order, because bytes flushed here by one stage are input to the next, whose own
  // end is checked afterwards.
  for (std::size_t i = 0; i < stages_.size(); ++i) {
    Stage& stage = *stages_[i];
    if (!stage.pending.empty()) {
      // A deflate body shorter than two bytes: only a raw stream can be that short.
      std::string rest = std::move(stage.pending);
      stage.pending.clear();
      stage.start(-MAX_WBITS);
      auto next = [this, i, &out](std::string_view decoded) { pass(i + 1, decoded, out); };
      stage.run(rest, next);
    }
    // A stage that got no input passes, so an empty body is accepted whatever its coding.
    if (stage.received && !stage.ended)
      throw DecodeError(std::string(stage.name()) + ": unexpected end of compressed data");
  }
}

std::string decode_content(std::string_view body, std::string_view content_encoding,
                           std::size_t max_size) {
  ContentDecoder decoder(content_encoding, max_size);
  std::string out;
  decoder.feed(body, out);
  decoder.finish(out);
  return out;
}

}  // namespace Pavona::HttpClient
