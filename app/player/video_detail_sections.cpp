/*
 * Pure decisions for the detail page: each function turns a few flags, counts or texts into what a
 * section shows, and keeps no state between calls. The order of the checks sets the precedence,
 * such as an error before loading or running caching before a stored copy. Callers therefore ask
 * again with fresh inputs whenever the model changes.
 */
#include "app/player/video_detail_sections.hpp"

#include "app/routing/video_route.hpp"

#include <set>

namespace Nimbrel::DetailSections {

DetailBody detailBody(bool hasMetadata, bool hasError) {
  if (hasMetadata) return DetailBody::information;
  return hasError ? DetailBody::failure : DetailBody::placeholder;
}

DescriptionBox descriptionBox(bool hasContent, bool hasFullMetadata, bool loadFailed) {
  if (hasContent || hasFullMetadata) return DescriptionBox::shown;
  return loadFailed ? DescriptionBox::hidden : DescriptionBox::placeholder;
}

// Steps past one line break per allowed line, so `at` ends where the hidden part begins. With 2
// lines, "a\nb\nc" gives at = 4 and "a\nb…", while "a\nb\n" ends exactly there and gives "a\nb"
// without the mark.
std::string collapsedDescription(std::string_view text, std::size_t lines) {
  std::size_t at = 0;
  for (std::size_t line = 0; line < lines; ++line) {
    const std::size_t end = text.find('\n', at);
    // There are fewer breaks than allowed lines, so nothing is hidden and the text is returned
    // untouched, trailing blanks included.
    if (end == std::string_view::npos) return std::string(text);
    at = end + 1;
  }
  std::string_view kept = text.substr(0, at);
  while (!kept.empty() && (kept.back() == '\n' || kept.back() == ' ')) kept.remove_suffix(1);
  if (at >= text.size()) return std::string(kept);
  return std::string(kept) + "…";
}

std::vector<RecommendedVideo> validRecommendations(const std::vector<RecommendedVideo>& videos) {
  std::vector<RecommendedVideo> result;
  std::set<std::string> seen;
  for (const RecommendedVideo& video : videos) {
    if (!VideoRoute::isValidID(video.videoId)) continue;
    // insert reports false for an id already seen, which keeps the first entry and the order of
    // the input.
    if (!seen.insert(video.videoId).second) continue;
    result.push_back(video);
  }
  return result;
}

RecommendationsBody recommendationsBody(bool hasMetadata, bool hasFullMetadata, std::optional<std::size_t> listed,
                                        bool loadFailed) {
  // After a failed load only a record that lists entries goes on to show rows; the rest get the
  // text, even with no metadata at all.
  if (loadFailed && !(hasMetadata && listed && *listed > 0)) return RecommendationsBody::noneText;
  if (!hasMetadata) return RecommendationsBody::placeholder;
  // A short record (from the offline copy or the player's preview) without a list: the full
  // record is still on its way.
  if (!hasFullMetadata && !listed) return RecommendationsBody::placeholder;
  if (listed && *listed > 0) return RecommendationsBody::rows;
  return RecommendationsBody::noneText;
}

PlayerStatus playerStatus(bool loading, bool hasError) {
  if (hasError) return PlayerStatus::failure;
  return loading ? PlayerStatus::loading : PlayerStatus::hidden;
}

CommentsControls commentsControls(bool loaded, bool loading, bool empty, bool hasError, bool hasContinuation) {
  CommentsControls c;
  c.headerButton = !loaded && !loading;
  c.noneText = loaded && empty;
  c.progress = loading;
  c.retryRow = hasError;
  // Hidden on an error because the retry row takes its place, and during loading so that the next
  // page is not requested twice.
  c.moreButton = !hasError && hasContinuation && !loading;
  return c;
}

std::string cacheLabel(std::int64_t height) {
  return std::to_string(height) + (height >= 1080 ? "p（高清，有声音）" : "p（有声音）");
}

std::string cacheHelp(std::size_t optionCount, std::optional<std::int64_t> storedHeight) {
  if (storedHeight) return "已缓存 " + std::to_string(*storedHeight) + "p，可更换清晰度或删除本地缓存";
  return optionCount > 0 ? "选择分辨率缓存到这台电脑，下次优先从本地播放" : "当前视频没有可缓存的兼容格式";
}

CacheControl cacheControl(bool isCaching, bool stored, std::size_t optionCount) {
  CacheControl c;
  if (isCaching) {
    c.label = CacheControl::Label::caching;
    c.enabled = false;
    // The button is disabled while caching but keeps its full look, since it then shows activity.
    c.dimmedWhenDisabled = false;
    return c;
  }
  c.label = stored ? CacheControl::Label::cached : CacheControl::Label::notCached;
  // A stored copy keeps the button usable without any options, because the menu also deletes the
  // copy.
  c.enabled = stored || optionCount > 0;
  return c;
}

bool cachePickerOpens(bool hasMetadata, bool isCaching, std::size_t optionCount, bool stored) {
  return hasMetadata && !isCaching && (optionCount > 0 || stored);
}

std::vector<VideoMenuItem> videoContextMenu(const VideoMenuInputs& in) {
  using Action = VideoMenuItem::Action;
  std::vector<VideoMenuItem> items;
  items.push_back({Action::play, "播放", "play", true, false});
  items.push_back({Action::addToFolder, "添加到文件夹", "folder-simple", in.foldersLoaded, false});
  if (in.removesLocalCache) {
    items.push_back({Action::removeLocalCache, "移除本地缓存", "trash", true, false});
  } else {
    // Disabled while options load or a caching runs, so that a second one cannot be started from
    // here.
    items.push_back({Action::cache, "缓存", "download-simple", !in.loadingCacheOptions && !in.isCaching, false});
  }
  if (in.removesFromFolder) items.push_back({Action::removeFromFolder, "从文件夹移除", "minus-circle", true, true});
  return items;
}

}  // namespace Nimbrel::DetailSections
