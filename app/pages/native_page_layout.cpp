/*
 * Turns search results, channel videos and playlist rows into card records, and builds the texts,
 * local addresses and grid size that go with them. Search and channel cards send their views and
 * dates through cardMetadata, which chooses between the server's own texts and texts written here
 * from numbers. Number formatting goes through ICU and falls back to plain digits when ICU reports
 * an error. The functions keep no state between calls, though relative times depend on the current
 * time and addresses on the local service URL. Missing input mostly comes back as an empty
 * optional, so a card can be built without that part.
 */
#include "app/pages/native_page_layout.hpp"

#include "app/library/library_files.hpp"
#include "app/platform/url_components.hpp"
#include "app/routing/video_api_urls.hpp"
#include "app/routing/watch_entry.hpp"
#include "app/supervisor/local_service_manager.hpp"
#include "app/translations/l10n.hpp"

#include <unicode/numberformatter.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace Nimbrel::Pages {

namespace {

// The parse result is dereferenced without a test, so pavonaURL() has to yield a URL that parses.
Platform::Url base() { return *Platform::Url::parse(LocalServiceManager::pavonaURL()); }

std::optional<std::string> urlText(const std::optional<Platform::Url>& url) {
  if (!url) return std::nullopt;
  return url->string();
}

}  // namespace

std::optional<std::string> watchAddress(std::string_view videoID) { return Library::watchURL(videoID); }

std::optional<std::string> channelAddress(std::string_view channelID) {
  if (channelID.empty()) return std::nullopt;
  return base().appendingPathComponent("channel").appendingPathComponent(channelID).string();
}

std::optional<std::string> playlistAddress(std::string_view playlistID) {
  if (playlistID.empty()) return std::nullopt;
  return base().appendingPathComponent("playlist").withQueryItems({{"list", std::string(playlistID)}}).string();
}

std::optional<std::string> playlistThumbnailURL(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::optional<Platform::UrlComponents> parts = Platform::UrlComponents::parse(*text);
  if (!parts) return std::nullopt;
  const std::vector<std::string> pieces = pathPieces(parts->path());
  const auto vi = std::find(pieces.begin(), pieces.end(), "vi");
  // Both tests are needed before reading vi + 1: the path may have no "vi" piece, or end with it.
  // With the pieces "vi", "abc", "hq.jpg" the id taken is "abc".
  if (vi == pieces.end() || vi + 1 == pieces.end()) return std::nullopt;
  return urlText(VideoAPI::thumbnailURL(*(vi + 1)));
}

std::string durationText(std::int64_t seconds) {
  // Clamping first keeps the divisions and remainders below from producing negative fields.
  const std::int64_t s = std::max<std::int64_t>(seconds, 0);
  char text[48];
  // Minutes wrap at 60 only in the hour form: 3661 gives 1, 1 and 1, so "1:01:01". Below 3600 the
  // minutes cannot exceed 59, so 3599 gives "59:59".
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                  static_cast<long long>((s / 60) % 60), static_cast<long long>(s % 60));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
  }
  return text;
}

std::string groupedNumber(std::int64_t count, AppLanguage language) {
  UErrorCode status = U_ZERO_ERROR;
  // The temporary string supplies a null-terminated name and lives until the end of this
  // statement; the Locale keeps its own copy.
  const icu::Locale locale(std::string(languageCode(language)).c_str());
  std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(locale, status));
  // Without a formatter the number is still shown, as ungrouped digits.
  if (U_FAILURE(status) || !format) return std::to_string(count);
  format->setGroupingUsed(true);
  icu::UnicodeString text;
  format->format(static_cast<int64_t>(count), text);
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::optional<std::string> channelViewsText(const std::optional<std::int64_t>& totalViews, AppLanguage language) {
  if (!totalViews || *totalViews <= 0) return std::nullopt;
  // The number is inserted before translation, so L10n::t receives the complete text, such as
  // "1,234 次观看", and not a template.
  return L10n::t(groupedNumber(*totalViews, language) + " 次观看", language);
}

std::string compactNumber(std::int64_t count, AppLanguage language) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale locale(std::string(languageCode(language)).c_str());
  // The calls share one status, and ICU calls do nothing once it holds a failure, so a single test
  // after the chain is enough.
  const icu::UnicodeString text = icu::number::NumberFormatter::withLocale(locale)
                                      .notation(icu::number::Notation::compactShort())
                                      .formatInt(count, status)
                                      .toString(status);
  if (U_FAILURE(status)) return std::to_string(count);
  std::string out;
  text.toUTF8String(out);
  return out;
}

// Strips one scale suffix, then accepts only digits, commas and one decimal point. "935K" becomes
// "935" with scale 1e3, giving 935000. Anything else, including a bare "K" or a text over 32
// characters, yields nothing, which tells compactShortText to leave the text alone.
std::optional<std::int64_t> countOfShortText(std::string_view text) {
  if (text.empty() || text.size() > 32) return std::nullopt;
  double scale = 1;
  switch (text.back()) {
    case 'K':
    case 'k': scale = 1e3; break;
    case 'M':
    case 'm': scale = 1e6; break;
    case 'B':
    case 'b': scale = 1e9; break;
    default: break;
  }
  if (scale != 1) text.remove_suffix(1);
  // The platform writes its short billions "3.9bn".
  if (scale == 1 && text.ends_with("bn")) {
    scale = 1e9;
    text.remove_suffix(2);
  }
  std::string digits;
  bool point = false;
  for (char c : text) {
    // Commas are skipped wherever they stand, so "12,345" collects "12345".
    if (c == ',') continue;
    // Only the first point is accepted; a second one falls into the next branch and rejects the
    // text.
    if (c == '.' && !point) {
      point = true;
    } else if (c < '0' || c > '9') {
      return std::nullopt;
    }
    digits += c;
  }
  if (digits.empty() || digits == ".") return std::nullopt;
  // Rounding instead of truncating keeps a product that lands just under a whole number from
  // losing one.
  return static_cast<std::int64_t>(std::llround(std::strtod(digits.c_str(), nullptr) * scale));
}

std::string compactShortText(std::string_view text, AppLanguage language) {
  const std::optional<std::int64_t> count = countOfShortText(text);
  return count ? compactNumber(*count, language) : std::string(text);
}

std::optional<std::string> videoMetadata(const std::optional<std::string>& views,
                                         const std::optional<std::int64_t>& count,
                                         const std::optional<std::string>& published, AppLanguage language) {
  std::vector<std::string> parts;
  // An empty views text counts as missing, so the count can still take its place. Unlike
  // channelViewsText, a count of 0 is written here.
  if (views && !views->empty()) {
    parts.push_back(*views);
  } else if (count) {
    parts.push_back(L10n::t(groupedNumber(*count, language) + " 次观看", language));
  }
  if (published && !published->empty()) parts.push_back(*published);
  if (parts.empty()) return std::nullopt;
  std::string line = parts[0];
  for (std::size_t i = 1; i < parts.size(); ++i) line += " \u00B7 " + parts[i];
  return line;
}

// Walks the words separated by spaces and rewrites the first that starts with a digit and ends in
// a scale suffix, keeping the text on both sides. In "1.8K Aufrufe" the word is [0, 4), and "
// Aufrufe" is appended unchanged. A word such as "4am" passes this test too, but countOfShortText
// rejects it, so it comes back as it was.
std::string localizedViewsText(std::string_view text, AppLanguage language) {
  for (std::size_t start = 0; start < text.size();) {
    // The last word has no space after it; taking the minimum turns npos into the end of the text.
    // Two spaces in a row give an empty word, which the test below guards against before calling
    // back().
    const std::size_t end = std::min(text.find(' ', start), text.size());
    const std::string_view word = text.substr(start, end - start);
    const bool shortened = !word.empty() && (std::string_view("KkMmBb").find(word.back()) != std::string_view::npos ||
                                             word.ends_with("bn"));
    if (shortened && word.front() >= '0' && word.front() <= '9')
      return std::string(text.substr(0, start)) + compactShortText(word, language) + std::string(text.substr(end));
    start = end + 1;
  }
  return std::string(text);
}

std::optional<std::string> cardMetadata(const std::optional<std::string>& views,
                                        const std::optional<std::int64_t>& count,
                                        const std::optional<std::string>& publishedText,
                                        const std::optional<std::int64_t>& published, AppLanguage language) {
  // A language other than English that shares English's server locale would get English texts from
  // the server. This condition is true when that does not apply, so the server's wording can be
  // used.
  if (language == AppLanguage::english || serverLocale(language) != serverLocale(AppLanguage::english))
    return videoMetadata(views ? std::optional(localizedViewsText(*views, language)) : std::nullopt, count,
                         publishedText, language);
  // Passing no views text makes videoMetadata build that part from the count, which is then
  // translated.
  return videoMetadata(std::nullopt, count, shownPublished(publishedText, published, language), language);
}

std::optional<std::string> shownPublished(const std::optional<std::string>& text,
                                          const std::optional<std::int64_t>& published, AppLanguage language) {
  // The same test as in cardMetadata; the two must agree, or a line could mix the server's English
  // with translated text.
  if (language == AppLanguage::english || serverLocale(language) != serverLocale(AppLanguage::english)) return text;
  if (!published) return std::nullopt;
  const Date date{Seconds(static_cast<double>(*published))};
  return WatchEntry::relativeTimeText(date, currentDate(), language,
                                      [language](std::string_view t) { return L10n::t(t, language); });
}

std::optional<CardData> searchCard(const NativeSearchResult& r, AppLanguage language) {
  if (r.type == "video") {
    if (!r.videoId || !r.title) return std::nullopt;
    // The values are matched to fields by position. Several neighbours are optional strings, so a
    // swapped pair would still compile.
    return VideoCardData{*r.videoId,
                         *r.title,
                         r.author,
                         r.authorId,
                         cardMetadata(r.viewCountText, r.viewCount, r.publishedText, r.published, language),
                         r.lengthSeconds,
                         watchAddress(*r.videoId),
                         std::nullopt};
  }
  if (r.type == "channel") {
    if (!r.authorId || !r.author) return std::nullopt;
    std::optional<std::string> avatar;
    // back() needs a non-empty list; the last thumbnail listed is the one used.
    if (r.authorThumbnails && !r.authorThumbnails->empty())
      avatar = urlText(VideoAPI::imageURL(r.authorThumbnails->back().url));
    return ChannelCardData{*r.author, *r.authorId, avatar, r.subCount, r.description, channelAddress(*r.authorId)};
  }
  if (r.type == "playlist") {
    if (!r.playlistId || !r.title) return std::nullopt;
    return PlaylistCardData{*r.title, r.author, r.videoCount, playlistThumbnailURL(r.playlistThumbnail),
                            playlistAddress(*r.playlistId)};
  }
  return std::nullopt;
}

VideoCardData channelVideoCard(const NativeVideo& v, std::string_view channelAuthor, AppLanguage language) {
  // The two empty values are author and authorID; the channel's name goes only into the last
  // field, menuAuthor.
  return {v.videoId,
          v.title,
          std::nullopt,
          std::nullopt,
          cardMetadata(v.viewCountText, v.viewCount, v.publishedText, v.published, language),
          v.lengthSeconds,
          watchAddress(v.videoId),
          std::string(channelAuthor)};
}

VideoCardData playlistVideoCard(const PlaylistVideoItem& item, const PlaylistImport& playlist,
                                const PlaylistImportRoute& route) {
  // An empty item author counts as missing and falls back to the playlist's, which may be absent
  // too. The author line then stays empty, while menuAuthor becomes "" and not nothing, so the
  // card still carries the menu.
  std::optional<std::string> author = item.author.empty() ? playlist.author : std::optional(item.author);
  return {item.videoID,
          item.title,
          author,
          std::nullopt,
          std::nullopt,
          item.lengthSeconds,
          playlistVideoAddress(item, route),
          author.value_or("")};
}

int homeGridCollapsedLimit(double width, std::optional<double> adaptiveMinimum, std::optional<double> spacing) {
  if (!adaptiveMinimum) return 2;
  const double s = spacing.value_or(8);
  // n columns need n * minimum + (n - 1) * s, so n is at most (width + s) / (minimum + s). With
  // width 1000, minimum 240 and spacing 8 that is 1008 / 248, about 4.06, so 4 columns and 8
  // items.
  const double fit = std::trunc((width + s) / (*adaptiveMinimum + s));
  // The clamp comes before the cast because converting a double outside int's range is undefined.
  // The max keeps one column when the width is smaller than the minimum.
  return 2 * std::max(1, static_cast<int>(std::clamp(fit, 0.0, 100000.0)));
}

}  // namespace Nimbrel::Pages
