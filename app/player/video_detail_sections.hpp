#pragma once
// What the sections of a video's detail page show, decided without a toolkit: the body of the
// details column and of the recommendations, the player's status panel, the comments' buttons,
// the texts and states of the offline-cache controls, and the items of the right-click menu of
// a video. Texts are the Simplified-Chinese source texts; views pass them through L10n::t.
#include "app/routing/video_metadata.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Nimbrel::DetailSections {

// Below the player: the information and comments, the failure with its reload button, or the
// placeholder.
enum class DetailBody { information, failure, placeholder };
DetailBody detailBody(bool hasMetadata, bool hasError);

// The box of the counts and the description. A short record (the offline copy's or the player's
// preview) without either shows it empty, holding the place of the full record's, until that
// record's load fails (`loadFailed`): then nothing more is on its way and the box goes.
enum class DescriptionBox { shown, placeholder, hidden };
DescriptionBox descriptionBox(bool hasContent, bool hasFullMetadata, bool loadFailed);

// The description while collapsed: its first `lines` lines, with "…" after them when more
// follow (each of them is cut again at the width of the page).
std::string collapsedDescription(std::string_view text, std::size_t lines);

// The recommendations of a record, in the server's order: entries without a valid id and
// repeats of an id (the first stays) left out.
std::vector<RecommendedVideo> validRecommendations(const std::vector<RecommendedVideo>& videos);

// The recommendations column's body. `listed` is the number of entries before filtering,
// nothing when the record has no list at all (a short record's); a list whose every entry is
// filtered out gives rows, none of them shown. Once the record's load has failed (`loadFailed`)
// nothing more is on its way: no placeholder.
enum class RecommendationsBody { placeholder, rows, noneText };
RecommendationsBody recommendationsBody(bool hasMetadata, bool hasFullMetadata, std::optional<std::size_t> listed,
                                        bool loadFailed);

// The player's status panel: the failure wins over loading.
enum class PlayerStatus { failure, loading, hidden };
PlayerStatus playerStatus(bool loading, bool hasError);

// The comments section's controls.
struct CommentsControls {
  bool headerButton = false;  // "加载评论"
  bool noneText = false;      // "暂无评论"
  bool progress = false;
  bool retryRow = false;    // the error and "重试"
  bool moreButton = false;  // "加载更多评论"
  bool operator==(const CommentsControls&) const = default;
};
CommentsControls commentsControls(bool loaded, bool loading, bool empty, bool hasError, bool hasContinuation);

// "720p（有声音）", "1080p（高清，有声音）".
std::string cacheLabel(std::int64_t height);
// The cache menu's help: what choosing a quality does, that there is nothing to cache, or the
// quality already stored.
std::string cacheHelp(std::size_t optionCount, std::optional<std::int64_t> storedHeight);

// The cache menu's button.
struct CacheControl {
  enum class Label { caching, cached, notCached } label = Label::notCached;
  bool enabled = false;
  bool dimmedWhenDisabled = true;
  bool operator==(const CacheControl&) const = default;
};
CacheControl cacheControl(bool isCaching, bool stored, std::size_t optionCount);

// Whether the cache-quality dialog opens for the "cache video" key.
bool cachePickerOpens(bool hasMetadata, bool isCaching, std::size_t optionCount, bool stored);

// The right-click menu of a video card, built anew each time it opens.
struct VideoMenuInputs {
  bool foldersLoaded = false;
  // The list removes a stored copy (the list of cached videos) instead of offering to cache.
  bool removesLocalCache = false;
  bool loadingCacheOptions = false;
  bool isCaching = false;
  // The list is a folder page that removes the video from its folder.
  bool removesFromFolder = false;
};
struct VideoMenuItem {
  enum class Action { play, addToFolder, cache, removeLocalCache, removeFromFolder } action = Action::play;
  std::string title;
  std::string icon;
  bool enabled = true;
  bool separatorBefore = false;
  bool operator==(const VideoMenuItem&) const = default;
};
std::vector<VideoMenuItem> videoContextMenu(const VideoMenuInputs& inputs);

}  // namespace Nimbrel::DetailSections
