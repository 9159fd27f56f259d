#pragma once
// Every address outside the server that it names, in one table: the hosts it talks to and
// the pages it links to. Tests never change these: they map the host names to loopback fakes
// through name resolution and a test CA.
#include <string>
#include <string_view>

namespace Pavona::Addresses {

// The video platform. Its web host answers the pages and the internal web API; the avatar
// host serves channel pictures; the image domain's subdomains ("i", "i9", ...) serve
// thumbnails and storyboards. The main domain and its subdomains count as the platform:
// requests to them carry the browser-like headers and cookies, and links to them are
// rewritten into links to the server, as are links to the short-link host.
inline constexpr std::string_view kPlatformWebHost = "www.youtube.com";
inline constexpr std::string_view kPlatformWebOrigin = "https://www.youtube.com";
inline constexpr std::string_view kPlatformAvatarHost = "yt3.ggpht.com";
inline constexpr std::string_view kPlatformImageDomain = "ytimg.com";
inline constexpr std::string_view kPlatformMainDomain = "youtube.com";
inline constexpr std::string_view kPlatformShortLinkHost = "youtu.be";
// The platform's search-suggestion service.
inline constexpr std::string_view kPlatformSuggestionHost = "suggestqueries-clients6.youtube.com";
// The public web archive that keeps the platform's annotation files in tar collections.
inline constexpr std::string_view kAnnotationArchiveOrigin = "https://archive.org";
// The domain under which the platform's media hosts serve streams ("rr1---sn-....").
inline constexpr std::string_view kPlatformMediaDomain = "googlevideo.com";
// The platform's other media host, outside the media domain.
inline constexpr std::string_view kPlatformAlternativeMediaHost = "c.youtube.com";

// The feed-push hub at which channels' feeds are subscribed for update notices.
inline constexpr std::string_view kFeedHub = "pubsubhubbub.appspot.com";

// Base addresses of the forum whose comments the server shows and of the web archive.
inline constexpr std::string_view kCommentsSiteAddress = "https://www.reddit.com";
inline constexpr std::string_view kCommentsSiteHost = "www.reddit.com";
// The forum's search for threads about a video looks for links to the video on the platform's
// two hosts and on this one: a former public domain of the server (a stand-in until the
// project runs a public instance).
inline constexpr std::string_view kServerPublicDomain = "nimbrel.example";
inline constexpr std::string_view kArchiveSiteAddress = "https://web.archive.org";

// The outside service that sends a visitor on to another public instance of this server:
// its host, and its base address (https, no trailing slash). A stand-in like the
// documentation below until the project runs one.
inline constexpr std::string_view kInstanceSwitcherHost = "redirect.nimbrel.example";
inline constexpr std::string_view kInstanceSwitcherAddress = "https://redirect.nimbrel.example";
// The outside service that lists the public instances of this server, by region, as JSON at
// "/instances.json" over https. A stand-in like the switcher until the project runs one.
inline constexpr std::string_view kInstanceListHost = "instances.nimbrel.example";

// Whether `address` (an "https://host/..." address or a bare host) names a host under the
// reserved ".example" domain: a stand-in for a page the project has not published yet, which
// a page leaves unlinked rather than send the visitor to a host that does not exist.
constexpr bool is_stand_in(std::string_view address) {
  if (const std::size_t scheme = address.find("://"); scheme != std::string_view::npos)
    address.remove_prefix(scheme + 3);
  address = address.substr(0, address.find_first_of("/?#:"));
  return address == "example" || address.ends_with(".example");
}

// Documentation the server points to. The .example addresses are stand-ins until the
// project's documentation is published.
// The companion service's installation guide, named when no companion is configured.
inline constexpr std::string_view kCompanionInstallationDocsUrl = "https://docs.nimbrel.example/installation/";
// Linked from the error shown when the platform refuses a request.
inline constexpr std::string_view kPlatformErrorsDocsUrl = "https://docs.nimbrel.example/platform-errors/";
// Linked from the message shown when the platform answers for another video than the one
// asked for.
inline constexpr std::string_view kPlatformBlockingNoticeUrl =
    "https://docs.nimbrel.example/troubleshooting/platform-blocking/";

// The project's own pages that the page footer and the error pages link to. The .example
// addresses are stand-ins until the project's pages are published.
inline constexpr std::string_view kSourceCodeUrl = "https://code.nimbrel.example/nimbrel/nimbrel";
inline constexpr std::string_view kIssueListUrl = "https://code.nimbrel.example/nimbrel/nimbrel/issues";
inline constexpr std::string_view kNewIssueUrl = "https://code.nimbrel.example/nimbrel/nimbrel/issues/new";
inline constexpr std::string_view kDocumentationUrl = "https://docs.nimbrel.example/";
inline constexpr std::string_view kFaqUrl = "https://docs.nimbrel.example/faq/";
inline constexpr std::string_view kDonateUrl = "https://nimbrel.example/donate/";

// The platform's owner and the owner's privacy policy, named on the privacy page.
inline constexpr std::string_view kPlatformOwner = "Google";
inline constexpr std::string_view kPlatformPrivacyPolicyUrl = "https://policies.google.com/privacy";

// Where the feed-subscription job sends its subscriptions: "https://" and the feed hub's
// host, no path.
extern const std::string FEED_HUB_URL;

}  // namespace Pavona::Addresses
