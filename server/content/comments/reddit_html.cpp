/*
 * Turns a comment tree into nested HTML with two functions that call each other: one walks a list
 * of items, the other writes a single comment and hands its replies back to the first. Replies are
 * rendered into their own string and then placed inside the parent's body block, so nesting in the
 * tree becomes nesting in the markup. The recursion ends at comments without replies.
 */
#include "server/content/comments/comment_links.hpp"
#include "server/content/comments/reddit.hpp"

#include "lib/percent/percent.hpp"
#include "server/base/addresses/outside_addresses.hpp"
#include "server/base/i18n/age_text.hpp"
#include "server/base/i18n/text_key.hpp"
#include "server/base/text/html_escape.hpp"
#include "server/base/text/html_to_content.hpp"

#include <chrono>
#include <ctime>

namespace Pavona::Frontend::Comments {

namespace {

using namespace Pavona::Comments;

std::string escaped(std::string_view text) { return html_escape(text); }

// For 0 seconds the result is "Thu January 1 00:00:00 1970 UTC".
std::string utc_title(std::int64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  gmtime_r(&time, &parts);
  // The day without padding ("%-d") is written by hand: the flag is a glibc extension.
  const std::string format = "%a %B " + std::to_string(parts.tm_mday) + " %T %Y UTC";
  char text[128];
  const std::size_t length = std::strftime(text, sizeof text, format.c_str(), &parts);
  return std::string(text, length);
}

void comment_html(std::string& out, const RedditComment& comment, std::string_view locale) {
  // The body is markup and is written below without escaping, so it has to pass through
  // sanitize_html here.
  const std::string body = sanitize_html(Helpers::html_to_content(comment.body_html));
  std::string replies;
  if (comment.replies) {
    const auto* listing = std::get_if<RedditListing>(&comment.replies->data);
    if (!listing) throw RedditReadError("Expected a listing of replies");
    replies = template_reddit(listing->children, locale);
  }
  // A reply leaves one of 24 columns empty on its left and sits inside its parent's block, so the
  // indentation adds up with depth. Both branches leave two blocks open, which the end of the
  // function closes together with the body's.
  if (comment.depth > 0) {
    out += R"(<div class="pure-g"><div class="pure-u-1-24"></div><div class="pure-u-23-24">)";
  } else {
    out += R"(<div class="pure-g"><div class="pure-u-1">)";
  }
  const std::string site(Addresses::kCommentsSiteAddress);
  // A permalink without a leading slash would run on from the host name, so the forum's front page
  // is linked instead.
  const std::string permalink = comment.permalink.starts_with("/") ? site + comment.permalink : site + "/";
  const Time created{std::chrono::seconds(comment.created_utc)};
  out += "<p><a href=\"javascript:void(0)\" data-onclick=\"toggle_parent\">[ \u2212 ]</a> <b><a href=\"";
  out += escaped(site + "/user/" + Percent::encode(comment.author, Percent::kUnreserved));
  out += "\" dir=\"auto\">" + escaped(comment.author) + "</a></b> ";
  out += escaped(
      I18n::translate_count(locale, "comments_points_count", comment.score, I18n::NumberFormatting::LocalGrouped));
  out += " <span title=\"" + escaped(utc_title(comment.created_utc)) + "\">";
  out += escaped(I18n::translate(locale, "`x` ago", recode_date(created, locale))) + "</span> <a href=\"";
  out += escaped(permalink) + "\" title=\"" + escaped(I18n::translate(locale, "permalink")) + "\">";
  out += escaped(I18n::translate(locale, "permalink")) + "</a></p><div dir=\"auto\">" + body + replies +
         "</div></div></div>";
}

}  // namespace

std::string template_reddit(const std::vector<RedditThing>& items, std::string_view locale) {
  std::string out;
  for (const RedditThing& item : items) {
    if (const auto* comment = std::get_if<RedditComment>(&item.data)) comment_html(out, *comment, locale);
  }
  return out;
}

}  // namespace Pavona::Frontend::Comments
