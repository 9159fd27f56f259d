#pragma once
// What the native pages draw, decided without a display: which card an item becomes and with
// which data, the texts built from values, the addresses handed to navigation, and how many
// items a collapsed home section shows. The GTK views only render these.
#include "app/pages/native_page_route.hpp"
#include "app/pages/playlist_import.hpp"
#include "app/translations/app_language.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace Nimbrel::Pages {

struct VideoCardData {
  std::string videoID;
  std::string title;
  std::optional<std::string> author;
  // When present and non-empty the author line opens this channel.
  std::optional<std::string> authorID;
  std::optional<std::string> metadata;
  std::optional<std::int64_t> lengthSeconds;
  // The watch page; nothing for an id that is no video id (the card then opens nothing).
  std::optional<std::string> address;
  // The card carries the video menu, which names this author; nothing for a card without one
  // (a search result).
  std::optional<std::string> menuAuthor;
  bool operator==(const VideoCardData&) const = default;
};

struct ChannelCardData {
  std::string name;
  std::string channelID;
  std::optional<std::string> avatarURL;
  std::optional<std::int64_t> subscribers;
  std::optional<std::string> description;
  std::optional<std::string> address;
  bool operator==(const ChannelCardData&) const = default;
};

struct PlaylistCardData {
  std::string title;
  std::optional<std::string> author;
  std::optional<std::int64_t> videoCount;
  std::optional<std::string> thumbnailURL;
  std::optional<std::string> address;
  bool operator==(const PlaylistCardData&) const = default;
};

using CardData = std::variant<VideoCardData, ChannelCardData, PlaylistCardData>;

// The card of a search result; nothing for an unknown kind or a result lacking its fields.
std::optional<CardData> searchCard(const NativeSearchResult& result, AppLanguage language);
// The cards of a channel's videos: no author line, the channel's name in the context menu.
VideoCardData channelVideoCard(const NativeVideo& video, std::string_view channelAuthor, AppLanguage language);
// The card of a playlist row: its author, else the playlist's (in the menu, else none).
VideoCardData playlistVideoCard(const PlaylistVideoItem& item, const PlaylistImport& playlist,
                                const PlaylistImportRoute& route);

// Local-server addresses handed to navigation; nothing when one cannot be formed.
std::optional<std::string> watchAddress(std::string_view videoID);
std::optional<std::string> channelAddress(std::string_view channelID);
std::optional<std::string> playlistAddress(std::string_view playlistID);
// The local thumbnail of the video id that follows the first path piece "vi".
std::optional<std::string> playlistThumbnailURL(const std::optional<std::string>& text);

// "1:01", "59:59", "1:00:00"; negative counts as 0.
std::string durationText(std::int64_t seconds);
// `count` with the language's digit grouping ("1,234", "1.234", "1 234").
std::string groupedNumber(std::int64_t count, AppLanguage language);
// A channel header's total views ("1,234 次观看" in `language`); none when the count is absent
// or 0, which is what the server answers for a channel that shows no count.
std::optional<std::string> channelViewsText(const std::optional<std::int64_t>& totalViews, AppLanguage language);

// `count` in the language's short compact form ("935K", "93.5万", "93万", "9.4万").
std::string compactNumber(std::int64_t count, AppLanguage language);
// The count of a short English count as the server writes it ("935K", "1.2M", "3B", "3.9bn",
// "12,345"), or nothing for any other text.
std::optional<std::int64_t> countOfShortText(std::string_view text);
// A short English count as the server writes it, in the language's compact form
// (countOfShortText, then compactNumber); any other text as it stands.
std::string compactShortText(std::string_view text, AppLanguage language);
// The server's views text with its short count ("1.8K Aufrufe": the server writes its counts
// short in English in every language) in the language's compact form ("1800 Aufrufe"); any
// other text as it stands.
std::string localizedViewsText(std::string_view text, AppLanguage language);
// The views text (else the grouped count followed by " 次观看", translated) and the published
// text, joined by " · "; nothing when both are missing.
std::optional<std::string> videoMetadata(const std::optional<std::string>& views,
                                         const std::optional<std::int64_t>& count,
                                         const std::optional<std::string>& published, AppLanguage language);
// The metadata line of a card: videoMetadata of the server's texts where the server speaks
// `language`, its short count written as the language writes it (localizedViewsText); else
// (Thai) written here from the numbers alone, the count as above and the publishing time (Unix
// seconds) as the language's relative time, the server's English texts left out.
// The server's publishing text where it speaks `language`; else the publishing time (Unix
// seconds) as the language's relative time, or nothing.
std::optional<std::string> shownPublished(const std::optional<std::string>& text,
                                          const std::optional<std::int64_t>& published, AppLanguage language);
std::optional<std::string> cardMetadata(const std::optional<std::string>& views,
                                        const std::optional<std::int64_t>& count,
                                        const std::optional<std::string>& publishedText,
                                        const std::optional<std::int64_t>& published, AppLanguage language);

// Items a collapsed home section shows: two rows of as many adaptive columns of `minimum`
// (with `spacing`) as `width` holds, at least one per row; 2 for a fixed column.
int homeGridCollapsedLimit(double width, std::optional<double> adaptiveMinimum, std::optional<double> spacing);

}  // namespace Nimbrel::Pages
