// Every route that changes what the server keeps, asked by the real server program as a browser
// asks it from the server's own page, from another site's page, and as a client that is no
// browser (no Origin): from another site it is refused before anything changes, in the
// database or in the cookies; the others reach the route's own checks. The one GET that writes
// takes only the server's own links.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "lib/percent/percent.hpp"
#include "server/content/database/session_ids.hpp"
#include "tests/server/pages/account/account_site.hpp"

namespace {

using AccountTest::sid_cookie;
using AccountTest::Site;
using HttpTest::Reply;

// A browser that sends neither Sec-Fetch-Site nor Origin still names the page that sent the form
// in Referer: another site's page is another site's request (ForeignReferer), the server's own
// page its own (OwnReferer).
enum class Sender { SameSite, CrossSite, NoOrigin, ForeignReferer, OwnReferer };

std::string headers_of(Sender sender) {
  switch (sender) {
    case Sender::SameSite: return "Sec-Fetch-Site: same-origin\r\nOrigin: http://localhost\r\n";
    case Sender::CrossSite: return "Sec-Fetch-Site: cross-site\r\nOrigin: https://evil.example\r\n";
    case Sender::NoOrigin: return "";
    case Sender::ForeignReferer: return "Referer: https://evil.example/localhost/page\r\n";
    case Sender::OwnReferer: return "Referer: http://localhost/privacy\r\n";
  }
  return "";
}

std::string name_of(Sender sender) {
  switch (sender) {
    case Sender::SameSite: return "SameSite";
    case Sender::CrossSite: return "CrossSite";
    case Sender::NoOrigin: return "NoOrigin";
    case Sender::ForeignReferer: return "ForeignReferer";
    case Sender::OwnReferer: return "OwnReferer";
  }
  return "";
}

struct WriteCase {
  std::string name;
  std::string method;
  std::string target;        // "{plid}" stands for a playlist of the account, "{digest}" for a session
  std::string token_page;    // the page whose form gives the token; "" the layout's
  std::string body;          // after "csrf_token=<token>&"
  std::string content_type;  // "" a form
  bool changes = true;       // from the server's own page it changes what the server keeps
};

struct SiteCase {
  WriteCase write;
  Sender sender;
};

void PrintTo(const SiteCase& c, std::ostream* os) { *os << c.write.method << " " << c.write.target; }

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

class CrossSite : public testing::TestWithParam<SiteCase> {
 protected:
  static void SetUpTestSuite() { shared_site = new Site("captcha_enabled: false\n"); }
  static void TearDownTestSuite() { delete shared_site; }

  // Everything the server keeps of its accounts, as one text.
  static std::string kept() {
    return shared_site
        ->text(
            "SELECT concat_ws('|', (SELECT string_agg(u::text, ',' ORDER BY email) FROM users u), "
            "(SELECT string_agg(s::text, ',' ORDER BY id) FROM session_ids s), "
            "(SELECT string_agg(p::text, ',' ORDER BY id) FROM playlists p), "
            "(SELECT string_agg(v::text, ',' ORDER BY id, index) FROM playlist_videos v), "
            "(SELECT string_agg(n::text, ',' ORDER BY nonce) FROM nonces n), $1::text)",
            "")
        .value_or("");
  }

  static Site* shared_site;
};

Site* CrossSite::shared_site = nullptr;

TEST_P(CrossSite, IsRefusedFromAnotherSiteOnly) {
  const WriteCase& c = GetParam().write;
  const Sender sender = GetParam().sender;
  const std::string email = "xs-" + c.name + "-" + name_of(sender) + "@example.com";
  const std::string sid = shared_site->sign_in(email, "password");
  ASSERT_FALSE(sid.empty());
  const Reply created = shared_site->post(
      "/create_playlist",
      "csrf_token=" + Percent::form_encode(shared_site->form_token("/create_playlist", "/create_playlist", sid)) +
          "&title=Mine&privacy=Public",
      sid_cookie(sid) + "Sec-Fetch-Site: same-origin\r\n");
  ASSERT_EQ(created.status, 302) << created.body;
  // Something for the history's forms to clear.
  const std::string layout_token =
      AccountTest::form_field(shared_site->get("/privacy", sid_cookie(sid)), "/signout", "csrf_token");
  const Reply watched = shared_site->post("/watch_ajax?action=mark_watched&id=watched0000&redirect=false",
                                          "csrf_token=" + Percent::form_encode(layout_token), sid_cookie(sid));
  ASSERT_EQ(watched.status, 200) << watched.body;
  const std::string location = created.header("Location").value_or("");
  const std::string plid = location.substr(location.find("list=") + 5);
  const std::string target =
      replaced(replaced(c.target, "{plid}", plid), "{digest}", Pavona::Database::SessionIDs::digest(sid));

  const std::string token_page = c.token_page.empty() ? "/privacy" : replaced(c.token_page, "{plid}", plid);
  const Reply page = shared_site->get(token_page, sid_cookie(sid));
  ASSERT_EQ(page.status, 200) << token_page;
  const std::string action = c.token_page.empty() ? "/signout" : c.target.substr(0, c.target.find('?'));
  const std::string token = AccountTest::form_field(page, action, "csrf_token");
  ASSERT_FALSE(token.empty()) << token_page;

  const std::string headers = sid_cookie(sid) + headers_of(sender);
  const std::string before = kept();
  Reply reply;
  if (c.method == "GET" || c.method == "DELETE") {
    reply = shared_site->server().ask(c.method, target, headers);
  } else if (!c.content_type.empty()) {
    reply = shared_site->post_as(target, c.content_type, c.body, headers);
  } else {
    reply = shared_site->post(target, "csrf_token=" + Percent::form_encode(token) + "&" + c.body, headers);
  }
  const bool refused =
      reply.status == 403 && (reply.body.find("This form was sent from another site") != std::string::npos ||
                              reply.body.find("Cross-site request refused") != std::string::npos);
  const bool want_refused = sender == Sender::CrossSite || sender == Sender::ForeignReferer ||
                            (c.method == "GET" && sender == Sender::NoOrigin);
  EXPECT_EQ(refused, want_refused) << reply.status << " " << reply.body.substr(0, 400);
  if (want_refused) {
    EXPECT_TRUE(kept() == before) << "refused, yet something changed";
    EXPECT_TRUE(AccountTest::set_cookies(reply).empty());
  } else if ((sender == Sender::SameSite || sender == Sender::OwnReferer) && c.changes) {
    // From the server's own page the request does what it asks.
    EXPECT_TRUE(kept() != before) << reply.status << " " << reply.body.substr(0, 400);
  }
}

const std::vector<WriteCase> kWrites = {
    {"WatchAjax", "POST", "/watch_ajax?action=mark_watched&id=abcdefghijk&redirect=false", "", "", ""},
    {"CreatePlaylist", "POST", "/create_playlist", "/create_playlist", "title=T&privacy=Public", ""},
    {"EditPlaylist", "POST", "/edit_playlist?list={plid}", "/edit_playlist?list={plid}",
     "title=Renamed&privacy=Public&description=d", ""},
    {"DeletePlaylist", "POST", "/delete_playlist?list={plid}", "/delete_playlist?list={plid}", "", ""},
    {"PlaylistAjax", "POST", "/playlist_ajax?action=add_video&playlist_id={plid}&video_id=abcdefghijk&redirect=false",
     "", "", "", false},
    {"SubscriptionAjax", "POST",
     "/subscription_ajax?action=remove_subscriptions&c=UCabcdefghijklmnopqrstuv&redirect=false", "", "", "", false},
    {"SignOut", "POST", "/signout", "", "", ""},
    {"ChangePassword", "POST", "/change_password", "/change_password",
     "password=password&new_password%5B0%5D=changed1&new_password%5B1%5D=changed1", ""},
    {"ClearWatchHistory", "POST", "/clear_watch_history", "/clear_watch_history", "", ""},
    {"DeleteAccount", "POST", "/delete_account", "/delete_account", "", ""},
    {"AuthorizeToken", "POST", "/authorize_token", "/authorize_token?scopes=GET:feed", "scopes=GET:feed", ""},
    {"TokenAjax", "POST", "/token_ajax?action=revoke_token&session={digest}&redirect=false", "", "", ""},
    {"Preferences", "POST", "/preferences", "/preferences", "dark_mode=dark&locale=de", ""},
    {"ToggleTheme", "GET", "/toggle_theme?referer=%2F", "", "", ""},
    {"ApiPlaylists", "POST", "/api/v1/auth/playlists", "", R"({"title":"Api","privacy":"public"})", "application/json"},
    {"ApiHistory", "POST", "/api/v1/auth/history/abcdefghijk", "", "", "application/json"},
    {"ApiDeletePlaylist", "DELETE", "/api/v1/auth/playlists/{plid}", "", "", "application/json"},
};

std::vector<SiteCase> cases() {
  std::vector<SiteCase> all;
  for (const WriteCase& write : kWrites)
    for (Sender sender :
         {Sender::SameSite, Sender::CrossSite, Sender::NoOrigin, Sender::ForeignReferer, Sender::OwnReferer})
      all.push_back({write, sender});
  return all;
}

INSTANTIATE_TEST_SUITE_P(Routes, CrossSite, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<SiteCase>& info) {
                           return info.param.write.name + name_of(info.param.sender);
                         });

}  // namespace
