/*
 * Renders the privacy policy and puts it into the shared layout. The policy is written into a
 * Writer of its own, mostly as two long blocks of fixed markup with a short paragraph between them
 * that is filled in from the address constants. The route action registers the page title first,
 * then writes the policy, then passes the finished markup to the layout, all under one view name.
 * The request has no influence on the policy's text; its locale is used for the layout around it.
 */
#include "server/base/addresses/outside_addresses.hpp"
#include "server/content/users/preferences.hpp"
#include "server/content/users/request_state.hpp"
#include "server/pages/layout/layout.hpp"
#include "server/pages/misc/misc_pages.hpp"
#include "server/web/http/context.hpp"

namespace Pavona::Routes::Misc {
namespace {

using Html::Writer;

// Writes the whole policy inside one box. The text makes statements about the server's behaviour,
// such as what is stored for an account, what a log line holds and what the cookies are for, so a
// change to any of these needs a matching change here.
void write_privacy(Writer& out) {
  out.open("div", {{"class", "h-box"}});
  // Written raw because the literal is markup already: `text` would escape the tags and show them
  // to the visitor. For the same reason nothing taken from a request belongs in this block. It
  // also holds a fixed link to "/clear_watch_history", which has to follow that route if it moves.
  out.raw(
      "<h2>Privacy</h2>\n"
      "<p>This document concerns what data you provide to this website, the purpose of the data, "
      "how the data is stored, and how the data can be removed.</p>\n"
      "<h3>Data you directly provide</h3>\n"
      "<p>Data that you provide to the website for the purpose of the site's operation (for "
      "example: an account name, account password, or channel subscription) will be stored in the "
      "website's database until the user decides to remove it. This data will not be "
      "intentionally shared with anyone or anything.</p>\n"
      "<p>Information stored about a registered user is limited to:</p>\n"
      "<ul>\n"
      "<li>a list of session tokens for remaining logged in across devices</li>\n"
      "<li>the last time an account was updated (to provide accurate notifications)</li>\n"
      "<li>a list of video IDs identifying notifications from a user's subscriptions</li>\n"
      "<li>a list of channel UCIDs the user is subscribed to</li>\n"
      "<li>a user ID (for persistent storage of subscriptions and preferences)</li>\n"
      "<li>a json object containing user preferences</li>\n"
      "<li>a hashed password</li>\n"
      "<li>a randomly generated token for providing an RSS feed of a user's subscriptions</li>\n"
      "<li>a list of video IDs identifying watched videos</li>\n"
      "</ul>\n"
      "<p>Users can clear their watch history using the <a href=\"/clear_watch_history\">clear "
      "watch history</a> page.</p>\n"
      "<h3>Data you passively provide</h3>\n"
      "<p>When you request any resource from this website (for example: a page, a font, an "
      "image, or an API endpoint) information about the request may be logged.</p>\n"
      "<p>Information about a request is limited to:</p>\n"
      "<ul>\n"
      "<li>the time the request was made</li>\n"
      "<li>the status code of the response</li>\n"
      "<li>the method of the request</li>\n"
      "<li>the requested URL</li>\n"
      "<li>how long it took to complete the request.</li>\n"
      "</ul>\n"
      "<p>No identifying information is logged, such as the visitor's cookie, user-agent, or IP "
      "address. Here are a couple lines to serve as an example:</p>\n"
      "<pre><code>"
      "2019-01-19 16:37:47 +00:00 200 GET /api/v1/comments/xrlETJYzH-c?format=html&hl=en-US 1345.88ms\n"
      "2019-01-19 16:37:53 +00:00 200 GET /vi/r5P-f5arPXE/maxres.jpg 1085.41ms\n"
      "2019-01-19 16:37:54 +00:00 200 GET /watch 7.04ms"
      "</code></pre>\n"
      "<p>This website does not store the visitor's user-agent or IP address and does not use "
      "fingerprinting, advertisements, or tracking of any form.</p>\n");
  // This paragraph is split into pieces because the media domain and the owner's name come from
  // constants. They go through `text`, which escapes them, while the fixed words between them are
  // raw. The spaces around the names are part of the raw pieces, so trimming one would join two
  // words.
  out.open("p").raw("This website provides links to ").text(Addresses::kPlatformMediaDomain);
  out.raw(" to provide audio and video playback. ").text(Addresses::kPlatformMediaDomain);
  out.raw(" is owned by ").text(Addresses::kPlatformOwner).raw(" and is subject to their ");
  out.element("a", {{"href", Addresses::kPlatformPrivacyPolicyUrl}}, "privacy policy");
  out.raw(".").close("p").raw("\n");
  // The second fixed block relies on the paragraph before it being closed, since it opens with a
  // heading. Its link to "/delete_account" is fixed text as well.
  out.raw(
      "<h3>Data stored in your browser</h3>\n"
      "<p>This website uses browser cookies to authenticate registered users. This data consists "
      "of:</p>\n"
      "<ul>\n"
      "<li>An account token to keep you logged into the website between visits, which is sent "
      "when any page is loaded while you are logged in</li>\n"
      "</ul>\n"
      "<p>This website also provides an option to store site preferences, such as the theme or "
      "locale, without an account. Using this feature will store a cookie in the visitor's "
      "browser containing their preferences. This cookie is sent on every request and does not "
      "contain any identifying information.</p>\n"
      "<p>You can remove this data from your browser by logging out of this website, or by using "
      "your browser's cookie-related controls to delete the data.</p>\n"
      "<h3>Removal of data</h3>\n"
      "<p>To remove data stored in your browser, you can log out of the website, or you can use "
      "your browser's cookie-related controls to delete the data.</p>\n"
      "<p>To remove data that has been stored in the website's database, you can use the "
      "<a href=\"/delete_account\">delete my account</a> page.</p>\n");
  out.close("div");
}

}  // namespace

Pavona::Core::Task<std::string> privacy(Http::Context& context) {
  // The view name is the key that ties the title to the page: the registration and the render call
  // must be given the same one, or the title is not written.
  constexpr std::string_view kView = "views/privacy";
  const auto& locale = Users::preferences_of(context).locale;
  // The lambda is stored now and runs later, while the layout writes the head. It captures
  // nothing, so it does not depend on the locals of this function.
  Frontend::set_header_block(context, kView, [](Writer& out) { out.element("title", {}, "Privacy Policy - Pavona"); });
  Writer out;
  write_privacy(out);
  // `take` hands over the finished markup, so the writer has no further use after this.
  co_return Frontend::render_layout(context, locale, kView, out.take());
}

}  // namespace Pavona::Routes::Misc
