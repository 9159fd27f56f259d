/*
 * Checks that compressed bodies are decoded by their content encoding, within a size limit. Inputs
 * are made on the spot with zlib in each of three framings, then decoded in one call and again
 * byte by byte, and both ways must give the same text. Further tests cover the limit and damaged
 * input, which must throw and not return partial text.
 */
#include "server/http_client/content_decoder.hpp"

#include "server/http_client/errors.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <ostream>
#include <string>

using namespace Pavona::HttpClient;

namespace {

enum class Wrap { Gzip, Zlib, Raw };

std::string compress(const std::string& data, Wrap wrap) {
  z_stream z{};
  // zlib picks the framing from this number: with MAX_WBITS at 15, 31 writes gzip, 15 writes a
  // zlib header and -15 writes bare deflate data.
  const int bits = wrap == Wrap::Gzip ? 16 + MAX_WBITS : wrap == Wrap::Zlib ? MAX_WBITS : -MAX_WBITS;
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, bits, 8, Z_DEFAULT_STRATEGY);
  // Room for the worst case, so that a single deflate call with Z_FINISH completes the stream. The
  // unused tail is cut off afterwards.
  std::string out(deflateBound(&z, data.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Comes to 93,890 bytes, well below the 1 << 20 limit used in the table, and repetitive enough to
// shrink a lot.
const std::string kText = [] {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "{\"videoId\":\"" + std::to_string(i) + "\"},";
  return text;
}();

// Decodes `body` fed one byte at a time, as a slow connection would deliver it.
std::string decode_bytewise(const std::string& body, const std::string& encoding, std::size_t cap) {
  ContentDecoder decoder(encoding, cap);
  std::string out;
  // Each call appends to the same output, and finish() comes only after the last byte.
  for (char c : body) decoder.feed(std::string_view(&c, 1), out);
  decoder.finish(out);
  return out;
}

struct DecodeCase {
  const char* name;
  std::string encoding;
  std::string body;
  std::string want;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class Decodes : public testing::TestWithParam<DecodeCase> {};

}  // namespace

TEST_P(Decodes, WholeAndByteByByte) {
  const auto& c = GetParam();
  EXPECT_EQ(decode_content(c.body, c.encoding, 1 << 20), c.want);
  EXPECT_EQ(decode_bytewise(c.body, c.encoding, 1 << 20), c.want);
}

// "deflate" has to accept both bare and zlib-framed data. Codings are listed in the order they
// were applied, so "deflate, gzip" is undone from the right. An unknown coding leaves the body as
// it is, and gzip members placed one after another decode to their joined text.
INSTANTIATE_TEST_SUITE_P(
    Cases, Decodes,
    testing::Values(
        DecodeCase{"none", "", "plain", "plain"},
        DecodeCase{"gzip", "gzip", compress(kText, Wrap::Gzip), kText},
        DecodeCase{"raw_deflate", "deflate", compress(kText, Wrap::Raw), kText},
        DecodeCase{"zlib_deflate", "deflate", compress(kText, Wrap::Zlib), kText},
        DecodeCase{"upper_case", " GZIP ", compress("a", Wrap::Gzip), "a"},
        DecodeCase{"deflate_then_gzip", "deflate, gzip",
                   compress(compress(kText, Wrap::Raw), Wrap::Gzip), kText},
        DecodeCase{"unknown_kept", "br", "\x0b\x02\x80", "\x0b\x02\x80"},
        DecodeCase{"identity_skipped", "identity,gzip", compress("a", Wrap::Gzip), "a"},
        DecodeCase{"gzip_members", "gzip", compress("ab", Wrap::Gzip) + compress("cd", Wrap::Gzip), "abcd"},
        DecodeCase{"empty_body", "gzip", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ContentDecoder, StopsAtTheSizeCap) {
  const std::string body = compress(kText, Wrap::Gzip);
  EXPECT_EQ(decode_content(body, "gzip", kText.size()), kText);
  // The limit counts decoded bytes and is inclusive: the exact size passes and one byte less
  // throws, though the compressed body is far smaller.
  EXPECT_THROW(decode_content(body, "gzip", kText.size() - 1), BodyTooLarge);
  // Bodies without an encoding are limited too: "plain" has five bytes against a limit of four.
  EXPECT_THROW(decode_content("plain", "", 4), BodyTooLarge);
}

TEST(ContentDecoder, RefusesCorruptAndCutStreams) {
  std::string corrupt = compress(kText, Wrap::Gzip);
  corrupt[corrupt.size() / 2] ^= 0x55;
  const std::string gzip = compress(kText, Wrap::Gzip);
  // Half a stream has no end marker, so what did decode must not pass for a whole body.
  const std::string cut = gzip.substr(0, gzip.size() / 2);
  EXPECT_THROW(decode_content(corrupt, "gzip", 1 << 20), DecodeError);
  EXPECT_THROW(decode_content(cut, "gzip", 1 << 20), DecodeError);
  // The first byte, "n" (0x6E), fails both readings: its low four bits are not zlib's method 8,
  // and as bare deflate it asks for the reserved block type 3.
  EXPECT_THROW(decode_content("not deflate at all", "deflate", 1 << 20), DecodeError);
}
