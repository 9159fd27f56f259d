/*
 * Answers the community page of a channel and the page of a single post. Both handlers fetch their
 * content as a JSON document, parse it and let template_youtube turn it into HTML, then register a
 * head block, write the body and pass it to the layout. Each page also carries a JSON data block,
 * built by community_data or post_data, which stands before the scripts it serves. The channel
 * page shows certain failures in place of the posts, while the post page answers an unusable id
 * with a refusal.
 */
#include "server/pages/channels/channel_routes.hpp"

#include "lib/json/builder.hpp"
#include "lib/json/lookup.hpp"
#include "lib/json/parse.hpp"
#include "lib/json/utf8.hpp"
#include "lib/percent/percent.hpp"
#include "server/base/addresses/outside_addresses.hpp"
#include "server/base/errors/exceptions.hpp"
#include "server/base/i18n/text_key.hpp"
#include "server/base/process/services.hpp"
#include "server/base/text/html_escape.hpp"
#include "server/content/channels/community.hpp"
#include "server/content/channels/community_cursor.hpp"
#include "server/content/comments/comments_template.hpp"
#include "server/content/comments/fetch_comments.hpp"
#include "server/content/comments/parse_comments.hpp"
#include "server/content/users/preferences.hpp"
#include "server/content/users/request_state.hpp"
#include "server/pages/channels/channel_prologue.hpp"
#include "server/pages/channels/channel_view.hpp"
#include "server/pages/kit/translated.hpp"
#include "server/pages/layout/build_constants.hpp"
#include "server/pages/layout/error_pages.hpp"
#include "server/pages/layout/layout.hpp"
#include "server/platform/yt_backend/endpoints.hpp"
#include "server/platform/yt_backend/post_json.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/redirect.hpp"
#include "server/web/http/refusal.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>

namespace Pavona::Routes::Channels {
namespace {

using Frontend::ChannelPage::TabsAvailable;
using Html::Markup;
using Html::Writer;

// Returns a copy the caller owns, and nothing for an absent parameter, so a parameter given with
// an empty value stays distinct from one left out.
std::optional<std::string> query_value(Http::Context& context, std::string_view name) {
  const std::optional<std::string_view> value = context.request().query().get(name);
  if (!value) return std::nullopt;
  return std::string(*value);
}

// The texts of the comment scripts, HTML-escaped as the scripts insert them as markup.
void comment_texts(Json::Builder& json, std::string_view locale) {
  json.field("youtube_comments_text", html_escape(I18n::translate(locale, "View YouTube comments")));
  // The literal {commentCount} goes in where a number would, because no count is known when the
  // page is written.
  json.field("comments_text", html_escape(I18n::translate(locale, "View `x` comments", "{commentCount}")));
  json.field("hide_replies_text", html_escape(I18n::translate(locale, "Hide replies")));
  json.field("show_replies_text", html_escape(I18n::translate(locale, "Show replies")));
}

std::string community_data(Http::Context& context, std::string_view locale, std::string_view ucid) {
  std::string data;
  Json::WriteOptions options;
  options.indent = 2;
  Json::Builder json(data, options);
  {
    // The guard closes the JSON object when its block ends, so the return must stay outside the
    // block for `data` to be complete.
    auto object = json.object();
    json.field("ucid", ucid);
    comment_texts(json, locale);
    // to_json writes the value that belongs to this key into the same builder, so nothing may be
    // written between the two calls.
    json.key("preferences");
    Users::preferences_of(context).to_json(json);
  }
  return data;
}

std::string post_data(Http::Context& context, std::string_view locale, std::string_view id, std::string_view ucid) {
  std::string data;
  Json::WriteOptions options;
  options.indent = 2;
  Json::Builder json(data, options);
  {
    auto object = json.object();
    json.field("id", id);
    json.field("youtube_comments_text", html_escape(I18n::translate(locale, "View YouTube comments")));
    json.field("reddit_comments_text", "");
    json.field("reddit_permalink_text", "");
    json.field("comments_text", html_escape(I18n::translate(locale, "View `x` comments", "{commentCount}")));
    json.field("hide_replies_text", html_escape(I18n::translate(locale, "Hide replies")));
    json.field("show_replies_text", html_escape(I18n::translate(locale, "Show replies")));
    {
      // The guards close in reverse order, the array before the object, which gives "params":
      // {"comments": ["youtube"]}. Their block must end before the next key, or that key would
      // land inside the array.
      auto params = json.object("params");
      auto sources = json.array("comments");
      json.value("youtube");
    }
    json.key("preferences");
    Users::preferences_of(context).to_json(json);
    // The id becomes one path segment, so it is encoded: the id "a/b" gives
    // /api/v1/post/a%2Fb/comments.
    json.field("base_url", "/api/v1/post/" + Percent::form_encode(id) + "/comments");
    json.field("ucid", ucid);
  }
  return data;
}

// The posts of one page as markup, or the message of a failure meant for the reader.
struct Posts {
  // After the try block of community() exactly one of the two is set: `html` when the fetch, the
  // parse and the template all succeeded, `error` when one of the caught exceptions ended them.
  std::optional<Markup> html;
  std::optional<Markup> error;
};

}  // namespace

Core::Task<std::string> community(Http::Context& context) {
  // The posts address is the community page's other name; the query is not carried over.
  const std::string_view path = context.request().path();
  // Only the last path segment counts: /channel/UC1/posts yields "posts". This is answered before
  // the channel is fetched, so a mere change of address costs no request to the platform.
  if (path.substr(path.rfind('/') + 1) == "posts") {
    // value() throws when the route binds no "ucid", so a route ending in "posts" must have that
    // parameter.
    const std::string_view ucid = context.request().path_param("ucid").value();
    co_return Http::redirect(context, Frontend::ChannelPage::tab_url(ucid, TabsAvailable::Videos) + "/community");
  }

  ChannelContext c = co_await fetch_basic_information(context);
  // A link to one post goes on to the post page: ?lb=Ug1 on channel UC1 leads to
  // /post/Ug1?ucid=UC1. Passing the channel id along spares post() the lookup it does without one.
  if (const std::optional<std::string> lb = query_value(context, "lb")) {
    co_return Http::redirect(context, "/post/" + Percent::form_encode(*lb) + "?ucid=" + Percent::form_encode(c.ucid));
  }
  // Either source can turn thin mode on; thin_mode=false in the query does not override a
  // preference that is on.
  const bool thin_mode = query_value(context, "thin_mode") == "true" || Users::preferences_of(context).thin_mode;
  const AboutChannel& channel = c.channel;
  // A channel without a posts tab is sent to its videos, before any request for posts is made.
  if (std::find(channel.tabs.begin(), channel.tabs.end(), "posts") == channel.tabs.end()) {
    co_return Http::redirect(context, Frontend::ChannelPage::tab_url(channel.ucid, TabsAvailable::Videos));
  }

  // A failure meant for the visitor (the platform's refusal or message among them, "This channel
  // does not exist." too) takes the posts' place with status 500; the platform's own failures
  // are the message page of the route edge.
  Posts posts;
  try {
    const std::string text =
        co_await fetch_channel_community(context.services().platform_client_pool(), c.ucid, c.continuation, c.locale,
                                         context.services().public_base_url);
    // The template's result is already HTML. Marking it as trusted keeps the writer from escaping
    // it a second time.
    posts.html = Markup::trusted(Frontend::Comments::template_youtube(Json::parse(text), c.locale, thin_mode));
  } catch (const InfoException& error) {
    posts.error = Frontend::error_message(c.locale, error);
  } catch (const NotFoundException& error) {
    posts.error = Frontend::error_message(c.locale, error);
  }
  // Only the status changes: the header, the tabs and the scripts are still written, with the
  // message where the posts would be.
  if (posts.error) context.response().set_status(500);

  Frontend::ChannelPage::HeaderValues values =
      Frontend::ChannelPage::header_values(context, channel.ucid, TabsAvailable::Posts);
  // Both addresses must have their suffix before the head block copies platform_url and
  // write_channel_header reads the values.
  values.relative_url += "/community";
  values.platform_url += "/community";
  Frontend::set_header_block(context, "views/community",
                             [platform = values.platform_url, name = channel.author](Writer& out) {
                               out.open("link", {{"rel", "alternate"}, {"href", platform}});
                               out.element("title", {}, name + " - Pavona");
                             });

  Writer out(std::size_t{64} * 1024);
  Frontend::ChannelPage::write_channel_header(out, context, c.locale, channel, values);
  out.open("div", {{"class", "h-box"}}).open("hr").close("div");
  if (posts.error) {
    out.open("div", {{"class", "h-box"}}).element("p", {{"dir", "auto"}}, *posts.error).close("div");
  } else {
    // No check is needed before the dereference: without an error the try block ran to its end and
    // set `html`.
    out.element("div", {{"class", "h-box pure-g comments"}, {"id", "comments"}}, *posts.html);
  }
  out.json_script("community_data", community_data(context, c.locale, channel.ucid));
  // The version in the address changes with the assets, so a browser does not go on using a cached
  // older script.
  out.element("script", {{"src", "/js/community.js?v=" + Frontend::ASSET_VERSION}}, Markup{});
  co_return Frontend::render_layout(context, c.locale, "views/community", out.take());
}

// Shows one post and its comments. The comments are fetched here only with nojs=1; otherwise the
// page holds an empty container with a noscript link, and the scripts get the comments' address
// from the data block.
Core::Task<std::string> post(Http::Context& context) {
  const std::string locale = Users::preferences_of(context).locale;
  const std::string id(context.request().path_param("id").value_or(std::string_view{}));
  std::optional<std::string> ucid = query_value(context, "ucid");
  const bool thin_mode = query_value(context, "thin_mode") == "true";
  // Only the exact value "1" counts; "true" or an empty value leaves the comments to the scripts.
  const bool nojs = query_value(context, "nojs").value_or("0") == "1";
  // The ids are written into the post's JSON document, which holds only UTF-8.
  if (::Json::valid_utf8(id) != id || (ucid && ::Json::valid_utf8(*ucid) != *ucid))
    throw Http::Refusal(400, "Invalid parameters.");

  // The requests below need the channel id. When the query lacks it, the platform is asked to
  // resolve the post's web address, and the id is decoded from the params of the endpoint it
  // names.
  if (!ucid) {
    boost::json::object resolved;
    // The flag lets a refused request and an answer that holds "error" end in the same 400.
    bool refused = false;
    try {
      resolved = co_await YoutubeAPI::resolve_url(
          context.services().platform_client_pool(),
          std::string(Addresses::kPlatformWebOrigin) + "/post/" + Percent::encode(id, Percent::kUnreserved));
    } catch (const YoutubeAPI::PlatformRefusal&) {
      refused = true;
    }
    if (refused || resolved.contains("error")) throw Http::Refusal(400, "Invalid post ID");
    // The lookup by path works on a JSON value, so the object is moved into one; `resolved` must
    // not be read after this.
    const boost::json::value answer(std::move(resolved));
    ucid = decode_ucid_from_post_protobuf(Json::as_string(Json::at(answer, {"endpoint", "browseEndpoint", "params"})));
  }

  const std::string document = co_await fetch_channel_community_post(context.services().platform_client_pool(), *ucid,
                                                                     id, locale, context.services().public_base_url);
  const Markup post_html =
      Markup::trusted(Frontend::Comments::template_youtube(Json::parse(document), locale, thin_mode));
  std::optional<Markup> comments;
  if (nojs) {
    const boost::json::object answer =
        co_await Comments::fetch_community_post_comments(context.services().platform_client_pool(), id, *ucid, "top");
    // parse_youtube is asked for its "html" form, itself a JSON document. Only its contentHtml is
    // taken, and it is markup already.
    const boost::json::value form = Json::parse(Comments::parse_youtube(id, answer, "html", locale, thin_mode, true));
    comments = Markup::trusted(std::string(Json::as_string(Json::at(form, "contentHtml"))));
  }

  Frontend::set_header_block(context, "views/post", [](Writer& out) { out.element("title", {}, "Pavona"); });
  Writer out(std::size_t{32} * 1024);
  out.open("div");
  out.element("div", {{"id", "post"}, {"class", "comments post-comments"}}, post_html);
  if (nojs) out.open("hr");
  out.open("br");
  // The texts of comments.js for a load that failed, as on the watch page.
  out.open("div", {{"id", "comments"},
                   {"class", "comments post-comments"},
                   {"data-failure-text", I18n::translate(locale, "comments_error_loading")},
                   {"data-retry-text", I18n::translate(locale, "comments_error_retry")}});
  if (comments) {
    out.markup(*comments);
  } else {
    out.open("noscript");
    // Leads back to this page with nojs=1. The channel id goes along even if it had to be
    // resolved, so the second request skips that step.
    out.element("a",
                {{"href", "/post/" + Percent::encode(id, Percent::kUnreserved) +
                              "?ucid=" + Percent::form_encode(*ucid) + "&nojs=1"}},
                Frontend::translated(locale,
                                     "Hi! Looks like you have JavaScript turned off. Click here to view "
                                     "comments, keep in mind they may take a bit longer to load."));
    out.close("noscript");
  }
  out.close("div");
  out.close("div");
  // The dereferenced ucid is the one the fetches used, whether it came from the query or from the
  // lookup.
  out.json_script("video_data", post_data(context, locale, id, *ucid));
  out.element("script", {{"src", "/js/comments.js?v=" + Frontend::ASSET_VERSION}}, Markup{});
  out.element("script", {{"src", "/js/post.js?v=" + Frontend::ASSET_VERSION}}, Markup{});
  co_return Frontend::render_layout(context, locale, "views/post", out.take());
}

}  // namespace Pavona::Routes::Channels
