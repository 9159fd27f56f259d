/*
 * Renders a comments document into one growing HTML string. template_youtube walks the comments
 * and calls block for each, which appends the markup in reading order and calls attachment for the
 * media and replies_link for the last line. Text from the document is escaped where it is joined
 * to the markup, except contentHtml, which is HTML already. Image addresses pass through
 * proxied_image before they are escaped. No state outlives a call, and an exception from a
 * required key discards the whole fragment.
 */
#include "server/content/comments/comments_template.hpp"

#include "lib/json/builder.hpp"
#include "lib/json/lookup.hpp"
#include "lib/json/parse.hpp"
#include "server/base/addresses/outside_addresses.hpp"
#include "server/base/i18n/age_text.hpp"
#include "server/base/i18n/local_count.hpp"
#include "server/base/i18n/text_key.hpp"
#include "server/base/text/html_escape.hpp"
#include "server/base/text/json_reads.hpp"
#include "server/base/text/replace.hpp"
#include "server/base/web/url.hpp"

#include <boost/json/array.hpp>
#include <boost/json/value.hpp>

#include <cctype>
#include <chrono>
#include <ctime>
#include <stdexcept>

namespace Pavona::Frontend::Comments {

namespace {

namespace json = boost::json;

std::string esc(std::string_view text) { return html_escape(text); }

// An address that is_safe_href refuses becomes an empty href, so the author's name still shows but
// its link leads nowhere else.
std::string_view safe_href_or_empty(std::string_view href) {
  return Web::is_safe_href(href) ? href : std::string_view{};
}

// Reads an optional flag: a missing key and a value that is not a boolean both count as false.
// Keys that must be there go through Reads::req instead, which throws.
bool flag(const json::value& item, std::string_view key) {
  const json::value* found = Reads::opt(item, {key});
  return found && found->is_bool() && found->get_bool();
}

std::int64_t integer(const json::value& v) { return Json::as_int64(v); }

// The full date for the tooltip, in UTC because gmtime_r is used. The translated format decides
// the order of the parts, while strftime takes the weekday and month names from the C locale of
// the process, not from `locale`.
std::string date_title(std::int64_t seconds, std::string_view locale) {
  const std::string format = I18n::translate(locale, "%A %B %-d, %Y");
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  gmtime_r(&time, &parts);
  // "%-d" (the day without padding) is a glibc extension that strftime understands.
  char text[256];
  // strftime returns 0 when the text and its closing zero do not fit into the 256 bytes, and the
  // title is then empty. The length is passed on, so the buffer is not read beyond what was
  // written.
  const std::size_t length = std::strftime(text, sizeof text, format.c_str(), &parts);
  return std::string(text, length);
}

// The relative age: recode_date words the time span, and the translation puts it in the place of
// `x`, so a language can set its own words before or after it.
std::string ago(std::int64_t seconds, std::string_view locale) {
  const Time time{std::chrono::seconds(seconds)};
  return I18n::translate(locale, "`x` ago", recode_date(time, locale));
}

// Takes the second thumbnail of the list. The size is checked first because operator[] of a
// Boost.JSON array does not check its index.
const json::value& image_url(const json::value& thumbnails_of_image) {
  const json::array& list = Reads::list(thumbnails_of_image);
  if (list.size() < 2) throw std::out_of_range("Index out of bounds");
  return Reads::req(list[1], {"url"});
}

// Appends the media below a comment's text. An item without an attachment, an attachment without a
// type and a type other than the three handled here add nothing, so a new kind needs its own
// branch to become visible.
void attachment(std::string& out, const json::value& item, std::string_view locale) {
  const json::value* found = Reads::opt(item, {"attachment"});
  if (!found) return;
  const std::optional<std::string_view> type = Reads::opt_text(*found, {"type"});
  if (!type) return;
  if (*type == "image") {
    out += R"(<div class="pure-g"><div class="pure-u-1 pure-u-md-1-2"><img loading="lazy" style="width:100%" src=")";
    out += esc(proxied_image(Reads::text(image_url(Reads::req(*found, {"imageThumbnails"})))));
    out += R"(" alt="" /></div></div>)";
  } else if (*type == "video") {
    // The error text takes the place of the player, so videoId is required only when there is no
    // error.
    if (const auto error = Reads::opt_text(*found, {"error"})) {
      out += R"(<div class="pure-g video-iframe-wrapper"><p dir="auto">)" + esc(*error) + "</p></div>";
    } else {
      out += R"(<div class="pure-g video-iframe-wrapper"><iframe class="video-iframe" src=')";
      out += esc("/embed/" + std::string(Reads::req_text(*found, {"videoId"})) + "?autoplay=0");
      out += "'></iframe></div>";
    }
  } else if (*type == "multiImage") {
    // The comment id prefixes every anchor of the carousel, which keeps the anchors of several
    // carousels on one page apart. It is required here, even though the other kinds of attachment
    // do without it.
    const std::string id(Reads::req_text(item, {"commentId"}));
    const json::array& images = Reads::req_list(*found, {"images"});
    const std::string total = std::to_string(images.size());
    out += R"(<section class="carousel"><a class="skip-link" href="#skip-)" + esc(id) + R"(">)";
    out += esc(I18n::translate(locale, "carousel_skip")) + R"(</a><div class="slides">)";
    // Slides are numbered from 1 for the labels and anchors, while the array counts from 0. With
    // three images, n runs from 1 to 3, the last slide is labelled 3 of 3 and shows images[2].
    for (std::size_t n = 1; n <= images.size(); ++n) {
      const std::string number = std::to_string(n);
      std::string label = replace_all(I18n::translate(locale, "carousel_slide"), "{{current}}", number);
      label = replace_all(label, "{{total}}", total);
      out.append(R"(<div class="slides-item slide-)")
          .append(number)
          .append(R"(" id=")")
          .append(esc(id))
          .append("-slide-")
          .append(number)
          .append(R"(" aria-label=")")
          .append(esc(label))
          .append(R"(" tabindex="0"><img loading="lazy" src=")")
          .append(esc(proxied_image(Reads::text(image_url(images[n - 1])))))
          .append(R"(" alt="" /></div>)");
    }
    // The second loop must count exactly as the first: the link with number 2 points to
    // "#<id>-slide-2", the id that the second slide was given above.
    out += R"(</div><div class="carousel__nav">)";
    for (std::size_t n = 1; n <= images.size(); ++n) {
      const std::string number = std::to_string(n);
      out.append(R"(<a class="slider-nav" href="#)")
          .append(esc(id))
          .append("-slide-")
          .append(number)
          .append(R"(" aria-label=")")
          .append(esc(I18n::translate(locale, "carousel_go_to", number)))
          .append(R"(" tabindex="-1" aria-hidden="true">)")
          .append(number)
          .append("</a>");
    }
    // The target of the skip link at the top of the carousel. It stands after the slides and the
    // numbered links, so a keyboard user jumps past both.
    out += R"(</div><div id="skip-)" + esc(id) + R"("></div></section>)";
  }
}

// Chooses the last line of a block. An item with a "replies" object gets a link that the page
// script loads in place, using the token in data-continuation; otherwise a post in a list gets a
// plain link to its own page. The caller appends the result unchanged, so all values are escaped
// here.
std::string replies_link(const json::value& document, const json::value& item, std::string_view locale) {
  if (const json::value* replies = Reads::opt(item, {"replies"})) {
    const std::int64_t count = integer(Reads::req(*replies, {"replyCount"}));
    const std::string token(Reads::opt_text(*replies, {"continuation"}).value_or(""));
    const std::string label =
        I18n::translate_count(locale, "comments_view_x_replies", count, I18n::NumberFormatting::LocalGrouped);
    return R"(<div id="replies" class="pure-g"><div class="pure-u-1-24"></div><div class="pure-u-23-24"><p>)"
           R"~(<a href="javascript:void(0)" data-continuation=")~" +
           esc(token) + R"(" data-onclick="get_youtube_replies" data-load-replies>)" + esc(label) +
           "</a></p></div></div>";
  }
  const std::optional<std::string_view> author_id = Reads::opt_text(document, {"authorId"});
  // It is the presence of "singlePost" that counts, not its value: a document showing one post
  // needs no link to that same post. The author id comes from the document, not from the item,
  // because all posts listed belong to one channel page.
  if (author_id && !Reads::opt(document, {"singlePost"})) {
    const json::value* count_value = Reads::opt(item, {"replyCount"});
    // A post without a reply count still gets its link, with 0 as the number.
    const std::int64_t count = count_value ? integer(*count_value) : 0;
    const std::string href =
        "/post/" + std::string(Reads::req_text(item, {"commentId"})) + "?ucid=" + std::string(*author_id);
    return R"(<div class="pure-g"><div class="pure-u-1-24"></div><div class="pure-u-23-24"><p><a href=")" + esc(href) +
           R"(">)" +
           esc(I18n::translate_count(locale, "comments_view_x_replies", count, I18n::NumberFormatting::LocalGrouped)) +
           "</a></p></div></div>";
  }
  // An empty string makes block append nothing for the replies.
  return {};
}

// Appends one comment or post to `out`. Pieces that depend on conditions (avatar, badges, sponsor
// icon) are prepared as strings first, so the markup below can be joined in one fixed order. The
// opening divs are closed only at the very end, after the replies.
void block(std::string& out, const json::value& document, const json::value& item, std::string_view locale,
           bool thin_mode) {
  const std::string replies = replies_link(document, item, locale);

  std::string avatar;
  // The avatar comes as a single address in "authorThumbnail" or as a list in "authorThumbnails",
  // of which the last entry is taken; parse_youtube writes the one or the other depending on the
  // shape of the comment. In thin mode the string stays empty, and the image is written with an
  // empty source.
  if (!thin_mode) {
    if (const auto url = Reads::opt_text(item, {"authorThumbnail"})) {
      avatar = proxied_image(*url);
    } else if (const json::array* list = Reads::opt_list(item, {"authorThumbnails"}); list && !list->empty()) {
      avatar = proxied_image(Reads::req_text(list->back(), {"url"}));
    }
  }

  const bool verified = flag(item, "verified");
  const bool owner = Reads::boolean(Reads::req(item, {"authorIsChannelOwner"}));
  // `author` is markup from here on: the name is escaped at once, then the badge is added. It must
  // therefore go into the link below without a second esc, which would show the badge's tags as
  // text.
  std::string author = esc(Reads::req_text(item, {"author"}));
  // The circled check mark needs both flags. An owner who is not verified gets no icon, only the
  // "channel-owner" class on the link.
  if (verified && owner) {
    author += R"(&nbsp;<i class="icon ion ion-md-checkmark-circle"></i>)";
  } else if (verified) {
    author += R"(&nbsp;<i class="icon ion ion-md-checkmark"></i>)";
  }

  std::string sponsor;
  if (flag(item, "isSponsor")) {
    sponsor = R"(<img alt="" src=")" + esc(proxied_image(Reads::opt_text(item, {"sponsorIconUrl"}).value_or(""))) +
              R"(" title=")" + esc(I18n::translate(locale, "Channel Sponsor")) + R"(" width="16" height="16" />)";
  }

  out += R"(<div class="pure-g" style="width:100%"><div class="channel-profile pure-u-4-24 pure-u-md-2-24">)";
  out += R"(<img loading="lazy" style="margin-right:1em;margin-top:1em;width:90%" src=")" + esc(avatar) +
         R"(" alt="" /></div><div class="pure-u-20-24 pure-u-md-22-24">)";
  out += R"(<p><b><a class=")";
  out += owner ? "channel-owner" : "";
  out += R"(" href=")" + esc(safe_href_or_empty(Reads::req_text(item, {"authorUrl"}))) + R"(" dir="auto">)" + author +
         "</a></b>" + sponsor + "</p>";
  out += R"(<p style="white-space:pre-wrap" dir="auto">)";
  out += Reads::req_text(item, {"contentHtml"});
  out += "</p>";
  attachment(out, item, locale);

  // A comment whose time could not be read shows none.
  const json::value* published = Reads::opt(item, {"published"});
  const bool edited = Reads::boolean(Reads::req(item, {"isEdited"}));
  if (published) {
    // The span ends its age with a space so that "(edited)" can follow directly. The title holds
    // the full date, the text the relative age.
    out += R"(<p><span title=")" + esc(date_title(integer(*published), locale)) + R"(">)" +
           esc(ago(integer(*published), locale)) + " ";
  } else {
    out += "<p><span>";
  }
  if (edited) out += esc(I18n::translate(locale, "(edited)"));
  out += "</span> |";

  std::string permalink;
  // A video's comment links to the watch page with the comment id in "lc", a post to the channel's
  // community page with it in "lb". With a video id present the author id is not looked at; with
  // neither, the permalink stays empty and the link is left out.
  if (const auto video_id = Reads::opt_text(document, {"videoId"})) {
    permalink = std::string(Addresses::kPlatformWebOrigin) + "/watch?v=" + std::string(*video_id) +
                "&lc=" + std::string(Reads::req_text(item, {"commentId"}));
  } else if (const auto author_id = Reads::opt_text(document, {"authorId"})) {
    permalink = std::string(Addresses::kPlatformWebOrigin) + "/channel/" + std::string(*author_id) +
                "/community?lb=" + std::string(Reads::req_text(item, {"commentId"}));
  }
  if (!permalink.empty()) {
    out += R"(<a rel="noreferrer noopener" href=")" + esc(permalink) + R"(" title=")" +
           esc(I18n::translate(locale, "YouTube comment permalink")) + R"(">[YT]</a> |)";
  }
  out += R"(<i class="icon ion-ios-thumbs-up"></i> )" +
         esc(I18n::local_grouped_count(locale, integer(Reads::req(item, {"likeCount"}))));

  // The heart is drawn whenever the object is there. Thin mode empties only the picture's source,
  // and the creator's name stays in the tooltip.
  if (const json::value* heart = Reads::opt(item, {"creatorHeart"})) {
    const std::string name(Reads::opt_text(*heart, {"creatorName"}).value_or(""));
    const std::string image =
        thin_mode ? std::string() : proxied_image(Reads::opt_text(*heart, {"creatorThumbnail"}).value_or(""));
    out +=
        R"(&nbsp;<span class="creator-heart-container" title=")" +
        esc(I18n::translate(locale, "`x` marked it with a \u2764", name)) +
        R"("><span class="creator-heart"><img loading="lazy" class="creator-heart-background-hearted" src=")" +
        esc(image) +
        R"(" alt="" /><span class="creator-heart-small-hearted"><span class="icon ion-ios-heart creator-heart-small-container"></span></span></span></span>)";
  }
  out += "</p>";
  out += replies;
  out += "</div></div>";
}

}  // namespace

// Keeps only the path and query of the address, so the host is lost: path "/a" with query "x=1"
// becomes "/ggpht/a?x=1". The scheme is lowered first because the comparison is exact, and "HTTPS"
// must pass too. The cast to unsigned char is needed because std::tolower is undefined for
// negative values.
std::string proxied_image(std::string_view url) {
  const Web::Url split = Web::Url::split(url);
  std::string scheme = split.scheme;
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != "http" && scheme != "https") return {};
  return "/ggpht" + split.request_target();
}

// Comments appear in the order of the document. The "Load more" link comes after them and only
// when the document carries a continuation token.
std::string template_youtube(const json::value& document, std::string_view locale, bool thin_mode) {
  std::string out;
  for (const json::value& item : Reads::req_list(document, {"comments"})) block(out, document, item, locale, thin_mode);
  if (const auto token = Reads::opt_text(document, {"continuation"})) {
    out += R"~(<div class="pure-g"><div class="pure-u-1"><p><a href="javascript:void(0)" data-continuation=")~" +
           esc(*token) + R"(" data-onclick="get_youtube_replies" data-load-more>)" +
           esc(I18n::translate(locale, "Load more")) + "</a></p></div></div>";
  }
  return out;
}

// The HTML is complete before the JSON is begun, so an error in parsing or rendering leaves no
// half-written object. The inner scope destroys `root` before `out` is returned.
std::string community_html_form(std::string_view document, std::string_view locale, bool thin_mode) {
  const std::string html = template_youtube(Json::parse(document), locale, thin_mode);
  std::string out;
  Json::Builder json(out);
  {
    auto root = json.object();
    json.field("contentHtml", html);
  }
  return out;
}

}  // namespace Pavona::Frontend::Comments
