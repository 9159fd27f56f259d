// Runs the extraction over every list answer of the recorded platform exchanges (the
// project's copy, or the folder named by PLATFORM_FIXTURES) and checks what a page would
// rely on. No case is named here: which answers are lists follows from their requests.
#include "server/platform/extractors/extract_items.hpp"

#include "lib/json/error.hpp"
#include "lib/json/parse.hpp"
#include "server/base/text/json_reads.hpp"
#include "server/platform/extractors/initial_data.hpp"
#include "server/platform/extractors/parse_item.hpp"
#include "tests/support/platform_fixtures.hpp"
#include "tests/support/request_meaning.hpp"

#include <gtest/gtest.h>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <algorithm>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using boost::json::value;
using Pavona::ListingItem;
using TestSupport::PlatformExchange;
namespace Reads = Pavona::Reads;

enum class ListKind {
  kNone,
  // A list read by extract_items: search pages and their continuations, browse answers
  // (channel tabs, playlists, trending) and their continuations, search result pages.
  kExtracted,
  // The related videos of a watch page's next-page answer, read entry by entry.
  kRelated,
};

ListKind list_kind(const PlatformExchange& exchange) {
  const TestSupport::PlatformRequest& request = exchange.request;
  if (exchange.response.status != 200) return ListKind::kNone;
  std::string path = request.path();
  if (path == "/youtubei/v1/search") return ListKind::kExtracted;
  // A browse narrowed by $fields carries only headers and metadata, no list.
  if (path == "/youtubei/v1/browse") {
    return request.query().find("$fields") == std::string::npos ? ListKind::kExtracted : ListKind::kNone;
  }
  // A continuation of the next-page answer pages through comments, which are no listing.
  if (path == "/youtubei/v1/next") {
    return request.body.is_object() && request.body.as_object().contains("continuation") ? ListKind::kNone
                                                                                         : ListKind::kRelated;
  }
  if (request.method == "GET" && path == "/results") return ListKind::kExtracted;
  return ListKind::kNone;
}

boost::json::object answer_of(const PlatformExchange& exchange) {
  if (exchange.request.method == "GET") {
    return Pavona::Helpers::extract_initial_data(exchange.response.body);
  }
  return Json::parse_object(exchange.response.body);
}

// The channel whose list an answer is: callers of a channel's tabs pass it as fallback.
std::optional<Pavona::AuthorFallback> channel_of(const boost::json::object& answer) {
  const value* channel = answer.if_contains("metadata");
  if (!channel || !channel->is_object()) return std::nullopt;
  auto name = Reads::opt_text(*channel, {"channelMetadataRenderer", "title"});
  auto id = Reads::opt_text(*channel, {"channelMetadataRenderer", "externalId"});
  if (!name || !id) return std::nullopt;
  return Pavona::AuthorFallback{std::string(*name), std::string(*id)};
}

// The renderer an entry holds, wrappers opened.
const value& unwrapped(const value& entry) {
  if (const value* content = Reads::opt(entry, {"richItemRenderer", "content"})) return *content;
  if (const value* first = Reads::opt(entry, {"itemSectionRenderer", "contents", 0})) return *first;
  return entry;
}

std::string renderer_name(const value& entry) {
  const value& inner = unwrapped(entry);
  if (!inner.is_object() || inner.as_object().empty()) return "?";
  return std::string(inner.as_object().begin()->key());
}

bool has_digit(std::optional<std::string_view> text) {
  return text && text->find_first_of("0123456789") != std::string_view::npos;
}

// Whether the renderer itself names the video's channel, its length, a count of views (or of
// watchers) and a stream on air.
struct Named {
  bool author = false;
  bool length = false;
  bool views = false;
  bool live = false;
};

// The text of a simpleText or of its runs joined, as the recording wrote it.
std::optional<std::string> written_text(const value* text) {
  if (!text) return std::nullopt;
  if (auto simple = Reads::opt_text(*text, {"simpleText"})) return std::string(*simple);
  const boost::json::array* runs = Reads::opt_list(*text, {"runs"});
  if (!runs) return std::nullopt;
  std::string joined;
  for (const value& run : *runs) joined += Reads::opt_text(run, {"text"}).value_or("");
  return joined;
}

bool has_live_overlay(const value& r) {
  const boost::json::array* overlays = Reads::opt_list(r, {"thumbnailOverlays"});
  if (!overlays) return false;
  for (const value& overlay : *overlays) {
    if (Reads::opt_text(overlay, {"thumbnailOverlayTimeStatusRenderer", "style"}) == "LIVE") return true;
  }
  return false;
}

Named named_by(const value& entry) {
  const value& inner = unwrapped(entry);
  Named named;
  for (std::string_view key : {"videoRenderer", "gridVideoRenderer"}) {
    const value* r = Reads::opt(inner, {key});
    if (!r) continue;
    named.author = Reads::opt(*r, {"ownerText", "runs", 0}) || Reads::opt(*r, {"shortBylineText", "runs", 0});
    named.length = has_digit(Reads::opt_text(*r, {"lengthText", "simpleText"}));
    std::optional<std::string> views = written_text(Reads::opt(*r, {"viewCountText"}));
    named.views = views && has_digit(std::string_view(*views));
    named.live = has_live_overlay(*r);
  }
  if (const value* r = Reads::opt(inner, {"lockupViewModel"})) {
    named.length = has_digit(Reads::opt_text(
                       *r, {"contentImage", "thumbnailViewModel", "overlays", 0, "thumbnailBottomOverlayViewModel",
                            "badges", 0, "thumbnailBadgeViewModel", "text"})) ||
                   has_digit(Reads::opt_text(
                       *r, {"contentImage", "thumbnailViewModel", "overlays", 0, "thumbnailOverlayBadgeViewModel",
                            "thumbnailBadges", 0, "thumbnailBadgeViewModel", "text"}));
  }
  return named;
}

// Whether a member named "videoId" stands anywhere in the answer.
bool names_a_video(const value& v);

bool names_a_video(const boost::json::object& object) {
  for (const auto& member : object) {
    if (member.key() == "videoId" || names_a_video(member.value())) return true;
  }
  return false;
}

bool names_a_video(const value& v) {
  if (v.is_object()) return names_a_video(v.get_object());
  if (!v.is_array()) return false;
  for (const value& element : v.get_array()) {
    if (names_a_video(element)) return true;
  }
  return false;
}

bool is_video_id(std::string_view id) {
  if (id.size() != 11) return false;
  for (char c : id) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
  }
  return true;
}

struct Report {
  int lists = 0;
  int items = 0;
  int naming_videos = 0;              // list answers whose recorded text has a "videoId" member
  std::vector<std::string> skipped;   // answers and checks skipped by rule
  std::map<std::string, int> unread;  // renderer -> entries no parser reads
};

// Checks one listing item; `named` tells what the entry's renderer names.
void check_item(const ListingItem& item, const Named& named, const std::optional<Pavona::AuthorFallback>& fallback,
                const std::string& where) {
  if (const auto* problem = std::get_if<Pavona::ProblematicTimelineItem>(&item)) {
    ADD_FAILURE() << where << ": placeholder: " << problem->message();
  } else if (const auto* video = std::get_if<Pavona::SearchVideo>(&item)) {
    EXPECT_TRUE(is_video_id(video->id)) << where << ": id \"" << video->id << "\"";
    EXPECT_FALSE(video->title.empty()) << where << ": " << video->id << " has no title";
    if (named.author || fallback) {
      EXPECT_FALSE(video->author.empty()) << where << ": " << video->id << " has no author";
    }
    if (named.length) {
      EXPECT_GT(video->length_seconds, 0) << where << ": " << video->id;
    }
    if (named.views) {
      EXPECT_GT(video->views, 0) << where << ": " << video->id << " has a count but no views";
    }
    if (named.live) {
      EXPECT_TRUE(Pavona::has_badges(video->badges, Pavona::VideoBadges::LiveNow)) << where << ": " << video->id;
    }
  } else if (const auto* category = std::get_if<std::shared_ptr<Pavona::Category>>(&item)) {
    for (const ListingItem& inner : (*category)->contents) check_item(inner, {}, fallback, where);
  }
}

// Checks what parse_item made of one raw entry.
void check_entry(const value& entry, const Pavona::ParseResult& parsed,
                 const std::optional<Pavona::AuthorFallback>& fallback, const std::string& where, Report& report) {
  if (std::holds_alternative<std::monostate>(parsed)) {
    ++report.unread[renderer_name(entry)];
    return;
  }
  const auto* item = std::get_if<ListingItem>(&parsed);
  if (!item) return;
  check_item(*item, named_by(entry), fallback, where + " " + renderer_name(entry));
}

// The answer's selected browse tab has no content: the platform's playlist continuations
// come that way and carry their entries in onResponseReceivedActions, which the container
// rule passes over for `contents`.
bool selected_tab_lacks_content(const boost::json::object& answer) {
  const value* tabs = Reads::opt(answer, {"contents", "twoColumnBrowseResultsRenderer", "tabs"});
  if (!tabs || !tabs->is_array()) return false;
  for (const value& tab : tabs->as_array()) {
    const value* selected = Reads::opt(tab, {"tabRenderer", "selected"});
    if (selected && selected->is_bool() && selected->as_bool()) {
      return !Reads::opt(tab, {"tabRenderer", "content"});
    }
  }
  return false;
}

// Every continuation token the answer holds, in document order: the list's own and those of
// its shelves, menus and panels.
void tokens_in(const value& v, std::vector<std::string>& tokens) {
  if (v.is_array()) {
    for (const value& element : v.get_array()) tokens_in(element, tokens);
    return;
  }
  if (!v.is_object()) return;
  for (const auto& member : v.get_object()) {
    if (member.key() == "continuationCommand" || member.key() == "nextContinuationData") {
      const char* name = member.key() == "continuationCommand" ? "token" : "continuation";
      if (auto token = Reads::opt_text(member.value(), {name})) tokens.emplace_back(*token);
    }
    tokens_in(member.value(), tokens);
  }
}

// What the next exchange of the case asks to continue, when it continues this list.
std::optional<std::string> next_token(const std::vector<PlatformExchange>& exchanges, std::size_t i) {
  if (i + 1 >= exchanges.size()) return std::nullopt;
  const PlatformExchange& next = exchanges[i + 1];
  if (next.request.path() != exchanges[i].request.path()) return std::nullopt;
  if (!next.request.body.is_object() || !next.request.body.as_object().contains("continuation")) {
    return std::nullopt;
  }
  return next.request.body_text("continuation");
}

void check_extracted(const std::vector<PlatformExchange>& exchanges, std::size_t i, Report& report) {
  const PlatformExchange& exchange = exchanges[i];
  std::string where = exchange.case_name + "/" + exchange.file_name;
  boost::json::object answer = answer_of(exchange);
  std::optional<Pavona::AuthorFallback> fallback = channel_of(answer);

  Pavona::ExtractedItems extracted;
  try {
    extracted = fallback ? Pavona::extract_items(answer, fallback->name, fallback->id) : Pavona::extract_items(answer);
  } catch (const Json::MissingMember& e) {
    if (!selected_tab_lacks_content(answer)) throw;
    report.skipped.push_back(where + ": selected tab without content (" + e.what() + ")");
    return;
  }

  // Pair every raw entry with its parse to see what the renderer names.
  std::size_t paired = 0;
  Pavona::extract_items(answer, [&](const value& entry) {
    Pavona::ParseResult parsed = fallback ? Pavona::parse_item(entry, *fallback) : Pavona::parse_item(entry);
    if (std::holds_alternative<ListingItem>(parsed)) ++paired;
    check_entry(entry, parsed, fallback, where, report);
  });
  EXPECT_EQ(paired, extracted.items.size()) << where;
  ++report.lists;
  if (names_a_video(answer)) ++report.naming_videos;
  report.items += static_cast<int>(extracted.items.size());

  if (std::optional<std::string> wanted = next_token(exchanges, i)) {
    // The next exchange continues this answer only when its token is one the answer holds
    // (however the recording client wrote it): it may continue a shelf, or another answer.
    const std::string endpoint = exchanges[i + 1].request.path();
    std::vector<std::string> held;
    tokens_in(answer, held);
    const bool continues_this = std::any_of(held.begin(), held.end(), [&](const std::string& token) {
      return TestSupport::same_continuation(endpoint, token, *wanted);
    });
    if (!continues_this) {
      report.skipped.push_back(where + ": the next exchange continues a token this answer does not hold");
    } else {
      EXPECT_TRUE(extracted.continuation && TestSupport::same_continuation(endpoint, *extracted.continuation, *wanted))
          << where << ": the next request continues with " << extracted.continuation.value_or("no token");
    }
  }
}

void check_related(const PlatformExchange& exchange, Report& report) {
  std::string where = exchange.case_name + "/" + exchange.file_name;
  boost::json::object answer = answer_of(exchange);
  const boost::json::array* results = Reads::opt_list(
      answer, {"contents", "twoColumnWatchNextResults", "secondaryResults", "secondaryResults", "results"});
  if (!results) return;
  ++report.lists;
  if (names_a_video(*results)) ++report.naming_videos;
  bool token = false;
  for (const value& entry : *results) {
    Pavona::ParseResult parsed = Pavona::parse_item(entry);
    if (std::holds_alternative<ListingItem>(parsed)) ++report.items;
    check_entry(entry, parsed, std::nullopt, where, report);
    token = token || std::holds_alternative<Pavona::Continuation>(parsed);
  }
  EXPECT_TRUE(token) << where << ": the related videos continue";
}

TEST(RecordedLists, EveryListAnswerGivesCompleteItems) {
  TestSupport::PlatformFixtures fixtures;
  Report report;
  for (const std::string& name : fixtures.cases()) {
    std::vector<PlatformExchange> exchanges = fixtures.exchanges(name);
    for (std::size_t i = 0; i < exchanges.size(); ++i) {
      SCOPED_TRACE(exchanges[i].case_name + "/" + exchanges[i].file_name);
      try {
        switch (list_kind(exchanges[i])) {
          case ListKind::kExtracted: check_extracted(exchanges, i, report); break;
          case ListKind::kRelated: check_related(exchanges[i], report); break;
          case ListKind::kNone: break;
        }
      } catch (const std::exception& e) {
        ADD_FAILURE() << "escaped: " << e.what();
      }
    }
  }
  std::cout << "recorded lists: " << report.lists << " answers, " << report.items << " items\n";
  for (const std::string& line : report.skipped) std::cout << "  skipped by rule: " << line << "\n";
  for (const auto& [renderer, count] : report.unread) {
    std::cout << "  " << count << " entries no parser reads: " << renderer << "\n";
  }
  if (report.lists == 0) GTEST_SKIP() << "no list answers in " << fixtures.cases_folder();
  // Lists of other things (a promotion, an empty result) may give no item at all.
  if (report.naming_videos == 0) {
    GTEST_SKIP() << "no list answer in " << fixtures.cases_folder() << " names a video";
  }
  EXPECT_GT(report.items, 0);
}

}  // namespace
