/*
 * Turns the platform's answer for a channel into an AboutChannel record. get_about_info fetches
 * the answer and has parse_about_info read it on the blocking pool. That function first throws for
 * an error alert or a moved channel, then lets one reader fill the header fields, chosen by
 * whether the answer has an age gate, a metadata element or a carousel header. The tab,
 * description and count readers then add to the same record. The description travels between them
 * as a pointer into the answer, so the answer must outlive the whole reading. Optional elements
 * are looked up with chain, required ones with Json::at, which throws when they are missing.
 */
#include "server/content/channels/about_channel.hpp"

#include "lib/json/error.hpp"
#include "lib/json/lookup.hpp"
#include "lib/json/writer.hpp"
#include "server/base/addresses/outside_addresses.hpp"
#include "server/base/core/blocking.hpp"
#include "server/base/errors/exceptions.hpp"
#include "server/base/text/calendar_dates.hpp"
#include "server/base/text/html_escape.hpp"
#include "server/base/text/parsed_content.hpp"
#include "server/base/text/platform_text.hpp"
#include "server/base/text/rich_text.hpp"
#include "server/base/text/short_count.hpp"
#include "server/base/text/unreadable.hpp"
#include "server/content/channels/channel_redirect.hpp"
#include "server/platform/extractors/item_extractors.hpp"
#include "server/platform/yt_backend/endpoints.hpp"

#include <boost/json/value.hpp>

#include <cctype>
#include <charconv>
#include <limits>

namespace Pavona {

namespace {

using boost::json::value;

// An optional chain: nothing when a key or an index is missing or a step meets a value of
// another kind.
const value* chain(const value& from, Json::Path path) {
  // The walk copies nothing: the result points into `from` and is valid only as long as `from`
  // lives. An empty path gives `from` itself.
  const value* current = &from;
  for (const Json::Step& step : path) {
    if (step.is_key()) {
      if (!current->is_object()) return nullptr;
      current = current->get_object().if_contains(step.key());
    } else {
      // The bounds check comes before the access, so index 0 of an empty array gives nothing.
      if (!current->is_array() || step.index() >= current->get_array().size()) return nullptr;
      current = &current->get_array()[step.index()];
    }
    if (!current) return nullptr;
  }
  // A JSON null at the end of the path counts as found; only a further step into it gives nothing.
  // Callers that need a certain kind must therefore still check the value.
  return current;
}

// The text of a required element: a missing step or a value that is no text throws, which ends the
// whole reading.
std::string text_at(const value& from, Json::Path path) { return std::string(Json::as_string(Json::at(from, path))); }

// The text of an optional element that, when present, must be text.
std::optional<std::string> opt_text(const value& from, Json::Path path) {
  const value* found = chain(from, path);
  if (!found) return std::nullopt;
  // Only absence is tolerated here. An element that is present with another kind, null included,
  // throws from Json::as_string.
  return std::string(Json::as_string(*found));
}

// An optional list of texts: a value of another kind counts as no list.
std::vector<std::string> texts_of(const value* list) {
  std::vector<std::string> out;
  if (!list || !list->is_array()) return out;
  // The leniency covers the list, not its entries: one entry that is no text throws.
  for (const value& entry : Json::as_array(*list)) out.emplace_back(Json::as_string(entry));
  return out;
}

// The "url" of the last entry of a thumbnail list: required once the entry exists, nothing
// when it is not text.
std::optional<std::string> last_url(const value* list) {
  if (!list || !list->is_array() || list->get_array().empty()) return std::nullopt;
  const value& url = Json::at(list->get_array().back(), "url");
  if (!url.is_string()) return std::nullopt;
  return std::string(url.get_string());
}

// Throws for an alert of type "ERROR" and returns for everything else. Only the first alert of the
// list is looked at, and one without a type counts as no error.
void raise_alert(const value& answer) {
  const value* alerts = chain(answer, {"alerts"});
  if (!alerts || !alerts->is_array() || alerts->get_array().empty()) return;
  const value& first = alerts->get_array().front();
  const value* type = chain(first, {"alertRenderer", "type"});
  if (!type || !type->is_string() || type->get_string() != "ERROR") return;
  // Plain text, like every error message: the error pages escape it (or show its translation when
  // it is a key), JSON carries it as it is.
  const std::string message = text_at(first, {"alertRenderer", "text", "simpleText"});
  // The comparison is exact, so only this very sentence becomes a NotFoundException; any other
  // wording, a translated one included, ends as an InfoException.
  if (message == "This channel does not exist.") throw NotFoundException(message);
  throw InfoException(message);
}

// Throws when the first received action navigates to another channel. Without such an action the
// answer is the channel's own and reading goes on.
void raise_redirect(const value& answer) {
  const value* actions = chain(answer, {"onResponseReceivedActions"});
  if (!actions || !actions->is_array() || actions->get_array().empty()) return;
  const value* endpoint = chain(actions->get_array().front(), {"navigateAction", "endpoint", "browseEndpoint"});
  if (!endpoint) return;
  const value& id = Json::at(*endpoint, "browseId");
  // An id that is no text is passed on in its JSON form, so the redirect is raised either way; an
  // endpoint without "browseId" throws from Json::at.
  throw ChannelRedirect(id.is_string() ? std::string(id.get_string()) : Json::write(id));
}

// Finds the gate in the first section of the first tab. The result is null for a channel without
// one and otherwise points into `answer`.
const value* age_gate(const value& answer) {
  const value* tabs = chain(answer, {"contents", "twoColumnBrowseResultsRenderer", "tabs"});
  if (!tabs || !tabs->is_array() || tabs->get_array().empty()) return nullptr;
  const value* sections =
      chain(tabs->get_array().front(), {"tabRenderer", "content", "sectionListRenderer", "contents"});
  if (!sections) return nullptr;
  return chain(*sections, {0, "channelAgeGateRenderer"});
}

// Fills the record for a channel behind the gate. parse_about_info skips the metadata readers and
// read_tabs on this path, so what they would have set is given fixed values here.
void read_age_gated(AboutChannel& about, const value& answer, const value& gate) {
  about.author = text_at(gate, {"channelTitle"});
  // Replaces the id asked for with the one in the tracking parameters. It has to be set before
  // author_url, which is built from it.
  about.ucid = text_at(answer, {"responseContext", "serviceTrackingParams", 0, "params", 0, "value"});
  about.author_url = std::string(Addresses::kPlatformWebOrigin) + "/channel/" + about.ucid;
  about.author_thumbnail = text_at(gate, {"avatar", "thumbnails", 0, "url"});
  // A fixed list, as read_tabs does not run for a gated channel. The names are in the form
  // read_tabs produces, with "streams" for the live tab.
  about.tabs = {"videos", "shorts", "streams"};
  about.is_age_gated = true;
  about.auto_generated = false;
  about.is_family_friendly = false;
  about.verified = false;
  about.banner = std::nullopt;
  about.total_views = 0;
  about.tags.clear();
}

// Judges by the name of the icon attached to the channel's title: a check mark or the audio badge
// counts as verified. A title without an icon is not verified, while an icon name that is no text
// throws.
bool is_verified(const value& answer) {
  const value* name = chain(answer, {"header", "pageHeaderRenderer", "content", "pageHeaderViewModel", "title",
                                     "dynamicTextViewModel", "text", "attachmentRuns", 0, "element", "type",
                                     "imageType", "image", "sources", 0, "clientResource", "imageName"});
  if (!name) return false;
  const std::string_view image = Json::as_string(*name);
  return image == "CHECK_CIRCLE_FILLED" || image == "AUDIO_BADGE";
}

// The description source of the branch that read it, when there is one.
const value* read_with_metadata(AboutChannel& about, const value& answer) {
  // The caller has checked that "metadata" exists, but the renderer inside it is still required,
  // and so are the title, URL, avatar and id read below.
  const value& metadata = Json::at(answer, {"metadata", "channelMetadataRenderer"});
  about.author = text_at(metadata, {"title"});
  about.author_url = text_at(metadata, {"channelUrl"});
  about.author_thumbnail = text_at(metadata, {"avatar", "thumbnails", 0, "url"});
  // From here on the record carries the canonical id instead of the one asked for.
  about.ucid = text_at(metadata, {"externalId"});
  about.verified = is_verified(answer);

  const value* banners = chain(answer, {"header", "c4TabbedHeaderRenderer", "banner", "thumbnails"});
  // The older header is tried first, and the page header's banner only when that gives no list. An
  // empty list in the older header does not fall through: last_url then gives no banner.
  if (!banners || !banners->is_array()) {
    banners = chain(answer, {"header", "pageHeaderRenderer", "content", "pageHeaderViewModel", "banner",
                             "imageBannerViewModel", "image", "sources"});
  }
  about.banner = last_url(banners);
  about.tags = texts_of(chain(answer, {"microformat", "microformatDataRenderer", "tags"}));
  // Points into `answer`; null when the channel has no description, which read_description turns
  // into empty texts.
  return chain(metadata, {"description"});
}

// A topic channel with a carousel of promoted videos: its name, avatar and subscriber count
// stand in the carousel's channel details; it has no description, banner or badges.
const value* read_carousel_header(AboutChannel& about, const value& answer, const value& carousel) {
  const value* details = nullptr;
  if (const value* contents = chain(carousel, {"contents"}); contents && contents->is_array()) {
    for (const value& entry : contents->get_array()) {
      // A miss sets `details` back to null, so after the loop it is non-null only if the loop
      // stopped at a match.
      if ((details = chain(entry, {"topicChannelDetailsRenderer"}))) break;
    }
  }
  if (!details) throw Json::MissingMember("topicChannelDetailsRenderer");
  about.author = text_at(*details, {"title", "simpleText"});
  about.author_thumbnail = text_at(*details, {"avatar", "thumbnails", 0, "url"});
  // The carousel's avatars are scheme-relative ("//yt3.googleusercontent.com/...").
  if (about.author_thumbnail.starts_with("//")) about.author_thumbnail.insert(0, "https:");
  const std::optional<std::string> canonical =
      opt_text(answer, {"microformat", "microformatDataRenderer", "urlCanonical"});
  // This answer names no canonical id, so `about.ucid` is still the id asked for, put there by
  // parse_about_info before the readers run.
  about.author_url = canonical ? *canonical : std::string(Addresses::kPlatformWebOrigin) + "/channel/" + about.ucid;
  if (const std::optional<std::string> subscribers = opt_text(*details, {"subtitle", "simpleText"})) {
    const std::int64_t count = short_text_to_number(*subscribers);
    // A larger count would not fit the 32-bit field; the field then keeps its 0.
    if (count <= std::numeric_limits<std::int32_t>::max()) about.subscriber_count = static_cast<std::int32_t>(count);
  }
  about.banner = std::nullopt;
  about.verified = false;
  return nullptr;
}

// Reads a channel whose answer has no "metadata". The carousel header is tried first; otherwise
// the interactive tabbed header is required, and its absence throws. Neither changes `about.ucid`.
const value* read_without_metadata(AboutChannel& about, const value& answer) {
  if (const value* carousel = chain(answer, {"header", "carouselHeaderRenderer"})) {
    return read_carousel_header(about, answer, *carousel);
  }
  const value& header = Json::at(answer, {"header", "interactiveTabbedHeaderRenderer"});
  about.author = text_at(header, {"title", "simpleText"});
  about.author_url = text_at(answer, {"microformat", "microformatDataRenderer", "urlCanonical"});
  about.author_thumbnail = text_at(header, {"boxArt", "thumbnails", 0, "url"});
  about.banner = last_url(chain(header, {"banner", "thumbnails"}));
  const value* badges = chain(header, {"badges"});
  if (badges && badges->is_array()) {
    for (const value& badge : Json::as_array(*badges)) {
      // This header kind has no separate tag list: the labels of its badges serve as the tags.
      about.tags.push_back(text_at(badge, {"metadataBadgeRenderer", "label"}));
    }
  }
  about.verified = false;
  const value& description = Json::at(header, "description");
  const value* simple = chain(description, {"simpleText"});
  // With no "simpleText" the element itself is returned. read_description accepts it only if it is
  // text and throws for another kind.
  return simple ? simple : &description;
}

// "Joined Jul 10, 2013" and the same in other forms and languages ("Joined 10 Jul 2013",
// "Beigetreten am 10.07.2013"), read in the server's local time zone; the Unix epoch for a text
// without a date.
Time parse_joined(std::string_view text) {
  // Either step can come up empty: the text may hold no date, or the date may give no local
  // midnight. Both cases are noted and read as the epoch.
  if (const auto date = find_calendar_date(text))
    if (const auto midnight = local_midnight(*date)) return *midnight;
  note_unreadable("joined date", text);
  return Time{};
}

// An absent title compares unequal to the text, so it gives false without a check of its own.
bool is_auto_generated_label(const std::optional<std::string>& title) { return title == "Auto-generated by YouTube"; }

// Reads the view count, the joined date and the generated mark. The first two keep their defaults
// when their element is missing; the mark is always written.
void read_about_section(AboutChannel& about, const value& about_metadata) {
  if (const value* views = chain(about_metadata, {"viewCountText", "simpleText"})) {
    std::string digits;
    for (char c : Json::as_string(*views)) {
      // Keeping digits alone removes separators and words: "1,234,567 views" becomes "1234567".
      // For "0 views" nothing is kept. The cast is needed because isdigit is undefined for
      // negative char values.
      if (std::isdigit(static_cast<unsigned char>(c)) && !(digits.empty() && c == '0')) digits += c;
    }
    // Leading zeros are dropped so that only a count beyond 64 bits reads as no number.
    std::int64_t count = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
    // from_chars reports an empty text and an overflow as errors instead of throwing, and both
    // give 0. The first is right for "0 views", whose only digit was dropped.
    about.total_views = error == std::errc() && end == digits.data() + digits.size() ? count : 0;
  }
  if (const std::optional<std::string> joined = extract_text(chain(about_metadata, {"joinedDateText"}))) {
    about.joined = parse_joined(*joined);
  }
  bool generated = false;
  const value* primary = chain(about_metadata, {"primaryLinks"});
  // The label counts only when it is the channel's sole primary link; with two or more the newer
  // "links" list decides.
  if (primary && primary->is_array() && primary->get_array().size() == 1) {
    generated = is_auto_generated_label(extract_text(chain(primary->get_array().front(), {"title"})));
  }
  if (!generated) {
    generated = is_auto_generated_label(
        opt_text(about_metadata, {"links", 0, "channelExternalLinkViewModel", "title", "content"}));
  }
  // Replaces what parse_about_info assumed from the lack of "metadata", so a channel without it
  // can still end as not generated.
  about.auto_generated = generated;
}

// Collects the names of the tabs that have a title, then reads the about section from the selected
// tab. An answer without the browse element throws; one without a tab list leaves the names empty.
void read_tabs(AboutChannel& about, const value& answer) {
  const value& browse = Json::at(answer, {"contents", "twoColumnBrowseResultsRenderer"});
  const value* tabs = chain(browse, {"tabs"});
  if (!tabs) return;
  for (const value& tab : Json::as_array(*tabs)) {
    const std::optional<std::string> title = opt_text(tab, {"tabRenderer", "title"});
    if (!title) continue;
    std::string name;
    for (char c : *title) name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // "Videos" becomes "videos", while "Live" becomes "streams", the name used for that tab
    // throughout the record.
    about.tabs.push_back(name == "live" ? "streams" : name);
  }
  const boost::json::object& selected = extract_selected_tab(*tabs);
  const value* content = selected.if_contains("content");
  const value* sections = content ? chain(*content, {"sectionListRenderer", "contents"}) : nullptr;
  // The check also guards front() below, which must not be called on an empty array.
  if (!sections || Json::as_array(*sections).empty()) return;
  const value* about_metadata =
      chain(sections->get_array().front(), {"itemSectionRenderer", "contents", 0, "channelAboutFullMetadataRenderer"});
  if (about_metadata) read_about_section(about, *about_metadata);
}

// Sets the plain and the HTML form together, so that both are empty when there is no source.
void read_description(AboutChannel& about, const value* source) {
  about.description = source ? std::string(Json::as_string(*source)) : std::string();
  about.description_html.clear();
  if (about.description.empty()) return;
  about.description_html = parse_content(value(text_to_parsed_content(about.description)));
  if (about.description_html.empty() && !about.description.empty()) {
    // When the parsed form comes out empty, the escaped plain text stands in for it, so a
    // description that exists is still shown.
    about.description_html = html_escape(about.description);
  }
}

// Takes the subscriber count and the pronouns from the page header's metadata rows. Each is
// searched for on its own and the first match wins, so they may stand in different rows and in
// either order.
void read_counts(AboutChannel& about, const value& answer) {
  const value* rows = chain(answer, {"header", "pageHeaderRenderer", "content", "pageHeaderViewModel", "metadata",
                                     "contentMetadataViewModel", "metadataRows"});
  if (!rows) return;
  // Found, not non-zero: "0 subscribers" is a count, and a later row must not replace it.
  bool counted = false;
  for (const value& row : Json::as_array(*rows)) {
    const value* parts = chain(row, {"metadataParts"});
    if (!parts) continue;
    for (const value& part : Json::as_array(*parts)) {
      if (counted) break;
      const std::optional<std::string> content = opt_text(part, {"text", "content"});
      if (!content || content->find("subscribers") == std::string::npos) continue;
      const std::int64_t count = short_text_to_number(*content);
      if (count > std::numeric_limits<std::int32_t>::max()) {
        // An oversized count is noted and the field keeps its 0. It still counts as found, so the
        // search ends here.
        note_unreadable("subscriber count", *content);
      } else {
        about.subscriber_count = static_cast<std::int32_t>(count);
      }
      counted = true;
    }
    for (const value& part : Json::as_array(*parts)) {
      if (about.pronouns) break;
      const std::optional<std::string> tooltip = opt_text(part, {"tooltip"});
      if (!tooltip || tooltip->find("Pronouns") == std::string::npos) continue;
      about.pronouns = text_at(part, {"text", "content"});
    }
    if (counted && about.pronouns) break;
  }
}

}  // namespace

// The two checks come before the readers because an alert or a redirect may come without the
// elements these require; they would then throw a missing member and hide the real reason.
AboutChannel parse_about_info(const value& answer, std::string_view ucid) {
  const boost::json::object& answer_object = Json::as_object(answer);
  raise_alert(answer);
  raise_redirect(answer);

  AboutChannel about;
  about.ucid = std::string(ucid);
  // A first assumption only: read_age_gated and read_about_section overwrite it when they run.
  about.auto_generated = !answer_object.contains("metadata");

  // Stays null for a gated channel, which gives it an empty description.
  const value* description = nullptr;
  if (const value* gate = age_gate(answer)) {
    read_age_gated(about, answer, *gate);
  } else {
    description =
        answer_object.contains("metadata") ? read_with_metadata(about, answer) : read_without_metadata(about, answer);
    // A carousel channel's answer has no microformat ("microformat": null): not marked safe.
    const bool carousel = chain(answer, {"header", "carouselHeaderRenderer"}) != nullptr;
    const value* family_safe = chain(answer, {"microformat", "microformatDataRenderer", "familySafe"});
    about.is_family_friendly =
        carousel && !family_safe
            ? false
            : Json::as_bool(Json::at(answer, {"microformat", "microformatDataRenderer", "familySafe"}));
    read_tabs(about, answer);
    about.is_age_gated = false;
  }
  // This and the two calls below serve gated channels as well; what they look for is optional, so
  // a gated answer without it does not fail.
  about.allowed_regions = texts_of(chain(answer, {"microformat", "microformatDataRenderer", "availableCountries"}));
  read_description(about, description);
  read_counts(about, answer);
  return about;
}

Core::Task<AboutChannel> get_about_info(YtBackend::YoutubeConnectionPool& platform, std::string ucid) {
  // The id is copied into the call because the parse below needs it again.
  boost::json::object answer = co_await YoutubeAPI::browse(platform, ucid, std::string());
  // Read on the blocking pool, as the channel's tabs are (extract_items_off_loop): the job owns
  // the answer and frees it there, and the record it makes comes back to the loop.
  auto read = [answer = std::move(answer), &ucid]() mutable {
    // The object is moved, not copied, into the value parse_about_info takes; the lambda is
    // mutable to allow this.
    const value document(std::move(answer));
    return parse_about_info(document, ucid);
  };
  AboutChannel about = co_await Core::run_blocking(std::move(read));
  co_return about;
}

}  // namespace Pavona
