#pragma once
// Undoes the content codings of a body while it arrives, with a bound on the decoded size.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Pavona::HttpClient {

class ContentDecoder {
 public:
  // `content_encoding` lists the codings in the order they were applied (a Content-Encoding
  // value, several header lines joined with ","); they are undone last first. "gzip" (also
  // "x-gzip", concatenated members allowed) and "deflate" (raw, or in the zlib wrapper that
  // many servers send) are decoded; any other coding ("identity", "br", ...) is passed through.
  ContentDecoder(std::string_view content_encoding, std::size_t max_size);
  ~ContentDecoder();
  ContentDecoder(const ContentDecoder&) = delete;
  ContentDecoder& operator=(const ContentDecoder&) = delete;

  // Decodes the next piece of the encoded body and appends what it yields to `out`. Throws
  // DecodeError for corrupt data, BodyTooLarge once more than `max_size` bytes come out.
  void feed(std::string_view input, std::string& out);

  // Ends the body. Throws DecodeError when a compressed stream stopped before its end.
  void finish(std::string& out);

 private:
  struct Stage;
  void pass(std::size_t stage, std::string_view input, std::string& out);
  void emit(std::string_view decoded, std::string& out);

  std::vector<std::unique_ptr<Stage>> stages_;
  std::size_t max_size_;
  std::size_t produced_ = 0;
};

// The whole of `body` decoded as ContentDecoder does it.
std::string decode_content(std::string_view body, std::string_view content_encoding,
                           std::size_t max_size);

}  // namespace Pavona::HttpClient
