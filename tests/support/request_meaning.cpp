/*
 * Reduces a request to a RequestMeaning by decoding its tokens and params down to protobuf fields,
 * so that requests can be compared by key instead of by text. read picks a reader by method and
 * path, and the reader fills in the parts it can name. A token that fits none of the expected
 * shapes becomes the page itself, in canonical text. Helpers give up by throwing Unreadable, which
 * request_meaning turns into nullopt. WireField holds views, so one Reading per request owns the
 * decoded bytes until the meaning is complete.
 */
#include "tests/support/request_meaning.hpp"

#include "lib/percent/percent.hpp"
#include "lib/quillon/any.hpp"
#include "lib/quillon/base64.hpp"
#include "lib/quillon/error.hpp"
#include "lib/quillon/fields.hpp"
#include "server/base/web/query_params.hpp"
#include "tests/support/platform_request.hpp"

#include <boost/json/value.hpp>

#include <algorithm>
#include <array>
#include <deque>
#include <vector>

namespace TestSupport {
namespace {

using Quillon::WireField;
using Fields = std::vector<WireField>;

constexpr std::string_view kBrowse = "/youtubei/v1/browse";
constexpr std::string_view kNext = "/youtubei/v1/next";
constexpr std::string_view kSearch = "/youtubei/v1/search";

// The browse part of a continuation token, and the parts of it.
constexpr std::uint32_t kBrowseToken = 80226972;
constexpr std::uint32_t kBrowseId = 2;
constexpr std::uint32_t kBrowseParams = 3;
constexpr std::uint32_t kBrowsePlaylist = 35;
// In browse params: the tab's name, a channel tab's selection, a playlist's page index, its
// offset ("PT:" and a message whose field 1 is the offset) and a marker of its own.
constexpr std::uint32_t kTabName = 2;
constexpr std::uint32_t kTabSelection = 110;
constexpr std::uint32_t kPageIndex = 1;
constexpr std::uint32_t kPlaylistOffset = 15;
constexpr std::uint32_t kPlaylistMarker = 104;

// The selections a channel token names its tab by (field 3 of the tab selection).
struct Selector {
  std::uint32_t field;
  std::string_view tab;
};
constexpr std::array<Selector, 3> kSelectors = {{{15, "videos"}, {10, "shorts"}, {14, "streams"}}};

// The message of a video's comments: the video (2.2), the kind 6 (3), and the page (6): its
// cursor (6.1, "" or absent on a first page), a reply thread (6.3) and the order (6.4.6).
constexpr std::int64_t kCommentsKind = 6;

// A request whose words cannot be read as any question.
struct Unreadable {};

// Owns the bytes of decoded tokens, which the fields read from them point into.
class Reading {
 public:
  std::string_view keep(std::string bytes) { return kept_.emplace_back(std::move(bytes)); }

 private:
  // A deque leaves its elements in place when it grows at the end, so views handed out earlier
  // stay valid. A vector would move its strings, and short ones carry their bytes inside the
  // string object.
  std::deque<std::string> kept_;
};

// Looks at the characters only, not at whether the text decodes. A raw message that starts with
// field 2 as bytes begins with 0x12, which is outside the set, so message_in reads it as it
// stands.
bool is_token_text(std::string_view text) {
  if (text.empty()) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '+' || c == '/' || c == '=' || c == '%';
  });
}

// The protobuf bytes of token text: percent-encoded up to twice, Base64 of either alphabet
// ("+" is Base64 here, not a blank).
std::string token_bytes(std::string_view text) {
  // The bound is on the text as sent, percent signs included, and is checked before any decoding
  // work.
  if (text.size() > kMaxTokenSize) throw Unreadable{};
  std::string plain(text);
  // Two rounds undo double encoding: "%253D" becomes "%3D", then "=". Text without a percent sign
  // skips the loop.
  for (int round = 0; round < 2 && plain.find('%') != std::string::npos; ++round) plain = Percent::decode(plain);
  try {
    return Quillon::base64_decode(plain);
  } catch (const Quillon::Error&) {
    throw Unreadable{};
  }
}

Fields fields_of(std::string_view message) {
  try {
    return Quillon::read_fields(message);
  } catch (const Quillon::Error&) {
    throw Unreadable{};
  }
}

// Gives the first field with both this number and this wire type; the right number with another
// type counts as absent. The pointer leads into `fields`, which has to outlive it.
const WireField* find(const Fields& fields, std::uint32_t number, unsigned wire_type) {
  for (const WireField& field : fields) {
    if (field.number == number && field.wire_type == wire_type) return &field;
  }
  return nullptr;
}

// Compares numbers only, not wire types. Callers use it to notice a field they have no reading for
// and then fall back to the whole token, rather than ignore something that may change the page.
bool has_others(const Fields& fields, std::initializer_list<std::uint32_t> known) {
  return std::any_of(fields.begin(), fields.end(), [&](const WireField& field) {
    return std::find(known.begin(), known.end(), field.number) == known.end();
  });
}

// The message a field holds: the message itself, or token text of one.
Fields message_in(Reading& reading, std::string_view bytes) {
  // The decoded string is a temporary, so it goes into `reading` before fields are read from it.
  if (is_token_text(bytes)) return fields_of(reading.keep(token_bytes(bytes)));
  return fields_of(bytes);
}

bool is_uuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    const char c = text[i];
    // One test for two mistakes: a dash in another place, and another character where a dash
    // belongs.
    if (dash != (c == '-')) return false;
    if (!dash && !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// Bytes from 0x80 up fail whether char is signed (they are negative) or unsigned (they are above
// 0x7e). Empty input counts as printable.
bool is_printable(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

// Whether a tab selection carries a cursor: any text but the client's ids, or bytes that are
// no message. The selection of a first page holds ids, numbers and messages of those only.
bool has_cursor(const Fields& selection, int depth) {
  // The outermost call passes 0, so depths 0 to 8 are read and depth 9 makes the request
  // unreadable.
  if (depth > kMaxTokenDepth) throw Unreadable{};
  for (const WireField& field : selection) {
    if (field.wire_type != 2 || field.bytes.empty() || is_uuid(field.bytes)) continue;
    // Tested before parsing, because text can happen to be a well-formed message: "(A" is the
    // bytes 0x28 0x41, which also read as field 5 with the varint 65.
    if (is_printable(field.bytes)) return true;
    Fields inner;
    try {
      inner = Quillon::read_fields(field.bytes);
    } catch (const Quillon::Error&) {
      return true;
    }
    if (has_cursor(inner, depth + 1)) return true;
  }
  return false;
}

// A token's fields in a canonical text: fields in number order (repeated ones in their own
// order), nested messages and tokens in tokens read the same way.
void canonical(const Quillon::Any& value, std::string& out) {
  if (value.is_map()) {
    struct Entry {
      long number;
      std::string_view type;
      const Quillon::Any* value;
    };
    std::vector<Entry> entries;
    for (const auto& [key, member] : value.as_map()) {
      const std::string_view name = key;
      // The number is what stands before a key's first colon, the type what follows its last;
      // anything between them is dropped. A key "3:1:x" gives 3 and "x".
      entries.push_back(
          {std::stol(std::string(name.substr(0, name.find(':')))), name.substr(name.rfind(':') + 1), &member});
    }
    // Sorts by the parsed number, since keys compared as text would put 10 before 2.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.number < b.number; });
    out += '{';
    for (const Entry& entry : entries) {
      // A message whose only field is number 1, of type x and value 5, comes out as "{1:x=5;}".
      out += std::to_string(entry.number) + ':' + std::string(entry.type) + '=';
      canonical(*entry.value, out);
      out += ';';
    }
    out += '}';
  } else if (value.is_int64()) {
    out += std::to_string(value.as_int64());
  } else if (value.is_double()) {
    out += std::to_string(value.as_double());
  } else if (value.is_string()) {
    // The size in front keeps text that holds ';' or '}' from passing for structure: "a;" is
    // written as 2"a;. Bytes get a 'b' in place of the quote, so they differ from text of the same
    // content.
    out += std::to_string(value.as_string().size()) + '"' + value.as_string();
  } else {
    out += std::to_string(value.as_bytes().size()) + 'b';
    out.append(value.as_bytes().begin(), value.as_bytes().end());
  }
}

std::string canonical_message(std::string_view bytes) {
  std::string out;
  try {
    canonical(Quillon::Any::from_io(bytes, true), out);
  } catch (const Quillon::Error&) {
    throw Unreadable{};
  }
  return out;
}

// The prefix keeps these pages apart from "offset N" and from the interim mark "cursor".
std::string canonical_token(std::string_view bytes) { return "token " + canonical_message(bytes); }

// The tab a browse's params select, and the order of a channel tab's selection.
void read_tab(Reading& reading, const Fields& params, RequestMeaning& meaning) {
  // The tab's name goes first. When it is there, the selection below adds only the order and the
  // cursor mark, and does not replace the tab.
  if (const WireField* name = find(params, kTabName, 2); name && is_printable(name->bytes)) {
    meaning.tab = std::string(name->bytes);
  }
  const WireField* selection = find(params, kTabSelection, 2);
  if (!selection) return;
  const Fields parts = message_in(reading, selection->bytes);
  const WireField* chosen = find(parts, 3, 2);
  if (!chosen) return;
  for (const WireField& tab : message_in(reading, chosen->bytes)) {
    if (tab.wire_type != 2) continue;
    if (meaning.tab.empty()) {
      // Field 15 gives "videos"; a number without an entry, say 7, stays "selection 7", so that
      // two unknown tabs still differ.
      meaning.tab = "selection " + std::to_string(tab.number);
      for (const Selector& selector : kSelectors) {
        if (selector.field == tab.number) meaning.tab = selector.tab;
      }
    }
    const Fields inside = message_in(reading, tab.bytes);
    // "cursor" is an interim mark: read_browse replaces it with the canonical token, or clears it
    // when the browse is by id.
    if (has_cursor(inside, 0)) meaning.page = "cursor";
    const auto varints =
        std::count_if(inside.begin(), inside.end(), [](const WireField& f) { return f.wire_type == 0; });
    // Only a lone varint is taken for the order. With none or several the order stays unset, and
    // same_question then accepts any order.
    if (varints == 1) {
      meaning.order = static_cast<std::int64_t>(
          std::find_if(inside.begin(), inside.end(), [](const WireField& f) { return f.wire_type == 0; })->value);
    }
    // Only the first length-delimited field is read as the chosen tab; later ones are ignored.
    return;
  }
}

// The page a browse continuation's params name: "" for a first page, "offset N" into a
// playlist, "cursor" for anything only the token names.
void read_browse_page(Reading& reading, const Fields& params, RequestMeaning& meaning) {
  // The playlist marker is among the known numbers so that its presence does not force a cursor;
  // its value is not read.
  if (has_others(params, {kPageIndex, kTabName, kPlaylistOffset, kPlaylistMarker, kTabSelection})) {
    meaning.page = "cursor";
    return;
  }
  if (const WireField* offset = find(params, kPlaylistOffset, 2)) {
    if (!offset->bytes.starts_with("PT:")) {
      meaning.page = "cursor";
      return;
    }
    const Fields position = fields_of(reading.keep(token_bytes(offset->bytes.substr(3))));
    const WireField* at = find(position, 1, 0);
    // An offset of 100 gives "offset 100". A zero or missing one leaves the page "", the same as a
    // first page asked by id.
    if (at && at->value > 0) meaning.page = "offset " + std::to_string(at->value);
    return;
  }
  // Reached only without an offset. An index above 0 is not the first page, yet it names no
  // offset, so the token has to stand for the page.
  if (const WireField* index = find(params, kPageIndex, 0); index && index->value > 0) meaning.page = "cursor";
}

void read_browse(Reading& reading, const PlatformRequest& request, RequestMeaning& meaning) {
  if (request.body_has("continuation")) {
    const std::string_view token = reading.keep(token_bytes(request.body_text("continuation")));
    const Fields top = fields_of(token);
    const WireField* browse = find(top, kBrowseToken, 2);
    // A token with other fields beside the browse part may ask for more than the parts read below,
    // so the whole of it becomes the page and the subject stays empty.
    if (!browse || has_others(top, {kBrowseToken})) {
      meaning.page = canonical_token(token);
      return;
    }
    const Fields parts = fields_of(browse->bytes);
    const WireField* id = find(parts, kBrowseId, 2);
    // The playlist part is allowed here but not read: the subject comes from the browse id alone.
    if (!id || has_others(parts, {kBrowseId, kBrowseParams, kBrowsePlaylist})) {
      meaning.page = canonical_token(token);
      return;
    }
    meaning.subject = std::string(id->bytes);
    if (const WireField* params = find(parts, kBrowseParams, 2)) {
      const Fields fields = message_in(reading, params->bytes);
      read_tab(reading, fields, meaning);
      // read_tab may have found a cursor already, and that must not be overwritten by an offset.
      if (meaning.page.empty()) read_browse_page(reading, fields, meaning);
    }
    // The bare word would make all later pages of one tab equal, so the token's own content takes
    // its place.
    if (meaning.page == "cursor") meaning.page = canonical_token(token);
    return;
  }
  if (!request.body_has("browseId")) throw Unreadable{};
  meaning.subject = request.body_text("browseId");
  const std::string params = request.body_text("params");
  // A browse by id asks for a first page whatever else its params hold.
  if (!params.empty()) read_tab(reading, fields_of(reading.keep(token_bytes(params))), meaning);
  meaning.page.clear();
}

void read_next(Reading& reading, const PlatformRequest& request, RequestMeaning& meaning) {
  if (!request.body_has("continuation")) {
    // A playlist asked alone leaves the video to the platform.
    if (!request.body_has("videoId") && !request.body_has("playlistId")) throw Unreadable{};
    meaning.subject = request.body_text("videoId");
    meaning.list = request.body_text("playlistId");
    const std::string params = request.body_text("params");
    // Kept apart from the key, so two requests that differ only here still ask the same question.
    if (!params.empty()) meaning.params = canonical_message(reading.keep(token_bytes(params)));
    return;
  }
  const std::string_view token = reading.keep(token_bytes(request.body_text("continuation")));
  const Fields top = fields_of(token);
  const WireField* video = find(top, 2, 2);
  const WireField* kind = find(top, 3, 0);
  const WireField* page = find(top, 6, 2);
  const Fields video_fields = video ? fields_of(video->bytes) : Fields{};
  // Without a video message video_fields is empty and find gives null, so the test below covers
  // both a missing message and a missing id.
  const WireField* id = find(video_fields, 2, 2);
  if (!id || !kind || kind->value != kCommentsKind || !page) {
    meaning.page = canonical_token(token);
    return;
  }
  meaning.subject = std::string(id->bytes);
  meaning.tab = "comments";
  const Fields parts = fields_of(page->bytes);
  const WireField* cursor = find(parts, 1, 2);
  // A filled cursor or a reply thread is a page that only the token names. The subject and the tab
  // stay set, but the order is not read: the canonical token holds it already.
  if ((cursor && !cursor->bytes.empty()) || find(parts, 3, 2)) {
    meaning.page = canonical_token(token);
    return;
  }
  if (const WireField* order = find(parts, 4, 2)) {
    const Fields order_fields = fields_of(order->bytes);
    if (const WireField* sort = find(order_fields, 6, 0)) meaning.order = static_cast<std::int64_t>(sort->value);
  }
}

// A search's filter (its order, field 1, 0 when absent, and its narrowing message, field 2)
// and its offset (field 9).
void read_search_params(Reading& reading, std::string_view bytes, RequestMeaning& meaning) {
  const Fields params = message_in(reading, bytes);
  const WireField* order = find(params, 1, 0);
  const WireField* narrowing = find(params, 2, 2);
  // An absent order and an order of 0 give the same text, and an absent narrowing is written like
  // a message without fields. Params that set neither therefore match the default in read_search.
  meaning.filter = "order " + std::to_string(order ? order->value : 0) + " " +
                   (narrowing ? canonical_message(narrowing->bytes) : std::string("{}"));
  if (const WireField* offset = find(params, 9, 0); offset && offset->value > 0) {
    meaning.page = "offset " + std::to_string(offset->value);
  }
}

void read_search(Reading& reading, const PlatformRequest& request, RequestMeaning& meaning) {
  // Set before anything is read, so that a search without params has the same filter as one whose
  // params name no order and no narrowing.
  meaning.filter = "order 0 {}";
  if (request.body_has("continuation")) {
    const std::string_view token = reading.keep(token_bytes(request.body_text("continuation")));
    const Fields top = fields_of(token);
    const WireField* search = find(top, 2, 2);
    const Fields parts = search ? fields_of(search->bytes) : Fields{};
    const WireField* query = find(parts, 2, 2);
    // Without a query there is no text to compare, so the token itself becomes the page.
    if (!query) {
      meaning.page = canonical_token(token);
      return;
    }
    meaning.subject = std::string(query->bytes);
    if (const WireField* params = find(parts, 3, 2)) read_search_params(reading, params->bytes, meaning);
    return;
  }
  if (!request.body_has("query")) throw Unreadable{};
  meaning.subject = request.body_text("query");
  const std::string params = request.body_text("params");
  // Handed over undecoded: read_search_params decodes token text itself, as it also does for
  // params inside a continuation.
  if (!params.empty()) read_search_params(reading, reading.keep(params), meaning);
}

std::string player_video(const PlatformRequest& request) {
  if (request.body_has("videoId")) return request.body_text("videoId");
  if (request.body_has("playerRequest")) {
    // Wraps the nested object in a request of its own, so that the same accessor reads its
    // videoId.
    return PlatformRequest{request.method, request.url, request.body.at("playerRequest")}.body_text("videoId");
  }
  throw Unreadable{};
}

RequestMeaning read(std::string_view method, std::string_view url, const boost::json::value& body) {
  const PlatformRequest request{std::string(method), std::string(url), body};
  RequestMeaning meaning;
  meaning.endpoint = request.path();
  meaning.by_token = request.body_has("continuation");
  // Lives until the meaning is returned. The meaning copies what it keeps into strings, so nothing
  // in it points here afterwards.
  Reading reading;
  if (method == "GET" && meaning.endpoint == "/watch") {
    const Pavona::Web::QueryParams query = Pavona::Web::QueryParams::parse(request.query());
    const std::optional<std::string_view> video = query.get("v");
    if (!video) throw Unreadable{};
    // Moves the watch page to the endpoint of `next`, so both forms get the same key; `html` alone
    // records the difference.
    meaning.endpoint = kNext;
    meaning.subject = std::string(*video);
    meaning.list = std::string(query.get("list").value_or(""));
    meaning.html = true;
  } else if (method != "POST") {  // NOLINT(bugprone-branch-clone): as unreadable as an unknown endpoint
    throw Unreadable{};
  } else if (meaning.endpoint == kBrowse) {
    read_browse(reading, request, meaning);
  } else if (meaning.endpoint == kNext) {
    read_next(reading, request, meaning);
  } else if (meaning.endpoint == kSearch) {
    read_search(reading, request, meaning);
  } else if (meaning.endpoint == "/youtubei/v1/navigation/resolve_url") {
    if (!request.body_has("url")) throw Unreadable{};
    meaning.subject = request.body_text("url");
  } else if (meaning.endpoint == "/youtubei/v1/player" || meaning.endpoint == "/youtubei/v1/reel/reel_item_watch") {
    meaning.subject = player_video(request);
  } else {
    throw Unreadable{};
  }
  return meaning;
}

}  // namespace

// Each part follows its size, so neighbours cannot run together: "ab" and "c" give "2:ab1:c",
// while "a" and "bc" give "1:a2:bc".
std::string RequestMeaning::key() const {
  std::string out;
  for (const std::string* part : {&endpoint, &subject, &list, &tab, &filter, &page}) {
    out += std::to_string(part->size());
    out += ':';
    out += *part;
  }
  return out;
}

std::optional<RequestMeaning> request_meaning(std::string_view method, std::string_view url,
                                              const boost::json::value& body) {
  try {
    // Only Unreadable becomes "no meaning"; any other exception passes on to the caller.
    return read(method, url, body);
  } catch (const Unreadable&) {
    return std::nullopt;
  }
}

// Not transitive: a request without an order matches both order 1 and order 2, which do not match
// each other. Do not use it to group or sort requests.
bool same_question(const RequestMeaning& recorded, const RequestMeaning& asked) {
  if (recorded.key() != asked.key()) return false;
  return !recorded.order || !asked.order || *recorded.order == *asked.order;
}

bool same_continuation(std::string_view endpoint, const std::string& a, const std::string& b) {
  // Settles equal texts before any reading, which is the one way that two unreadable texts can
  // match.
  if (a == b) return true;
  const std::string url(endpoint);
  const std::optional<RequestMeaning> first = request_meaning("POST", url, boost::json::object{{"continuation", a}});
  const std::optional<RequestMeaning> second = request_meaning("POST", url, boost::json::object{{"continuation", b}});
  return first && second && same_question(*first, *second);
}

}  // namespace TestSupport
