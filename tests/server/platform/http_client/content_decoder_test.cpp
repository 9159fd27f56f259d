/*
 * Checks that content codings are undone correctly and at a bounded cost. One table of bodies is
 * decoded both whole and byte by byte, and a second table holds bodies that must be refused with a
 * given message. Further tests cover the size cap, broken streams, decoders run one after another,
 * and decoding in slices. Where a test drives a ContentDecoder itself, it passes input with feed,
 * or with give and decode_some, and then calls finish; only the deliberately abandoned decoder
 * skips that last call.
 */
#include "server/platform/http_client/content_decoder.hpp"

#include "server/platform/http_client/errors.hpp"
#include "tests/server/platform/http_client/coded_bodies.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using namespace Pavona::HttpClient;
using HttpClientTest::compress;
using HttpClientTest::Wrap;

namespace {

// 93,890 bytes: each of the 5000 entries is 15 fixed characters plus 1 to 4 digits. That is well
// under the 1 << 20 cap most tests use, yet long enough that half of the compressed form is a real
// cut in mid-stream.
const std::string kText = [] {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "{\"videoId\":\"" + std::to_string(i) + "\"},";
  return text;
}();

// Decodes `body` fed one byte at a time, as a slow connection would deliver it.
std::string decode_bytewise(const std::string& body, const std::string& encoding, std::size_t cap) {
  ContentDecoder decoder(encoding, cap);
  std::string out;
  // The view covers the loop's own `c`, so it is good for this one call only.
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

// Codings are listed in the order they were applied, so decoding goes from the right: `deflate,
// gzip` removes the gzip first. `deflate` has to accept both the raw and the zlib form, an unknown
// coding leaves the body as it came, and names ignore case and surrounding spaces. Four codings is
// the most that passes; the refused cases below include a list of five.
INSTANTIATE_TEST_SUITE_P(
    Cases, Decodes,
    testing::Values(
        DecodeCase{"none", "", "plain", "plain"}, DecodeCase{"gzip", "gzip", compress(kText, Wrap::Gzip), kText},
        DecodeCase{"raw_deflate", "deflate", compress(kText, Wrap::Raw), kText},
        DecodeCase{"zlib_deflate", "deflate", compress(kText, Wrap::Zlib), kText},
        DecodeCase{"upper_case", " GZIP ", compress("a", Wrap::Gzip), "a"},
        DecodeCase{"deflate_then_gzip", "deflate, gzip", compress(compress(kText, Wrap::Raw), Wrap::Gzip), kText},
        DecodeCase{"unknown_kept", "br", "\x0b\x02\x80", "\x0b\x02\x80"},
        DecodeCase{"identity_skipped", "identity,gzip", compress("a", Wrap::Gzip), "a"},
        DecodeCase{"gzip_members", "gzip", compress("ab", Wrap::Gzip) + compress("cd", Wrap::Gzip), "abcd"},
        DecodeCase{"four_codings", "gzip, gzip,gzip ,x-gzip", HttpClientTest::gzip_times("four", 4), "four"},
        DecodeCase{"short_padding_after_the_end", "gzip", compress(kText, Wrap::Gzip) + std::string(1000, '\0'), kText},
        DecodeCase{"empty_body", "gzip", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The cap is inclusive: a body of exactly that many decoded bytes passes and one byte less of room
// throws. It holds without a coding too, where the 5 bytes of `plain` exceed a cap of 4.
TEST(ContentDecoder, StopsAtTheSizeCap) {
  const std::string body = compress(kText, Wrap::Gzip);
  EXPECT_EQ(decode_content(body, "gzip", kText.size()), kText);
  EXPECT_THROW(decode_content(body, "gzip", kText.size() - 1), BodyTooLarge);
  EXPECT_THROW(decode_content("plain", "", 4), BodyTooLarge);
}

TEST(ContentDecoder, RefusesCorruptAndCutStreams) {
  std::string corrupt = compress(kText, Wrap::Gzip);
  // XOR with a nonzero mask always changes the byte, so the stream is sure to differ from the good
  // one.
  corrupt[corrupt.size() / 2] ^= 0x55;
  const std::string gzip = compress(kText, Wrap::Gzip);
  const std::string cut = gzip.substr(0, gzip.size() / 2);
  EXPECT_THROW(decode_content(corrupt, "gzip", 1 << 20), DecodeError);
  EXPECT_THROW(decode_content(cut, "gzip", 1 << 20), DecodeError);
  EXPECT_THROW(decode_content("not deflate at all", "deflate", 1 << 20), DecodeError);
}

// Decoders one after another reuse the inflate states of those that ended: each body decodes
// as a fresh state would decode it, whatever the body before left the state in (ended, cut,
// corrupt, abandoned halfway) and whichever wrapper it had.
TEST(ContentDecoder, DecodesEachBodyAfterAnyOther) {
  std::string corrupt = compress(kText, Wrap::Gzip);
  corrupt[corrupt.size() / 2] ^= 0x55;
  const std::string gzip = compress(kText, Wrap::Gzip);
  // Repeating the sequence also puts the first body after the last one, so every decode here gets
  // a predecessor of another sort.
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(decode_content(gzip, "gzip", 1 << 20), kText);
    EXPECT_THROW(decode_content(corrupt, "gzip", 1 << 20), DecodeError);
    EXPECT_EQ(decode_content(compress(kText, Wrap::Raw), "deflate", 1 << 20), kText);
    EXPECT_THROW(decode_content(gzip.substr(0, gzip.size() / 2), "gzip", 1 << 20), DecodeError);
    EXPECT_EQ(decode_content(compress(kText, Wrap::Zlib), "deflate", 1 << 20), kText);
    {
      // The inner scope destroys this decoder after a third of its input and without finish(), so
      // the next body follows a stream left open in the middle.
      ContentDecoder abandoned("gzip", 1 << 20);
      std::string out;
      abandoned.feed(std::string_view(gzip).substr(0, gzip.size() / 3), out);
    }
    EXPECT_EQ(decode_content(compress(compress(kText, Wrap::Raw), Wrap::Gzip), "deflate, gzip", 1 << 20), kText);
    EXPECT_EQ(decode_bytewise(compress("ab", Wrap::Gzip) + compress("cd", Wrap::Gzip), "gzip", 1 << 20), "abcd");
  }
}

struct RefusedCase {
  const char* name;
  std::string encoding;
  // A plain function pointer, so the lambdas in the table must not capture anything.
  std::string (*body)();  // built when the case runs: some are large
  std::string error;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class DecoderRefuses : public testing::TestWithParam<RefusedCase> {};

// Each body is well formed; what it costs to decode is out of proportion to what it gives.
TEST_P(DecoderRefuses, WorkOutOfProportion) {
  const auto& c = GetParam();
  try {
    // The 64 MiB cap lies above the largest body in the table, 16 MiB of zeros, so the size cap is
    // not what stops these cases.
    decode_content(c.body(), c.encoding, 64 << 20);
    ADD_FAILURE() << "decoded";
  } catch (const DecodeError& e) {
    EXPECT_EQ(std::string(e.what()), c.error);
  }
}

using namespace HttpClientTest;

// `identity` counts towards the limit of 4 although it changes nothing, hence the refusal of
// `five_codings` with only four gzip layers. The input and output of each coding are weighed
// separately: two million empty blocks shrink well under two gzips, and the error still names the
// deflate layer. For the zeros, 16,777,216 / 1032 is about 16,257, so a coded body smaller than
// that many bytes cannot be allowed its full output.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecoderRefuses,
    testing::Values(RefusedCase{"gzip_600_times", coding_list("gzip", 600),
                                [] { return gzip_times(std::string(std::size_t{13} * 1024, 'p'), 600); },
                                "More than 4 content codings"},
                    RefusedCase{"five_codings", "identity, gzip, gzip, gzip, gzip", [] { return gzip_times("a", 4); },
                                "More than 4 content codings"},
                    RefusedCase{"empty_gzip_members", "gzip", [] { return empty_gzip_members(20'000); },
                                "gzip: far more input than output"},
                    RefusedCase{"empty_deflate_blocks", "deflate", [] { return empty_deflate_blocks(100'000); },
                                "deflate: far more input than output"},
                    RefusedCase{"empty_blocks_under_two_gzips", "deflate, gzip, gzip",
                                [] { return gzip_times(empty_deflate_blocks(2'000'000), 2); },
                                "deflate: far more input than output"},
                    RefusedCase{"gzip_of_gzip_of_zeros", "gzip, gzip",
                                [] { return gzip_times(std::string(16 << 20, '\0'), 2); },
                                "Decoded body expands more than 1032 times its coded size"},
                    RefusedCase{"padding_after_the_end", "gzip",
                                [] { return compress("a", Wrap::Gzip) + std::string(200'000, ' '); },
                                "gzip: far more input than output"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ContentDecoder, DecodesInSlicesOfBoundedWork) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += kText;
  const std::string body = HttpClientTest::gzip_times(text, 2);
  // The cap equals the decoded size exactly, so the test also shows that slicing does not count
  // any output twice.
  ContentDecoder decoder("gzip, gzip", text.size());
  std::string out;
  constexpr std::size_t kWork = std::size_t{64} * 1024;
  // One step of one coding may run past the slice: at most one output buffer and its input.
  constexpr std::size_t kStep = std::size_t{2} * 32 * 1024;
  int slices = 0;
  decoder.give(body);
  bool done = false;
  while (!done) {
    const std::size_t before = out.size();
    done = decoder.decode_some(out, kWork);
    EXPECT_LE(out.size() - before, kWork + kStep);
    ++slices;
  }
  decoder.finish(out);
  EXPECT_EQ(out, text);
  // `text` is 40 * 93,890 = 3,755,600 bytes and a slice yields at most 131,072, so at least 28
  // slices are needed. A decoder that did everything in one call would fail here.
  EXPECT_GE(slices, static_cast<int>(text.size() / (kWork + kStep)));
}
