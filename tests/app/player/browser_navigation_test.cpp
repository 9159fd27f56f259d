/*
 * Checks the rules that decide where a page navigation goes, without a web view: the functions
 * under test take plain values and return a decision. The first tests cover replaying a history
 * step, recognising addresses of the local server and comparing page directions. The larger part
 * is a table: each PolicyCase row holds an action and the expected decision, and one parameterised
 * test feeds the action to decideNavigation together with two address rules and compares the
 * result field by field.
 */
#include "app/player/browser_navigation.hpp"

#include <gtest/gtest.h>

#include "app/routing/video_route.hpp"

using namespace Nimbrel;
using Follow = NavigationDecision::Follow;

namespace {

// The policy rows expect a youtube.com watch link to come out as kVideo: the same path and query,
// moved to the local origin.
const std::string kLocal = "http://127.0.0.1:38473";
const std::string kVideo = kLocal + "/watch?v=M4gD1WSo5mA";

TEST(BrowserHistoryReplay, StepsInTheWebViewOnlyTowardsTheRequestedNeighbour) {
  using D = BrowserHistoryReplayDirection;
  using A = BrowserHistoryReplayAction;
  // The arguments are the requested address, the current, back and forward items, then the
  // direction. With b current, a behind and c ahead, asking for a backwards matches the back item
  // and gives goBack.
  std::optional<std::string> a = "a", b = "b", c = "c";
  EXPECT_EQ(resolveHistoryReplay("a", b, a, c, D::backward), A::goBack);
  EXPECT_EQ(resolveHistoryReplay("c", b, a, c, D::forward), A::goForward);
  EXPECT_EQ(resolveHistoryReplay("c", b, a, c, D::backward), A::load) << "forward item not consulted backwards";
  EXPECT_EQ(resolveHistoryReplay("a", b, a, c, D::forward), A::load) << "back item not consulted forwards";
  // The forward item c does not match, but the requested address is already the current one, so
  // nothing has to be loaded.
  EXPECT_EQ(resolveHistoryReplay("b", b, a, c, D::forward), A::none);
  // Two neighbouring entries can hold the same address. The back item has to be compared before
  // the current one, or the step would be swallowed as none and the web view would stay on the
  // wrong entry.
  EXPECT_EQ(resolveHistoryReplay("b", b, b, c, D::backward), A::goBack) << "the neighbour wins over the current";
  // With no items known there is nothing to step to, so the address is loaded afresh.
  EXPECT_EQ(resolveHistoryReplay("x", std::nullopt, std::nullopt, std::nullopt, D::backward), A::load);
}

TEST(BrowserNavigation, LocalServiceAddressesCompareSchemeHostAndPortAsWritten) {
  EXPECT_TRUE(isLocalServiceURL(kLocal + "/feed/popular"));
  EXPECT_FALSE(isLocalServiceURL("https://127.0.0.1:38473/feed"));
  // Without a written port, http means port 80, which is not 38473.
  EXPECT_FALSE(isLocalServiceURL("http://127.0.0.1/feed"));
  // The host is compared as text and not resolved, so localhost does not count as 127.0.0.1.
  EXPECT_FALSE(isLocalServiceURL("http://localhost:38473/feed"));
  EXPECT_FALSE(isLocalServiceURL("not a url"));
}

BrowserPageDirection replaceOf(std::string url) { return BrowserPageDirection::replace(std::move(url)); }

TEST(BrowserNavigation, DirectionEqualityComparesTheReplacedAddressOnlyForReplace) {
  EXPECT_EQ(replaceOf("a"), replaceOf("a"));
  EXPECT_NE(replaceOf("a"), replaceOf("b"));
  EXPECT_NE(replaceOf("a"), BrowserPageDirection::new_());
  EXPECT_EQ(BrowserPageDirection::backward(), BrowserPageDirection::backward());
}

// One row of the policy table. The url is the address the decision hands on, empty where nothing
// is followed or home is loaded. The direction defaults to new_, so just the back and forward rows
// name one.
struct PolicyCase {
  std::string name;
  NavigationAction action;
  bool allow;
  Follow follow;
  std::string url;
  BrowserPageDirection::Kind direction = BrowserPageDirection::Kind::new_;
};

// GoogleTest finds this overload through the argument's namespace and prints the row's name in
// failures instead of its raw bytes.
void PrintTo(const PolicyCase& c, std::ostream* out) { *out << c.name; }

// Builds an action from the parts a row cares about; the rest means a main-frame navigation of
// type other with no history neighbours and no pending request.
NavigationAction act(std::optional<std::string> url, bool mainFrame = true, NavigationType type = NavigationType::other,
                     std::optional<std::string> back = {}, std::optional<std::string> forward = {},
                     std::optional<std::string> pending = {}) {
  return NavigationAction{std::move(url), mainFrame, type, std::move(back), std::move(forward), std::move(pending)};
}

class NavigationPolicy : public ::testing::TestWithParam<PolicyCase> {};

TEST_P(NavigationPolicy, DecidesWhereEveryNavigationGoes) {
  NativeAddressRules rules{
      [](const Platform::Url& url) { return VideoRoute::from(url).has_value(); },
      [](const Platform::Url& url) { return url.path() == "/search"; },
  };
  NavigationDecision decision = decideNavigation(GetParam().action, rules);
  EXPECT_EQ(decision.allow, GetParam().allow);
  EXPECT_EQ(decision.follow, GetParam().follow);
  EXPECT_EQ(decision.url, GetParam().url);
  EXPECT_EQ(decision.direction.kind, GetParam().direction);
}

using T = NavigationType;
using K = BrowserPageDirection::Kind;

INSTANTIATE_TEST_SUITE_P(
    Actions, NavigationPolicy,
    ::testing::Values(
        PolicyCase{"no_address", act(std::nullopt), false, Follow::nothing, ""},
        PolicyCase{"no_scheme", act("/relative"), false, Follow::nothing, ""},
        PolicyCase{"site_link_opens_through_the_local_server",
                   act("https://www.youtube.com/watch?v=M4gD1WSo5mA", true, T::linkActivated), false, Follow::load,
                   kVideo},
        PolicyCase{"site_page_in_a_frame_loads_in_the_frame",
                   act("https://www.youtube.com/watch?v=M4gD1WSo5mA", false, T::other), true, Follow::nothing, ""},
        PolicyCase{"local_root_from_a_frame_goes_home", act(kLocal + "/", false, T::linkActivated), false,
                   Follow::loadHome, ""},
        PolicyCase{"local_video_opens_the_detail_page", act(kVideo, true, T::linkActivated), false, Follow::load,
                   kVideo},
        PolicyCase{"native_page", act(kLocal + "/search?q=a", true, T::linkActivated), false, Follow::load,
                   kLocal + "/search?q=a"},
        PolicyCase{"link_to_another_host_opens_in_the_browser", act("https://example.org/a", true, T::linkActivated),
                   false, Follow::openExternally, "https://example.org/a"},
        PolicyCase{"script_navigation_elsewhere_is_refused", act("https://example.org/a", true, T::other), false,
                   Follow::nothing, ""},
        PolicyCase{"frame_from_another_host_loads", act("https://example.org/a", false, T::other), true,
                   Follow::nothing, ""},
        PolicyCase{"local_link_is_published", act(kLocal + "/feed", true, T::linkActivated), true, Follow::publish,
                   kLocal + "/feed"},
        PolicyCase{"back_to_the_back_item",
                   act(kLocal + "/feed", true, T::backForward, kLocal + "/feed", kLocal + "/other"), true,
                   Follow::publish, kLocal + "/feed", K::backward},
        PolicyCase{"forward_to_the_forward_item",
                   act(kLocal + "/feed", true, T::backForward, kLocal + "/x", kLocal + "/feed"), true, Follow::publish,
                   kLocal + "/feed", K::forward},
        PolicyCase{"the_pending_request_is_not_published_twice",
                   {kLocal + "/feed", true, T::linkActivated, {}, {}, kLocal + "/feed"},
                   true,
                   Follow::nothing,
                   ""},
        PolicyCase{"redirect_while_a_request_is_pending",
                   {kLocal + "/other", true, T::other, {}, {}, kLocal + "/feed"},
                   true,
                   Follow::nothing,
                   ""},
        PolicyCase{"scripted_local_navigation_without_pending_request", act(kLocal + "/other", true, T::other), true,
                   Follow::publish, kLocal + "/other"},
        PolicyCase{"local_page_in_a_frame_is_not_published", act(kLocal + "/feed", false, T::linkActivated), true,
                   Follow::nothing, ""},
        PolicyCase{"about_blank", act("about:blank", true, T::other), true, Follow::publish, "about:blank"},
        PolicyCase{"mailto_link_opens", act("mailto:a@example.org", true, T::linkActivated), false,
                   Follow::openExternally, "mailto:a@example.org"},
        PolicyCase{"scripted_mailto_is_refused", act("mailto:a@example.org", true, T::other), false, Follow::nothing,
                   ""},
        PolicyCase{"file_scheme_is_refused", act("file:///etc/passwd", true, T::linkActivated), false, Follow::nothing,
                   ""}));

}  // namespace
