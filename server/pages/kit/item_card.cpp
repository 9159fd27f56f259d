#include "server/pages/kit/item_card.hpp"

#include "lib/percent/percent.hpp"
#include "server/base/i18n/age_text.hpp"
#include "server/base/i18n/text_key.hpp"
#include "server/base/text/lengths.hpp"
#include "server/base/web/url.hpp"
#include "server/pages/kit/translated.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <type_traits>
#include <variant>

namespace Pavona::Frontend {

using Html::Markup;

struct CardMemo {
  std::string locale;
  // The links of the card being written; each is cleared and filled again by every card.
  std::string params;  // a video's endpoint parameters
  std::string link;    // its watch link
  std::string image;
  std::string channel;
  std::string platform;
  std::string listen;
  std::string instance;
  std::string action;
  std::string encoded_id;
  // Texts kept while the next card shows the same: a list's cards mostly share their age,
  // often their length.
  std::optional<AgeStep> shared_step;
  Markup shared_line;
  std::optional<std::int32_t> length_seconds;
  std::string length_text;
  std::optional<std::int64_t> views;
  Markup views_text;
  // The translations, looked up once for the list.
  std::optional<Markup> live, mark_watched, add_to_playlist, remove_from_playlist;
};

namespace {

using Html::Attr;
using Html::Writer;

CardMemo& memo_of(const CardOptions& options) {
  if (!options.memo || options.memo->locale != options.locale) {
    options.memo = std::make_shared<CardMemo>();
    options.memo->locale = options.locale;
  }
  return *options.memo;
}

const Markup& translation(std::optional<Markup>& kept, const CardOptions& options, I18n::Key key) {
  if (!kept) kept = translated(options.locale, key);
  return *kept;
}

// "/channel/<ucid>" in `out`.
std::string_view channel_link(std::string& out, std::string_view ucid) {
  out.assign("/channel/");
  Percent::append_encoded(out, ucid, Percent::kUnreserved);
  return out;
}

// The markup every card has the same is written as one run: a card is mostly such runs, and
// writing them tag by tag cost more than the card's own texts.
void open_card(Writer& out) { out.raw(R"(<div class="pure-u-1 pure-u-md-1-4"><div class="h-box">)"); }

void close_card(Writer& out) { out.raw("</div></div>"); }

void verified_mark(Writer& out, bool verified) {
  if (!verified) return;
  out.raw("&nbsp;").element("i", {{"class", "icon ion ion-md-checkmark-circle"}}, Markup{});
}

// The channel name, linked to the channel when its id is known.
void author_block(Writer& out, CardMemo& memo, std::string_view author, std::string_view ucid, bool verified) {
  const bool linked = !ucid.empty();
  if (linked) out.open("a", {{"href", channel_link(memo.channel, ucid)}});
  out.raw(R"(<p class="channel-name" dir="auto">)").text(author);
  verified_mark(out, verified);
  out.raw("</p>");
  if (linked) out.raw("</a>");
}

// "=s<digits>" (the avatar size of a platform image address) as "=s176".
std::string avatar_176(std::string_view target) {
  std::string out;
  out.reserve(target.size());
  for (std::size_t i = 0; i < target.size();) {
    if (target.compare(i, 2, "=s") == 0) {
      std::size_t end = i + 2;
      while (end < target.size() && std::isdigit(static_cast<unsigned char>(target[end]))) ++end;
      if (end > i + 2) {
        out += "=s176";
        i = end;
        continue;
      }
    }
    out += target[i++];
  }
  return out;
}

void count_paragraph(Writer& out, const CardOptions& options, I18n::CountKey key, std::int64_t count,
                     I18n::NumberFormatting format) {
  out.element("p", {}, Markup::trusted(I18n::translate_count(options.locale, key, count, format)));
}

// What the video card shows of one of the four video records.
struct VideoCard {
  std::string_view id;
  std::string_view title;
  std::string_view author;
  std::string_view ucid;
  std::int32_t length_seconds = 0;
  bool live = false;
  bool verified = false;
  std::string_view link_url;
  std::string_view endpoint_params;
  // The date line: a premiere time (when the record has one), else the publishing time.
  const std::optional<Time>* premiere = nullptr;
  std::optional<Time> published;
  std::optional<std::int64_t> views;
  const PlaylistVideo* playlist_entry = nullptr;
};

bool is_watched(const CardOptions& options, std::string_view id) {
  if (!options.watched) return false;
  return std::find(options.watched->begin(), options.watched->end(), id) != options.watched->end();
}

void card_form(Writer& out, const CardOptions& options, std::string_view action) {
  out.open("form", {{"data-onsubmit", "return_false"}, {"action", action}, {"method", "post"}});
  out.open("input", {{"type", "hidden"}, {"name", "csrf_token"}, {"value", options.csrf_token}});
}

void video_forms(Writer& out, const CardOptions& options, CardMemo& memo, const VideoCard& video) {
  if (!options.show_watched && !options.add_playlist_items && !(video.playlist_entry && options.remove_playlist_items))
    return;
  std::string& id = memo.encoded_id;
  id.clear();
  Percent::append_form_encoded(id, video.id);
  std::string& action = memo.action;
  if (options.show_watched) {
    action.assign("/watch_ajax?action=mark_watched&id=").append(id).append("&referer=").append(options.current_page);
    card_form(out, options, action);
    const Markup& name = translation(memo.mark_watched, options, "mark_watched");
    out.open("button", {{"type", "submit"},
                        {"class", "pure-button pure-button-secondary low-profile"},
                        {"data-onclick", "mark_watched"},
                        {"data-id", video.id},
                        {"title", name},
                        {"aria-label", name}});
    out.element("i",
                {{"data-mouse", "switch_classes"},
                 {"data-switch-classes", "ion-ios-eye-off,ion-ios-eye"},
                 {"class", "icon ion-ios-eye"}},
                Markup{});
    out.close("button").close("form");
  }
  if (options.add_playlist_items) {
    const std::string& plid = *options.add_playlist_items;
    action.assign("/playlist_ajax?action=add_video&video_id=").append(id).append("&playlist_id=");
    Percent::append_form_encoded(action, plid);
    action.append("&referer=").append(options.current_page);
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
    const std::string index = std::to_string(video.playlist_entry->index);
    action.assign("/playlist_ajax?action=remove_video&set_video_id=").append(index).append("&playlist_id=");
    Percent::append_form_encoded(action, plid);
    action.append("&referer=").append(options.current_page);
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

void date_line(Writer& out, const CardOptions& options, CardMemo& memo, const VideoCard& video) {
  using std::chrono::seconds;
  if (video.premiere && video.premiere->has_value() && **video.premiere > options.now) {
    const Time waited = options.now - (**video.premiere - options.now);
    out.element("p", {{"class", "video-data"}, {"dir", "auto"}},
                translated(options.locale, "Premieres in `x`", recode_date(waited, options.locale)));
    return;
  }
  if (video.published && options.now - *video.published > seconds(60)) {
    const AgeStep step = age_step(*video.published);
    if (memo.shared_step != step) {
      memo.shared_line = translated(options.locale, "Shared `x` ago", recode_age(step, options.locale));
      memo.shared_step = step;
    }
    out.element("p", {{"class", "video-data"}, {"dir", "auto"}}, memo.shared_line);
  }
}

void video_card(Writer& out, const CardOptions& options, CardMemo& memo, const VideoCard& video) {
  out.raw(R"(<div class="pure-u-1 pure-u-md-1-4"><div class="h-box"><div class="thumbnail">)");
  if (options.thin_mode) {
    out.raw(R"(<div class="thumbnail-placeholder"></div>)");
  } else {
    memo.image.assign("/vi/");
    Percent::append_encoded(memo.image, video.id, Percent::kUnreserved);
    memo.image.append("/mqdefault.jpg");
    out.open("a", {{"tabindex", "-1"}, {"aria-hidden", "true"}, {"href", video.link_url}});
    out.open("img", {{"loading", "lazy"}, {"class", "thumbnail"}, {"src", memo.image}, {"alt", ""}});
    if (is_watched(options, video.id)) {
      out.element("div", {{"class", "watched-overlay"}}, Markup{});
      out.element("div",
                  {{"class", "watched-indicator"},
                   {"data-length", std::to_string(video.length_seconds)},
                   {"data-id", video.id}},
                  Markup{});
    }
    out.raw("</a>");
  }
  out.raw(R"(<div class="top-left-overlay">)");
  video_forms(out, options, memo, video);
  out.raw(R"(</div><div class="bottom-right-overlay">)");
  if (video.live) {
    out.raw(R"(<p class="length" dir="auto"><i class="icon ion-ios-play-circle"></i>&nbsp;)");
    out.markup(translation(memo.live, options, "LIVE")).raw("</p>");
  } else if (video.length_seconds != 0) {
    if (memo.length_seconds != video.length_seconds) {
      memo.length_text = recode_length_seconds(video.length_seconds);
      memo.length_seconds = video.length_seconds;
    }
    out.element("p", {{"class", "length"}}, memo.length_text);
  }
  out.raw(R"(</div></div><div class="video-card-row">)");
  out.open("a", {{"href", video.link_url}}).element("p", {{"dir", "auto"}}, video.title);
  out.raw(R"(</a></div><div class="video-card-row flexible"><div class="flex-left">)");
  author_block(out, memo, video.author, video.ucid, video.verified);
  out.raw("</div>");
  write_video_context_buttons(out, options, video.endpoint_params);
  out.raw(R"(</div><div class="video-card-row flexible"><div class="flex-left">)");
  date_line(out, options, memo, video);
  out.raw("</div>");
  if (video.views) {
    out.raw(R"(<div class="flex-right">)");
    if (memo.views != video.views) {
      memo.views_text = Markup::trusted(I18n::translate_count(options.locale, "generic_views_count", *video.views,
                                                              I18n::NumberFormatting::LocalShort));
      memo.views = video.views;
    }
    out.element("p", {{"class", "video-data"}, {"dir", "auto"}}, memo.views_text);
    out.raw("</div>");
  }
  out.raw("</div></div></div>");
}

// The fields every video record has (and its publishing time, when it has one), with the
// watch link of its id followed by "&list=<list>" and "&index=<index>" when given.
template <class Record>
VideoCard watch_card(CardMemo& memo, const Record& video, std::optional<std::string_view> list = {},
                     std::optional<std::int64_t> index = {}) {
  VideoCard card;
  card.id = video.id;
  card.title = video.title;
  card.author = video.author;
  card.ucid = video.ucid;
  card.length_seconds = video.length_seconds;
  if constexpr (requires { video.published; }) card.published = video.published;
  memo.params.assign("?v=");
  Percent::append_form_encoded(memo.params, video.id);
  if (list) {
    memo.params.append("&list=");
    Percent::append_form_encoded(memo.params, *list);
  }
  memo.link.assign("/watch").append(memo.params);
  if (index) memo.link.append("&index=").append(std::to_string(*index));
  card.endpoint_params = memo.params;
  card.link_url = memo.link;
  return card;
}

// The link of a playlist card (in memo.link) and its thumbnail's request target (in
// memo.image; "/" when it has none).
void playlist_link(CardMemo& memo, std::string_view id, const std::optional<std::string>& thumbnail) {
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
    memo.link.append("&continuation=");
    Percent::append_form_encoded(memo.link, segment);
  } else {
    memo.link.assign("/playlist?list=");
    Percent::append_form_encoded(memo.link, id);
  }
  if (!thumbnail) memo.image.assign("/");
}

void playlist_card(Writer& out, const CardOptions& options, std::string_view id, std::string_view title,
                   const std::optional<std::string>& thumbnail, std::int32_t video_count,
                   const SearchPlaylist* platform_playlist, std::string_view author) {
  CardMemo& memo = memo_of(options);
  playlist_link(memo, id, thumbnail);
  const std::string_view link = memo.link;
  open_card(out);
  out.open("div", {{"class", "thumbnail"}});
  if (options.thin_mode) {
    out.element("div", {{"class", "thumbnail-placeholder"}}, Markup{});
  } else {
    out.open("a", {{"tabindex", "-1"}, {"aria-hidden", "true"}, {"href", link}});
    out.open("img", {{"loading", "lazy"}, {"class", "thumbnail"}, {"src", memo.image}, {"alt", ""}});
    out.close("a");
  }
  out.open("div", {{"class", "bottom-right-overlay"}});
  // A playlist whose count the platform did not give has -1: no count rather than a false one.
  if (video_count >= 0)
    out.element("p", {{"class", "length"}},
                Markup::trusted(I18n::translate_count(options.locale, "generic_videos_count", video_count,
                                                      I18n::NumberFormatting::LocalGrouped)));
  out.close("div");
  out.close("div");

  out.open("div", {{"class", "video-card-row"}});
  out.open("a", {{"href", link}}).element("p", {{"dir", "auto"}}, title).close("a");
  out.close("div");

  out.open("div", {{"class", "video-card-row flexible"}});
  out.open("div", {{"class", "flex-left"}});
  if (platform_playlist)
    author_block(out, memo, author, platform_playlist->ucid, platform_playlist->author_verified);
  else
    author_block(out, memo, author, {}, false);
  out.close("div");
  out.close("div");
  close_card(out);
}

}  // namespace

void write_video_context_buttons(Writer& out, const CardOptions& options, std::string_view endpoint_params) {
  out.raw(R"(<div class="flex-right flexible"><div class="icon-buttons">)");
  CardMemo& memo = memo_of(options);
  std::string& platform = memo.platform;
  platform.assign(options.platform_origin).append("/watch").append(endpoint_params);
  out.open("a", {{"title", options.watch_on_platform_title}, {"rel", "noreferrer noopener"}, {"href", platform}});
  out.raw(R"(<i class="icon ion-logo-youtube"></i></a>)");

  std::string& listen = memo.listen;
  listen.assign("/watch").append(endpoint_params).append("&listen=1");
  out.open("a", {{"title", options.audio_mode_title}, {"href", listen}});
  out.raw(R"(<i class="icon ion-md-headset"></i></a>)");

  std::string& instance = memo.instance;
  instance.clear();
  if (options.automatic_instance_redirect) {
    instance.assign("/redirect?referer=%2Fwatch");
    Percent::append_form_encoded(instance, endpoint_params);
  } else if (!options.instance_switcher.empty()) {
    instance.assign(options.instance_switcher).append("/watch").append(endpoint_params);
  }
  if (!instance.empty()) {
    out.open("a", {{"title", options.switch_instance_title}, {"href", instance}});
    out.raw(R"(<i class="icon ion-md-jet"></i></a>)");
  }
  out.raw("</div></div>");
}

void write_item_card(Writer& out, const CardOptions& options, const ListingItem& item) {
  std::visit(
      [&](const auto& entry) {
        if constexpr (std::is_same_v<std::decay_t<decltype(entry)>, std::shared_ptr<Category>>) {
          if (entry)
            write_item_card(out, options, *entry);
          else
            write_item_card(out, options, Category{});
        } else {
          write_item_card(out, options, entry);
        }
      },
      item);
}

void write_item_card(Writer& out, const CardOptions& options, const SearchVideo& video) {
  CardMemo& memo = memo_of(options);
  VideoCard card = watch_card(memo, video);
  card.verified = video.author_verified;
  card.live = has_badges(video.badges, VideoBadges::LiveNow);
  card.premiere = &video.premiere_timestamp;
  card.views = video.views;
  video_card(out, options, memo, card);
}

void write_item_card(Writer& out, const CardOptions& options, const ChannelVideo& video) {
  CardMemo& memo = memo_of(options);
  VideoCard card = watch_card(memo, video);
  card.live = video.live_now;
  card.premiere = &video.premiere_timestamp;
  card.views = video.views;
  video_card(out, options, memo, card);
}

void write_item_card(Writer& out, const CardOptions& options, const PlaylistVideo& video) {
  CardMemo& memo = memo_of(options);
  VideoCard card = watch_card(memo, video, video.plid, video.index);
  card.live = video.live_now;
  card.playlist_entry = &video;
  video_card(out, options, memo, card);
}

void write_item_card(Writer& out, const CardOptions& options, const SearchChannel& channel) {
  const std::string_view href = channel_link(memo_of(options).channel, channel.ucid);
  open_card(out);
  if (options.thin_mode) {
    out.element("div", {{"class", "thumbnail-placeholder"}, {"style", "width:56.25%"}}, Markup{});
  } else {
    out.open("a", {{"tabindex", "-1"}, {"aria-hidden", "true"}, {"href", href}}).open("center");
    out.open("img", {{"loading", "lazy"},
                     {"style", "width:56.25%"},
                     {"src", "/ggpht" + avatar_176(Web::Url::split(channel.author_thumbnail).request_target())},
                     {"alt", ""}});
    out.close("center").close("a");
  }
  out.open("div", {{"class", "video-card-row flexible"}});
  out.open("div", {{"class", "flex-left"}});
  out.open("a", {{"href", href}});
  out.open("p", {{"class", "channel-name"}, {"dir", "auto"}}).text(channel.author);
  verified_mark(out, channel.author_verified);
  out.close("p").close("a");
  out.close("div").close("div");
  if (channel.channel_handle) out.element("p", {{"class", "channel-name"}, {"dir", "auto"}}, *channel.channel_handle);
  count_paragraph(out, options, "generic_subscribers_count", channel.subscriber_count,
                  I18n::NumberFormatting::LocalGrouped);
  if (!channel.channel_handle && !channel.auto_generated)
    count_paragraph(out, options, "generic_videos_count", channel.video_count, I18n::NumberFormatting::LocalGrouped);
  out.element("h5", {}, Markup::trusted(channel.description_html));
  close_card(out);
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
  VideoCard card = watch_card(memo, video, video.rdid);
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
  out.open("div", {{"class", "flex-left"}}).element("a", {{"href", href}}, hashtag.title).close("div");
  out.close("div");
  out.open("div", {{"class", "video-card-row"}});
  if (hashtag.video_count != 0)
    count_paragraph(out, options, "generic_videos_count", hashtag.video_count, I18n::NumberFormatting::LocalGrouped);
  out.close("div");
  out.open("div", {{"class", "video-card-row"}});
  if (hashtag.channel_count != 0)
    count_paragraph(out, options, "generic_channels_count", hashtag.channel_count,
                    I18n::NumberFormatting::LocalGrouped);
  out.close("div");
  close_card(out);
}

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
