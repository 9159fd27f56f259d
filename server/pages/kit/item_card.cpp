/*
 * Writes the entries of a listing as HTML cards, straight into the page's one buffer. The overload
 * for ListingItem visits the variant and passes the entry on to the overload for its type. The
 * video records are first reduced to a VideoCard that video_card writes, and both playlist kinds
 * go through playlist_card. Cards written with the same options share a CardMemo, which holds
 * scratch strings and texts already looked up. Some of its strings are filled by one helper and
 * read by a later one, so make_watch_link and playlist_link have to run before the parts that
 * write links.
 */
#include "server/pages/kit/item_card.hpp"

#include "lib/percent/percent.hpp"
#include "server/base/i18n/age_text.hpp"
#include "server/base/i18n/counted_text.hpp"
#include "server/base/i18n/text_key.hpp"
#include "server/base/text/html_escape.hpp"
#include "server/base/text/lengths.hpp"
#include "server/base/web/url.hpp"
#include "server/pages/kit/translated.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <type_traits>
#include <variant>

namespace Pavona::Frontend {

using Html::Markup;
// The card's fixed runs as string views: their lengths are known when compiling.
using namespace std::string_view_literals;

// State that outlives a single card: scratch strings whose capacity is reused, and cached texts.
// It hangs on the options through a shared pointer, so copies of the options that hold the same
// pointer also share the scratch strings, and cards using them must not be written at the same
// time.
struct CardMemo {
  // The language the cached texts were made in; memo_of compares it to decide whether the memo
  // still fits.
  std::string locale;
  // The page's own addresses of a video's platform link and switch-instance link, escaped once.
  std::string platform_watch;
  // Stays empty when the options name no instance switcher, and context_buttons takes that as the
  // sign to leave the link out.
  std::string switcher_watch;
  // The pieces of the card being written; each is cleared and filled again by every card.
  std::string id;      // a video's id, form-encoded
  // Refilled only when the video has a list. Otherwise it still holds an earlier card's, so read
  // it only after checking video.list.
  std::string list;    // its list's id, form-encoded
  // Holds plain ampersands, unlike link, because it is form-encoded as a whole before it is
  // written.
  std::string params;  // its endpoint parameters as they stand
  // The two uses differ in escaping: a watch link is ready for an attribute, a playlist link still
  // has a plain "&" and must be escaped when written.
  std::string link;    // a video's watch link (escaped) or a playlist card's link
  // Belongs to the watch link only; playlist_link changes link without setting it.
  std::size_t params_end = 0;
  std::string image;
  std::string channel;
  std::string action;
  std::string encoded_id;
  // Texts kept while the next card shows the same: a list's cards mostly share their age,
  // often their length.
  std::optional<AgeStep> shared_step;
  // Valid only together with shared_step, which names the age it was made for.
  Markup shared_line;
  // The length that length_text spells out; empty until the first card with a length, so that card
  // makes the text.
  std::optional<std::int32_t> length_seconds;
  std::string length_text;
  // The translations, looked up once for the list.
  std::optional<Markup> live, mark_watched, add_to_playlist, remove_from_playlist;
  // Each slot keeps the key and number format of its first use, so one slot must serve one such
  // pair only.
  std::optional<I18n::CountedText> views, videos, subscribers, channels;
};

namespace {

using Html::Attr;
using Html::Writer;

// Gives the memo of the list, making a new one on the first card or when the locale has changed. A
// new memo also drops the cached texts, so no text of the old language remains. References into
// the old memo end there unless another holder keeps it.
CardMemo& memo_of(const CardOptions& options) {
  if (!options.memo || options.memo->locale != options.locale) {
    options.memo = std::make_shared<CardMemo>();
    CardMemo& memo = *options.memo;
    memo.locale = options.locale;
    // The origin and the instance switcher are read only here. With an unchanged locale a later
    // change of either in the same options has no effect on the links.
    append_html_escaped(memo.platform_watch, options.platform_origin);
    memo.platform_watch.append("/watch"sv);
    if (!options.instance_switcher.empty()) {
      append_html_escaped(memo.switcher_watch, options.instance_switcher);
      memo.switcher_watch.append("/watch"sv);
    }
  }
  return *options.memo;
}

// The counted text of `key` for the list, looked up by its first card.
const I18n::CountedText& counted(std::optional<I18n::CountedText>& kept, const CardOptions& options, I18n::CountKey key,
                                 I18n::NumberFormatting format) {
  // Key and format count only on the first call for a slot; later calls get the kept text whatever
  // they pass.
  if (!kept) kept.emplace(options.locale, key, format);
  return *kept;
}

void append_number(std::string& out, std::int64_t value) {
  // The longest 64-bit value, "-9223372036854775808", takes 20 characters, so to_chars cannot run
  // out of room and its error code needs no look.
  char digits[24];
  out.append(digits, static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits));
}

const Markup& translation(std::optional<Markup>& kept, const CardOptions& options, I18n::Key key) {
  // As with the counted texts, the slot alone decides what comes back after the first call, so a
  // slot must not be shared between keys.
  if (!kept) kept = translated(options.locale, key);
  return *kept;
}

// The markup every card has the same is written as one run: a card is mostly such runs, and
// writing them tag by tag cost more than the card's own texts.
void open_card(Writer& out) { out.raw(R"(<div class="pure-u-1 pure-u-md-1-4"><div class="h-box">)"); }

void close_card(Writer& out) { out.raw("</div></div>"); }

void channel_name(std::string& out, std::string_view author, bool verified) {
  out.append(R"(<p class="channel-name" dir="auto">)"sv);
  append_html_escaped(out, author);
  if (verified) out.append(R"(&nbsp;<i class="icon ion ion-md-checkmark-circle"></i>)"sv);
  out.append("</p>"sv);
}

// The channel name, linked to the channel when its id is known.
void author_block(std::string& out, std::string_view author, std::string_view ucid, bool verified) {
  // Without an id there is nothing to link to, and the bare name is written instead of an anchor.
  if (ucid.empty()) return channel_name(out, author, verified);
  out.append(R"(<a href="/channel/)"sv);
  // Percent-encoding leaves only unreserved characters and "%" with hex digits, none of which HTML
  // escaping would change.
  Percent::append_encoded(out, ucid, Percent::kUnreserved);
  out.append(R"(">)"sv);
  channel_name(out, author, verified);
  out.append("</a>"sv);
}

// `target` with every "=s<digits>" (the avatar size of a platform image address) as "=s176",
// appended to `out`.
void append_avatar_176(std::string& out, std::string_view target) {
  // Traced on "/abc=s88-c": "/abc" is copied, "=s88" is replaced and "-c" is copied, giving
  // "/abc=s176-c". In "/a=small" no digit follows "=s", so the text stays as it is. The output is
  // not escaped here; the caller does that.
  for (std::size_t i = 0; i < target.size();) {
    if (target.compare(i, 2, "=s") == 0) {
      std::size_t end = i + 2;
      while (end < target.size() && std::isdigit(static_cast<unsigned char>(target[end]))) ++end;
      // At least one digit has to follow; otherwise the "=" is copied below and the scan moves on
      // by one character.
      if (end > i + 2) {
        out += "=s176";
        i = end;
        continue;
      }
    }
    out += target[i++];
  }
}

// "<p>" with the counted text of the list's `kept` kind and "</p>".
void count_paragraph(std::string& out, const CardOptions& options, std::optional<I18n::CountedText>& kept,
                     I18n::CountKey key, std::int64_t count) {
  out.append("<p>"sv);
  // The grouped format is fixed here, so a slot passed in must not also be used with the short
  // format that views take.
  counted(kept, options, key, I18n::NumberFormatting::LocalGrouped).append(out, count);
  out.append("</p>"sv);
}

// What the video card shows of one of the four video records.
struct VideoCard {
  // The four views borrow from the record, so a card must not outlive it. The overloads below make
  // the card and use it up within one call.
  std::string_view id;
  std::string_view title;
  std::string_view author;
  std::string_view ucid;
  std::int32_t length_seconds = 0;
  bool live = false;
  bool verified = false;
  // The list the watch link plays the video in, and the entry's place in it.
  std::optional<std::string_view> list;
  // Enters the watch link only; the links to the platform, audio mode and other instances leave it
  // out.
  std::optional<std::int64_t> index;
  // The date line: a premiere time (when the record has one), else the publishing time.
  const std::optional<Time>* premiere = nullptr;
  std::optional<Time> published;
  std::optional<std::int64_t> views;
  // Set only for an entry of a playlist. It is what allows the remove button, and it supplies the
  // index that button sends.
  const PlaylistVideo* playlist_entry = nullptr;
};

// A linear search for each card, so its cost grows with the watched list times the number of
// cards. With no watched list given, nothing counts as watched.
bool is_watched(const CardOptions& options, std::string_view id) {
  if (!options.watched) return false;
  return std::find(options.watched->begin(), options.watched->end(), id) != options.watched->end();
}

// Leaves the form open: the caller adds its button and closes both. The action is escaped on
// writing, so it must be passed with plain ampersands, or they would be escaped twice.
void card_form(Writer& out, const CardOptions& options, std::string_view action) {
  out.open("form", {{"data-onsubmit", "return_false"}, {"action", action}, {"method", "post"}});
  out.open("input", {{"type", "hidden"}, {"name", "csrf_token"}, {"value", options.csrf_token}});
}

void video_forms(Writer& out, const CardOptions& options, CardMemo& memo, const VideoCard& video) {
  // Nothing to offer, so return before encoding the id. The test must cover the same cases as the
  // branches below; a form added there without a term here would not show up on its own.
  if (!options.show_watched && !options.add_playlist_items && !(video.playlist_entry && options.remove_playlist_items))
    return;
  std::string& id = memo.encoded_id;
  id.clear();
  Percent::append_form_encoded(id, video.id);
  std::string& action = memo.action;
  if (options.show_watched) {
    // The id is form-encoded, but current_page is appended as it stands, so it has to come ready
    // for use as a query value.
    action.assign("/watch_ajax?action=mark_watched&id=").append(id).append("&referer="sv).append(options.current_page);
    card_form(out, options, action);
    const Markup& name = translation(memo.mark_watched, options, "mark_watched");
    out.open("button", {{"type", "submit"},
                        {"class", "pure-button pure-button-secondary low-profile"},
                        {"data-onclick", "mark_watched"},
                        {"data-id", video.id},
                        {"title", name},
                        {"aria-label", name}});
    // The empty Markup makes element write an opening and a closing tag with nothing between; open
    // alone would leave the icon element open.
    out.element("i",
                {{"data-mouse", "switch_classes"},
                 {"data-switch-classes", "ion-ios-eye-off,ion-ios-eye"},
                 {"class", "icon ion-ios-eye"}},
                Markup{});
    out.close("button").close("form");
  }
  // Adding comes before removing: when the options ask for both, a playlist entry gets only the
  // add button.
  if (options.add_playlist_items) {
    const std::string& plid = *options.add_playlist_items;
    action.assign("/playlist_ajax?action=add_video&video_id=").append(id).append("&playlist_id="sv);
    Percent::append_form_encoded(action, plid);
    action.append("&referer="sv).append(options.current_page);
    card_form(out, options, action);
    const Markup& name = translation(memo.add_to_playlist, options, "Add to playlist");
    out.open("button", {{"type", "submit"},
                        {"class", "pure-button pure-button-secondary low-profile"},
                        {"data-onclick", "add_playlist_item"},
                        {"data-id", video.id},
                        {"data-plid", plid},
                        {"title", name},
                        {"aria-label", name}});
    out.element("i", {{"class", "icon ion-md-add"}}, Markup{});
    out.close("button").close("form");
  } else if (video.playlist_entry && options.remove_playlist_items) {
    const std::string& plid = *options.remove_playlist_items;
    // Kept in a named string because it serves both the action and the "data-index" attribute,
    // which holds only a view of it.
    const std::string index = std::to_string(video.playlist_entry->index);
    action.assign("/playlist_ajax?action=remove_video&set_video_id=").append(index).append("&playlist_id="sv);
    Percent::append_form_encoded(action, plid);
    action.append("&referer="sv).append(options.current_page);
    card_form(out, options, action);
    const Markup& name = translation(memo.remove_from_playlist, options, "generic_button_delete");
    out.open("button", {{"type", "submit"},
                        {"class", "pure-button pure-button-secondary low-profile"},
                        {"data-onclick", "remove_playlist_item"},
                        {"data-index", index},
                        {"data-plid", plid},
                        {"title", name},
                        {"aria-label", name}});
    out.element("i", {{"class", "icon ion-md-trash"}}, Markup{});
    out.close("button").close("form");
  }
}

void date_line(std::string& out, const CardOptions& options, CardMemo& memo, const VideoCard& video) {
  using std::chrono::seconds;
  // Three things must hold: the record has the field, the field has a value, and the time is still
  // ahead. A premiere already past falls through to the publishing time.
  if (video.premiere && video.premiere->has_value() && **video.premiere > options.now) {
    // Mirrors the premiere into the past, so that the wait becomes an age of the same size. At
    // 12:00 a premiere at 15:00 is three hours off, and the result is 09:00.
    const Time waited = options.now - (**video.premiere - options.now);
    out.append(R"(<p class="video-data" dir="auto">)"sv);
    out.append(translated(options.locale, "Premieres in `x`", recode_date(waited, options.locale)).str());
    out.append("</p>"sv);
    return;
  }
  // A video published up to 60 seconds ago, or with a publishing time still ahead, gets no date
  // line.
  if (video.published && options.now - *video.published > seconds(60)) {
    const AgeStep step = age_step(*video.published);
    // An empty shared_step differs from any step, so the first dated card makes the text. Step and
    // line must change together, or a card would show another's age.
    if (memo.shared_step != step) {
      memo.shared_line = translated(options.locale, "Shared `x` ago", recode_age(step, options.locale));
      memo.shared_step = step;
    }
    out.append(R"(<p class="video-data" dir="auto">)"sv).append(memo.shared_line.str()).append("</p>"sv);
  }
}

// The video's watch link as it goes into an attribute, in memo.link: "/watch", then the
// endpoint parameters "?v=<id>" and "&amp;list=<list>" (up to memo.params_end), then
// "&amp;index=<index>". Made once, written five times.
void make_watch_link(CardMemo& memo, const VideoCard& video) {
  // For id "abc", no list and index 3 the link is "/watch?v=abc" plus the escaped index parameter,
  // and params_end is 12, just before that parameter. The encoded parts contain nothing to escape,
  // and the ampersands are written escaped, so the link goes into an attribute as it is.
  memo.id.clear();
  Percent::append_form_encoded(memo.id, video.id);
  memo.link.assign("/watch?v="sv).append(memo.id);
  if (video.list) {
    memo.list.clear();
    Percent::append_form_encoded(memo.list, *video.list);
    memo.link.append("&amp;list="sv).append(memo.list);
  }
  memo.params_end = memo.link.size();
  if (video.index) {
    memo.link.append("&amp;index="sv);
    append_number(memo.link, *video.index);
  }
}

void append_params(std::string& out, const CardMemo& memo) {
  constexpr std::size_t kPath = "/watch"sv.size();
  // Skips the 6 characters of "/watch" and stops before the index. With params_end 12 for id "abc"
  // it copies 6 characters, "?v=abc".
  out.append(memo.link, kPath, memo.params_end - kPath);
}

// The links of a video card to the platform, to audio mode and to another instance.
void context_buttons(std::string& out, const CardOptions& options, CardMemo& memo, const VideoCard& video) {
  // The titles are appended through str(), without escaping, so they must already be fit for an
  // attribute value.
  out.append(R"(<div class="flex-right flexible"><div class="icon-buttons"><a title=")"sv)
      .append(options.watch_on_platform_title.str())
      .append(R"(" rel="noreferrer noopener" href=")"sv)
      .append(memo.platform_watch);
  append_params(out, memo);
  out.append(R"("><i class="icon ion-logo-youtube"></i></a><a title=")"sv)
      .append(options.audio_mode_title.str())
      .append(R"(" href="/watch)"sv);
  append_params(out, memo);
  out.append(R"(&amp;listen=1"><i class="icon ion-md-headset"></i></a>)"sv);
  // The third link needs either the redirect or a switcher address. When both are there, the
  // redirect is used.
  if (options.automatic_instance_redirect || !memo.switcher_watch.empty()) {
    out.append(R"(<a title=")"sv).append(options.switch_instance_title.str()).append(R"(" href=")"sv);
    if (options.automatic_instance_redirect) {
      // The parameters themselves, form-encoded into the redirect's own.
      memo.params.assign("?v=").append(memo.id);
      // A plain "&" here, since the whole string is encoded next. Id "abc" and list "PL1" give
      // "?v=abc&list=PL1", written as "%3Fv%3Dabc%26list%3DPL1". Decoding the referer once gives
      // the watch address back, with its parameters still inside that one value.
      if (video.list) memo.params.append("&list="sv).append(memo.list);
      out.append("/redirect?referer=%2Fwatch"sv);
      Percent::append_form_encoded(out, memo.params);
    } else {
      out.append(memo.switcher_watch);
      append_params(out, memo);
    }
    out.append(R"("><i class="icon ion-md-jet"></i></a>)"sv);
  }
  out.append("</div></div>"sv);
}

// A card is written straight into the page's buffer: its fixed runs as they stand, every
// outside text escaped and every id encoded where it goes, nothing put together apart.
void video_card(Writer& writer, const CardOptions& options, CardMemo& memo, const VideoCard& video) {
  // The same buffer the writer appends to, so pieces written through either land in the order of
  // the calls.
  std::string& out = writer.trusted_buffer();
  // Has to come first: the link, the encoded id and params_end are read from the memo all through
  // the card, and would otherwise be those of an earlier card.
  make_watch_link(memo, video);

  out.append(R"(<div class="pure-u-1 pure-u-md-1-4"><div class="h-box"><div class="thumbnail">)"sv);
  // Thin mode writes no image, and with it go the link around the image and the watched marks,
  // which sit inside that link.
  if (options.thin_mode) {
    out.append(R"(<div class="thumbnail-placeholder"></div>)"sv);
  } else {
    out.append(R"(<a tabindex="-1" aria-hidden="true" href=")"sv);
    out.append(memo.link);
    out.append(R"("><img loading="lazy" class="thumbnail" src="/vi/)"sv);
    // The id form-encoded is the id encoded for a path unless a blank became "+".
    if (memo.id.find('+') == std::string::npos)
      out.append(memo.id);
    else
      Percent::append_encoded(out, video.id, Percent::kUnreserved);
    out.append(R"(/mqdefault.jpg" alt="">)"sv);
    if (is_watched(options, video.id)) {
      out.append(R"(<div class="watched-overlay"></div><div class="watched-indicator" data-length=")"sv);
      append_number(out, video.length_seconds);
      out.append(R"(" data-id=")"sv);
      append_html_escaped(out, video.id);
      out.append(R"("></div>)"sv);
    }
    out.append("</a>"sv);
  }
  out.append(R"(<div class="top-left-overlay">)"sv);
  video_forms(writer, options, memo, video);
  out.append(R"(</div><div class="bottom-right-overlay">)"sv);
  // Live wins over a length, and a length of 0 without live shows no label at all.
  if (video.live) {
    out.append(R"(<p class="length" dir="auto"><i class="icon ion-ios-play-circle"></i>&nbsp;)"sv);
    out.append(translation(memo.live, options, "LIVE").str()).append("</p>"sv);
  } else if (video.length_seconds != 0) {
    // Compares with the length last spelled out, so a run of cards of equal length formats it
    // once.
    if (memo.length_seconds != video.length_seconds) {
      memo.length_text = recode_length_seconds(video.length_seconds);
      memo.length_seconds = video.length_seconds;
    }
    // Digits and colons: nothing to escape.
    out.append(R"(<p class="length">)"sv).append(memo.length_text).append("</p>"sv);
  }
  out.append(R"(</div></div><div class="video-card-row"><a href=")"sv);
  out.append(memo.link);
  out.append(R"("><p dir="auto">)"sv);
  append_html_escaped(out, video.title);
  out.append(R"(</p></a></div><div class="video-card-row flexible"><div class="flex-left">)"sv);
  author_block(out, video.author, video.ucid, video.verified);
  out.append("</div>"sv);
  context_buttons(out, options, memo, video);
  out.append(R"(</div><div class="video-card-row flexible"><div class="flex-left">)"sv);
  date_line(out, options, memo, video);
  out.append("</div>"sv);
  // An empty count leaves the column out, while a known count of 0 is still shown.
  if (video.views) {
    out.append(R"(<div class="flex-right"><p class="video-data" dir="auto">)"sv);
    counted(memo.views, options, "generic_views_count", I18n::NumberFormatting::LocalShort).append(out, *video.views);
    out.append("</p></div>"sv);
  }
  // Closes the last row, the inner box and the grid cell opened at the top.
  out.append("</div></div></div>"sv);
}

// The fields every video record has (and its publishing time, when it has one); its watch
// link goes to its id followed by "&list=<list>" and "&index=<index>" when given.
template <class Record>
VideoCard watch_card(const Record& video, std::optional<std::string_view> list = {},
                     std::optional<std::int64_t> index = {}) {
  VideoCard card;
  card.id = video.id;
  card.title = video.title;
  card.author = video.author;
  card.ucid = video.ucid;
  card.length_seconds = video.length_seconds;
  // Checked when compiling. A record type without the member leaves published empty, and date_line
  // then writes no age.
  if constexpr (requires { video.published; }) card.published = video.published;
  card.list = list;
  card.index = index;
  return card;
}

// The link of a playlist card (in memo.link) and its thumbnail's request target (in
// memo.image; "/" when it has none).
void playlist_link(CardMemo& memo, std::string_view id, const std::optional<std::string>& thumbnail) {
  // Only the request target is kept, so the image is asked for under this server's own address and
  // not at the thumbnail's host.
  if (thumbnail) memo.image = Web::Url::split(*thumbnail).request_target();
  if (id.size() >= 2 && id.starts_with("RD")) {
    // A mix continues from the video its thumbnail shows: "/vi/<video id>/...".
    std::string_view rest = thumbnail ? std::string_view{memo.image} : "/vi/-----------";
    std::string_view segment;
    for (int piece = 0; piece < 3 && !rest.empty(); ++piece) {
      const std::size_t slash = rest.find('/');
      segment = rest.substr(0, slash);
      rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    }
    memo.link.assign("/mix?list=");
    Percent::append_form_encoded(memo.link, id);
    // A plain "&", in contrast to the watch link, which is why playlist_card escapes memo.link
    // each time it writes it.
    memo.link.append("&continuation="sv);
    Percent::append_form_encoded(memo.link, segment);
  } else {
    memo.link.assign("/playlist?list=");
    Percent::append_form_encoded(memo.link, id);
  }
  // Replaces the image address a previous card left in the memo.
  if (!thumbnail) memo.image.assign("/");
}

void playlist_card(Writer& writer, const CardOptions& options, std::string_view id, std::string_view title,
                   const std::optional<std::string>& thumbnail, std::int32_t video_count,
                   const SearchPlaylist* platform_playlist, std::string_view author) {
  CardMemo& memo = memo_of(options);
  playlist_link(memo, id, thumbnail);
  std::string& out = writer.trusted_buffer();
  out.append(R"(<div class="pure-u-1 pure-u-md-1-4"><div class="h-box"><div class="thumbnail">)"sv);
  if (options.thin_mode) {
    out.append(R"(<div class="thumbnail-placeholder"></div>)"sv);
  } else {
    out.append(R"(<a tabindex="-1" aria-hidden="true" href=")"sv);
    append_html_escaped(out, memo.link);
    out.append(R"("><img loading="lazy" class="thumbnail" src=")"sv);
    append_html_escaped(out, memo.image);
    out.append(R"(" alt=""></a>)"sv);
  }
  out.append(R"(<div class="bottom-right-overlay">)"sv);
  // A playlist whose count the platform did not give has -1: no count rather than a false one.
  if (video_count >= 0) {
    out.append(R"(<p class="length">)"sv);
    // The slot is shared with the channel and hashtag cards, which pass the same key and the same
    // grouped format. A change of either has to be made in all three places.
    counted(memo.videos, options, "generic_videos_count", I18n::NumberFormatting::LocalGrouped)
        .append(out, video_count);
    out.append("</p>"sv);
  }
  out.append(R"(</div></div><div class="video-card-row"><a href=")"sv);
  append_html_escaped(out, memo.link);
  out.append(R"("><p dir="auto">)"sv);
  append_html_escaped(out, title);
  out.append(R"(</p></a></div><div class="video-card-row flexible"><div class="flex-left">)"sv);
  // A local playlist passes null here, so its author is shown without a channel link or a verified
  // mark.
  if (platform_playlist)
    author_block(out, author, platform_playlist->ucid, platform_playlist->author_verified);
  else
    author_block(out, author, {}, false);
  out.append("</div></div></div></div>"sv);
}

}  // namespace

void write_item_card(Writer& out, const CardOptions& options, const ListingItem& item) {
  std::visit(
      [&](const auto& entry) {
        // Categories are held by pointer, so they are unwrapped before the overload is picked. A
        // null pointer is drawn as an empty Category.
        if constexpr (std::is_same_v<std::decay_t<decltype(entry)>, std::shared_ptr<Category>>) {
          if (entry)
            write_item_card(out, options, *entry);
          else
            write_item_card(out, options, Category{});
        } else {
          // The overload is chosen by the entry's type. A new alternative needs one of its own:
          // without it the entry could convert back to ListingItem and call this function again
          // without end.
          write_item_card(out, options, entry);
        }
      },
      item);
}

void write_item_card(Writer& out, const CardOptions& options, const SearchVideo& video) {
  CardMemo& memo = memo_of(options);
  VideoCard card = watch_card(video);
  card.verified = video.author_verified;
  card.live = has_badges(video.badges, VideoBadges::LiveNow);
  // Points into the record rather than copying, so that date_line can tell a record type without
  // the field from an empty value.
  card.premiere = &video.premiere_timestamp;
  card.views = video.views;
  video_card(out, options, memo, card);
}

void write_item_card(Writer& out, const CardOptions& options, const ChannelVideo& video) {
  CardMemo& memo = memo_of(options);
  VideoCard card = watch_card(video);
  card.live = video.live_now;
  card.premiere = &video.premiere_timestamp;
  card.views = video.views;
  video_card(out, options, memo, card);
}

void write_item_card(Writer& out, const CardOptions& options, const PlaylistVideo& video) {
  CardMemo& memo = memo_of(options);
  // List and index make the watch link play the video at its place in the playlist. Views are not
  // set, so that column is left out.
  VideoCard card = watch_card(video, video.plid, video.index);
  card.live = video.live_now;
  card.playlist_entry = &video;
  video_card(out, options, memo, card);
}

void write_item_card(Writer& writer, const CardOptions& options, const SearchChannel& channel) {
  CardMemo& memo = memo_of(options);
  std::string& href = memo.channel;
  // Encoded once and then written twice without escaping, for the picture and for the name.
  href.assign("/channel/");
  Percent::append_encoded(href, channel.ucid, Percent::kUnreserved);
  std::string& out = writer.trusted_buffer();
  out.append(R"(<div class="pure-u-1 pure-u-md-1-4"><div class="h-box">)"sv);
  if (options.thin_mode) {
    out.append(R"(<div class="thumbnail-placeholder" style="width:56.25%"></div>)"sv);
  } else {
    // The avatar's path is served under this prefix: a target of "/abc=s88" becomes
    // "/ggpht/abc=s176".
    memo.image.assign("/ggpht");
    append_avatar_176(memo.image, Web::Url::split(channel.author_thumbnail).request_target());
    out.append(R"(<a tabindex="-1" aria-hidden="true" href=")"sv).append(href);
    out.append(R"("><center><img loading="lazy" style="width:56.25%" src=")"sv);
    append_html_escaped(out, memo.image);
    out.append(R"(" alt=""></center></a>)"sv);
  }
  out.append(R"(<div class="video-card-row flexible"><div class="flex-left">)"sv);
  out.append(R"(<a href=")"sv).append(href).append(R"(">)"sv);
  channel_name(out, channel.author, channel.author_verified);
  out.append("</a></div></div>"sv);
  if (channel.channel_handle) {
    out.append(R"(<p class="channel-name" dir="auto">)"sv);
    append_html_escaped(out, *channel.channel_handle);
    out.append("</p>"sv);
  }
  count_paragraph(out, options, memo.subscribers, "generic_subscribers_count", channel.subscriber_count);
  // The video count appears only for a channel with neither a handle nor the auto_generated flag;
  // the subscriber count above is written in any case, even when it is 0.
  if (!channel.channel_handle && !channel.auto_generated)
    count_paragraph(out, options, memo.videos, "generic_videos_count", channel.video_count);
  // The description goes in as it stands, unlike the name and the handle, so it must arrive as
  // finished markup.
  out.append(R"(<h5 dir="auto">)"sv).append(channel.description_html).append("</h5></div></div>"sv);
}

void write_item_card(Writer& out, const CardOptions& options, const SearchPlaylist& playlist) {
  playlist_card(out, options, playlist.id, playlist.title, playlist.thumbnail, playlist.video_count, &playlist,
                playlist.author);
}

void write_item_card(Writer& out, const CardOptions& options, const LocalPlaylistCard& card) {
  playlist_card(out, options, card.playlist.id, card.playlist.title, card.thumbnail, card.playlist.video_count, nullptr,
                card.playlist.author);
}

void write_item_card(Writer& out, const CardOptions& options, const MixVideo& video) {
  CardMemo& memo = memo_of(options);
  // A mix gives its list but no index, and sets neither live, premiere nor views.
  VideoCard card = watch_card(video, video.rdid);
  video_card(out, options, memo, card);
}

void write_item_card(Writer& out, const CardOptions& options, const SearchHashtag& hashtag) {
  // The extractors give a local path; anything else would not be a link of this server.
  const std::string_view href = Web::is_safe_href(hashtag.url) ? std::string_view{hashtag.url} : "/";
  open_card(out);
  if (options.thin_mode) {
    out.element("div", {{"class", "thumbnail-placeholder"}, {"style", "width:56.25%"}}, Markup{});
  } else {
    out.open("a", {{"tabindex", "-1"}, {"aria-hidden", "true"}, {"href", href}}).open("center");
    out.open("img", {{"style", "width:56.25%"}, {"src", "/hashtag.svg"}, {"alt", ""}});
    out.close("center").close("a");
  }
  out.open("div", {{"class", "video-card-row"}});
  out.open("div", {{"class", "flex-left"}}).element("a", {{"href", href}, {"dir", "auto"}}, hashtag.title).close("div");
  out.close("div");
  // The row is written even when its count is 0 and left out, so the card keeps its three rows.
  out.open("div", {{"class", "video-card-row"}});
  if (hashtag.video_count != 0)
    count_paragraph(out.trusted_buffer(), options, memo_of(options).videos, "generic_videos_count",
                    hashtag.video_count);
  out.close("div");
  out.open("div", {{"class", "video-card-row"}});
  if (hashtag.channel_count != 0)
    count_paragraph(out.trusted_buffer(), options, memo_of(options).channels, "generic_channels_count",
                    hashtag.channel_count);
  out.close("div");
  close_card(out);
}

// Still fills a grid cell, with nothing in it.
void write_item_card(Writer& out, const CardOptions&, const Category&) {
  open_card(out);
  close_card(out);
}

void write_item_card(Writer& out, const CardOptions& options, const ProblematicTimelineItem& item) {
  open_card(out);
  out.open("div", {{"class", "error-card"}});
  out.open("div", {{"class", "explanation"}});
  out.element("i", {{"class", "icon ion-ios-alert"}}, Markup{});
  out.element("h4", {}, translated(options.locale, "timeline_parse_error_placeholder_heading"));
  out.element("p", {}, translated(options.locale, "timeline_parse_error_placeholder_message"));
  out.close("div");
  out.open("details");
  out.element("summary", {{"class", "pure-button pure-button-secondary"}},
              translated(options.locale, "timeline_parse_error_show_technical_details"));
  std::string report;
  try {
    // An exception_ptr can only be looked into by rethrowing it. With no exception, one not
    // derived from std::exception, or no issue_report to call, the report stays empty and the card
    // shows an empty block.
    if (item.parse_exception) std::rethrow_exception(item.parse_exception);
  } catch (const std::exception& error) {
    if (options.issue_report) report = options.issue_report(error);
  } catch (...) {
  }
  // The issue text escapes every part it takes from the error or the request.
  out.element("pre", {{"class", "error-issue-template"}}, Markup::trusted(std::move(report)));
  out.close("details");
  out.close("div");
  close_card(out);
}

}  // namespace Pavona::Frontend
