/*
 * Checks the two rewriters that make HLS playlists lead a player back through this server. For a
 * variant playlist the host of a link is exchanged and local=true added, which asks for the next
 * playlist to be rewritten in turn. For a media playlist the name and value pairs in a segment's
 * path become the query of a /videoplayback address that also carries the original host. Both work
 * on the playlist as text and leave other lines alone, and an https address that can't be read
 * makes the whole media playlist fail.
 */
#include "server/web/media/hls_playlists.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using Pavona::Media::rewrite_media_playlist;
using Pavona::Media::rewrite_variant_playlist;

// Has no trailing slash, since the rewritten paths bring their own.
constexpr const char* kBase = "https://nimbrel.example";

// Path and tags stay as they are, even the quoted comma inside CODECS.
TEST(VariantPlaylist, LinksLeadBackToThisServerWithTheRewritingAskedAgain) {
  const std::string variant =
      "#EXTM3U\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=1280000,RESOLUTION=1280x720,CODECS=\"avc1.4d401f,mp4a.40.2\"\n"
      "https://www.youtube.com/api/manifest/hls_playlist/id/x.1/itag/95/file/index.m3u8\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=640000,RESOLUTION=640x360\n"
      "https://www.youtube.com/api/manifest/hls_playlist/id/x.1/itag/93/file/index.m3u8\n";
  EXPECT_EQ(rewrite_variant_playlist(variant, kBase),
            "#EXTM3U\n"
            "#EXT-X-STREAM-INF:BANDWIDTH=1280000,RESOLUTION=1280x720,CODECS=\"avc1.4d401f,mp4a.40.2\"\n"
            "https://nimbrel.example/api/manifest/hls_playlist/id/x.1/itag/95/file/index.m3u8?local=true\n"
            "#EXT-X-STREAM-INF:BANDWIDTH=640000,RESOLUTION=640x360\n"
            "https://nimbrel.example/api/manifest/hls_playlist/id/x.1/itag/93/file/index.m3u8?local=true\n");
  // Without a public address the links become root-relative.
  EXPECT_EQ(rewrite_variant_playlist("https://www.youtube.com/api/manifest/hls_playlist/file/index.m3u8\n", ""),
            "/api/manifest/hls_playlist/file/index.m3u8?local=true\n");
}

struct SegmentCase {
  const char* name;
  std::string line;
  std::string want;
};

class MediaPlaylist : public ::testing::TestWithParam<SegmentCase> {};

// The line under test stands between ordinary tags, so every case also checks that its
// surroundings come back unchanged.
TEST_P(MediaPlaylist, SegmentUrlsBecomePlaybackProxyUrls) {
  const std::string head = "#EXTM3U\n#EXT-X-TARGETDURATION:5\n#EXTINF:5.0,\n";
  EXPECT_EQ(rewrite_media_playlist(head + GetParam().line + "\n#EXT-X-ENDLIST\n", kBase),
            head + GetParam().want + "\n#EXT-X-ENDLIST\n");
}

// The number after r in hls_chunk_host becomes fvip: r4---sn-ab gives fvip=4, added after the
// path's pairs and before host. An fvip already there is overwritten in place, 2 becoming 12 for
// r12, and edge-1 has no such number, so 5 stays. A mime value spans two path segments, and
// reading it as one would shift all later pairs. Values are decoded before being encoded, so a%2Cb
// does not turn into a%252Cb. A closing quote or carriage return ends the address and stays behind
// it.
INSTANTIATE_TEST_SUITE_P(
    Lines, MediaPlaylist,
    ::testing::Values(
        SegmentCase{"PathPairsGiveTheQuery",
                    "https://r4---sn-ab.googlevideo.com/videoplayback/id/x.1/itag/96/sq/3/hls_chunk_host/"
                    "r4---sn-ab/file/seg.ts",
                    "https://nimbrel.example/videoplayback?id=x.1&itag=96&sq=3&hls_chunk_host=r4---sn-ab"
                    "&file=seg.ts&fvip=4&host=r4---sn-ab.googlevideo.com"},
        SegmentCase{"TheMirrorNumberReplacesAnFvipInItsPlace",
                    "https://h.googlevideo.com/videoplayback/fvip/2/hls_chunk_host/x.r12---sn-cd.example/file/seg.ts/",
                    "https://nimbrel.example/videoplayback?fvip=12&hls_chunk_host=x.r12---sn-cd.example"
                    "&file=seg.ts&host=h.googlevideo.com"},
        SegmentCase{"NoMirrorNumberLeavesFvipAsThePathGaveIt",
                    "https://h.googlevideo.com/videoplayback/fvip/5/hls_chunk_host/edge-1/file/seg.ts",
                    "https://nimbrel.example/videoplayback?fvip=5&hls_chunk_host=edge-1&file=seg.ts"
                    "&host=h.googlevideo.com"},
        SegmentCase{"AMimeTypeStaysOneValue",
                    "https://h.googlevideo.com/videoplayback/mime/audio/mp4/hls_chunk_host/r1---a/dur/5.000",
                    "https://nimbrel.example/videoplayback?mime=audio%2Fmp4&hls_chunk_host=r1---a&dur=5.000"
                    "&fvip=1&host=h.googlevideo.com"},
        SegmentCase{"EncodedValuesAreDecodedOnceAndRepeatedNamesKept",
                    "https://h.googlevideo.com/videoplayback/sparams/a%2Cb/hls_chunk_host/r2---c/k/1/k/2",
                    "https://nimbrel.example/videoplayback?sparams=a%2Cb&hls_chunk_host=r2---c&k=1&k=2"
                    "&fvip=2&host=h.googlevideo.com"},
        SegmentCase{"AQuotedAttributeKeepsItsClosingQuote",
                    "#EXT-X-MAP:URI=\"https://h.googlevideo.com/videoplayback/hls_chunk_host/r3---d/file/init.mp4\"",
                    "#EXT-X-MAP:URI=\"https://nimbrel.example/videoplayback?hls_chunk_host=r3---d&file=init.mp4"
                    "&fvip=3&host=h.googlevideo.com\""},
        SegmentCase{"ACarriageReturnStaysOutsideTheUrl",
                    "https://h.googlevideo.com/videoplayback/hls_chunk_host/r3---d/file/seg.ts\r",
                    "https://nimbrel.example/videoplayback?hls_chunk_host=r3---d&file=seg.ts&fvip=3"
                    "&host=h.googlevideo.com\r"},
        SegmentCase{"PlainHttpIsLeftAlone", "http://h.example/videoplayback/a/b",
                    "http://h.example/videoplayback/a/b"}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty base leaves the address starting at its slash.
TEST(MediaPlaylistRewriting, WithoutAPublicAddressTheUrlsAreRootRelative) {
  EXPECT_EQ(rewrite_media_playlist("https://h.googlevideo.com/videoplayback/hls_chunk_host/r7---e/file/seg.ts\n", ""),
            "/videoplayback?hls_chunk_host=r7---e&file=seg.ts&fvip=7&host=h.googlevideo.com\n");
}

class UnreadableSegment : public ::testing::TestWithParam<std::string> {};

// The exception replaces the whole result, so no playlist comes back with some segments rewritten
// and others not.
TEST_P(UnreadableSegment, FailsTheWholePlaylist) {
  EXPECT_THROW(rewrite_media_playlist("#EXTM3U\n" + GetParam() + "\n", kBase), std::invalid_argument);
}

// In turn: no hls_chunk_host, a name without a value at the end, no path at all, and an empty
// host.
INSTANTIATE_TEST_SUITE_P(Urls, UnreadableSegment,
                         ::testing::Values("https://h.googlevideo.com/videoplayback/itag/96/file/seg.ts",
                                           "https://h.googlevideo.com/videoplayback/hls_chunk_host/r1---a/file",
                                           "https://h.googlevideo.com",
                                           "https:///videoplayback/hls_chunk_host/r1---a"));

// The relative seg-1.ts is not an https address, so it passes through like the tags.
TEST(MediaPlaylistRewriting, APlaylistWithoutUrlsIsUnchanged) {
  const std::string playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:5\n#EXTINF:5.0,\nseg-1.ts\n";
  EXPECT_EQ(rewrite_media_playlist(playlist, kBase), playlist);
}

}  // namespace
