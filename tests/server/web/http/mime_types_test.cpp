/*
 * Checks which content type a path gets from its extension, with a table of path and expected
 * type.
 */
#include "server/web/http/mime_types.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

using Pavona::Http::mime_type;

class MimeTypes : public ::testing::TestWithParam<std::pair<std::string, std::string>> {};

TEST_P(MimeTypes, FromExtension) { EXPECT_EQ(mime_type(GetParam().first), GetParam().second); }

// Only what follows the last dot of the final segment counts: "/archive.tar.gz" is gzip, and the
// dot in "/a.b/readme" belongs to a directory, so that path gets the fallback type. Case is
// ignored, and "/.css" counts as an extension even with no name before it.
INSTANTIATE_TEST_SUITE_P(Names, MimeTypes,
                         ::testing::Values(std::pair{"/css/pure-min.css", "text/css; charset=utf-8"},
                                           std::pair{"/js/sse.js", "text/javascript; charset=utf-8"},
                                           std::pair{"/fonts/ionicons.woff2", "font/woff2"},
                                           std::pair{"/IMAGE.SVG", "image/svg+xml"},
                                           std::pair{"/a.b/readme", "application/octet-stream"},
                                           std::pair{"/archive.tar.gz", "application/gzip"},
                                           std::pair{"/file.unknown", "application/octet-stream"},
                                           std::pair{"/.css", "text/css; charset=utf-8"},
                                           std::pair{"", "application/octet-stream"}));

}  // namespace
