#pragma once
// Bodies with content codings for the decoder's and the client's tests, well formed or padded
// the way a hostile peer pads them.
#include <cstddef>
#include <string>

namespace HttpClientTest {

enum class Wrap { Gzip, Zlib, Raw };

// `data` compressed at the best level, in the given wrapper.
std::string compress(const std::string& data, Wrap wrap);

// `data` gzipped `times` times over.
std::string gzip_times(std::string data, int times);

// `coding` named `times` times, as a Content-Encoding value: "gzip, gzip, ...".
std::string coding_list(const std::string& coding, int times);

// `count` gzip members that each hold nothing.
std::string empty_gzip_members(std::size_t count);

// A raw deflate stream of `count` empty stored blocks and an empty final block: it decodes to
// nothing.
std::string empty_deflate_blocks(std::size_t count);

}  // namespace HttpClientTest
