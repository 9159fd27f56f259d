#pragma once
// Hand-made platform answers for the channel pages' tests (not recordings): channels of every
// kind the pages tell apart (an ordinary one whose every text carries markup, an
// auto-generated one, an age-gated one, a moved one, a missing one, one the platform fails
// on, one whose second page of videos fails), their tabs, posts and one post, and the
// addresses that lead to channels (resolutions and live pages).
#include "tests/support/platform_fixtures.hpp"

#include <string>
#include <vector>

namespace ChannelPagesTest {

// Markup in every text the platform gives.
inline const std::string kHostileText = R"(</span><script>alert(1)</script>"'><img src=x onerror=alert(2)>&amp;)";

inline const std::string kNormal = "UCnormalnormalnormalnor1";
inline const std::string kGenerated = "UCgeneratedgeneratedgen2";
inline const std::string kGated = "UCgatedgatedgatedgated03";
inline const std::string kMoved = "UCmovedmovedmovedmoved04";
inline const std::string kMovedTo = "UCmovedtomovedtomovedt05";
inline const std::string kMissing = "UCmissingmissingmissing6";
inline const std::string kFailing = "UCfailingfailingfailing7";
inline const std::string kSecondFails = "UCsecondfailssecondfai8";
inline const std::string kMessage = "UCmessagemessagemessage9";  // its posts tab answers a message
inline const std::string kCounted = "UCcountedcountedcounte10";  // its posts count their replies

// The normal channel's entries: its videos tab lists two pages, then names "normal-page-3",
// whose page names kNextToken.
inline const std::vector<std::string> kNormalVideos = {"normalvid01", "normalvid02", "normalvid03"};
inline const std::string kNextToken = "normal-page-4";
inline const std::string kPostId = "UgkxNormalPost";
inline const std::string kOtherPostId = "UgkxResolved1";  // resolved to kNormal
inline const std::string kBadPostId = "UgkxRefused01";    // the platform refuses to resolve it

// The channel the brand addresses resolve to.
inline const std::string kBrandChannel = "UCbrandbrandbrandbrandb9";

// The posts of kCounted: the text of each post's reply button (none: a button without text),
// and the text of the link to the post's page that the community page shows.
struct CountedPost {
  const char* id;
  const char* reply_text;
  const char* link_text;
};
const std::vector<CountedPost>& counted_posts();

std::vector<TestSupport::PlatformExchange> handmade_exchanges();

// The browse id and params of the normal channel's playlists tab in the default order.
std::string playlists_params_last();

}  // namespace ChannelPagesTest
