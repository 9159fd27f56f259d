#pragma once
// Texts fixed when the server is built, shown in the page footer and appended to the
// addresses of the pages' scripts, style sheets and icons ("?v=" and ASSET_VERSION) so that
// a new build is never served from a browser's stale cache.
#include <string>

namespace Pavona::Frontend {

// Eight lower-case hexadecimal digits: the build's commit, or with no commit known a hash of
// the build date.
extern const std::string ASSET_VERSION;
// The build date, "YYYY.MM.DD".
extern const std::string BUILD_VERSION;
// Eight lower-case hexadecimal digits of the build's commit ("00000000" when unknown).
extern const std::string BUILD_COMMIT;
extern const std::string BUILD_BRANCH;

}  // namespace Pavona::Frontend
