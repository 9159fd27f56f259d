#pragma once
// Undoes the content codings of a body while it arrives, with bounds on the decoded size, on
// the number of codings, on the input each coding may take for the output it gives, and on the
// output the whole body may give for its input.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Pavona::HttpClient {

class ContentDecoder {
 public:
  // The most codings a Content-Encoding list may name, as common clients allow.
  static constexpr std::size_t kMaxCodings = 4;
  // One deflate stream gives at most 1032 bytes for each byte it takes (a 258-byte match coded
  // in two bits): more is codings stacked to expand (gzip of gzip of a run of zeros), which no
  // sender needs.
  static constexpr std::uint64_t kMaxExpansion = 1032;

  // `content_encoding` lists the codings in the order they were applied (a Content-Encoding
  // value, several header lines joined with ","); they are undone last first. "gzip" (also
  // "x-gzip", concatenated members allowed) and "deflate" (raw, or in the zlib wrapper that
  // many servers send) are decoded; any other coding ("identity", "br", ...) is passed through.
  // Throws DecodeError when the list names more than kMaxCodings codings. `max_expansion` bounds
  // the output per byte of input (see feed).
  ContentDecoder(std::string_view content_encoding, std::size_t max_size, std::uint64_t max_expansion = kMaxExpansion);
  ~ContentDecoder();
  ContentDecoder(const ContentDecoder&) = delete;
  ContentDecoder& operator=(const ContentDecoder&) = delete;

  // Frees the inflate states the calling thread keeps for the next bodies it decodes.
  static void let_go_kept_states();

  // Decodes the next piece of the encoded body and appends what it yields to `out`. Throws
  // DecodeError for corrupt data, for a coding that takes far more input than the output it
  // gives (empty gzip members or deflate blocks without end), or for output beyond
  // `max_expansion` bytes for each byte of input taken so far, and 64 KiB (by default what one
  // coding can make: codings stacked to expand). Throws BodyTooLarge once more than `max_size`
  // bytes come out.
  void feed(std::string_view input, std::string& out);

  // The same in steps, so that a caller can let other work run between them: give() hands
  // over the next piece (which must stay valid until decode_some returns true), each
  // decode_some() call decodes until about `work` bytes went into and out of the codings and
  // returns true once the piece is used up. Throws as feed does.
  void give(std::string_view input);
  bool decode_some(std::string& out, std::size_t work);

  // Ends the body. Throws DecodeError when a compressed stream stopped before its end.
  void finish(std::string& out);

  // Whether any coding is undone (else the body passes through as it is).
  bool decodes() const { return !stages_.empty(); }

 private:
  struct Stage;
  bool pending_work() const;
  void emit(std::string_view decoded, std::string& out);

  std::vector<std::unique_ptr<Stage>> stages_;  // in decoding order
  std::string_view input_;                      // given and not yet decoded, without stages
  std::size_t max_size_;
  std::uint64_t max_expansion_;
  std::size_t produced_ = 0;
};

// The whole of `body` decoded as ContentDecoder does it.
std::string decode_content(std::string_view body, std::string_view content_encoding, std::size_t max_size);

}  // namespace Pavona::HttpClient
