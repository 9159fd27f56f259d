/*
 * Builds and updates the page kept for one channel: a first page from a fetched channel, later
 * refreshes, appended older videos, and the JSON form. The methods first, refreshing and appending
 * each return a new page and send their video lists through merge, which keeps the ids unique and
 * non-empty. The paging state moves with the lists: appending takes it from the page just added,
 * and refreshing drops it when the fresh videos share no id with the kept ones.
 */
#include "app/pages/channel_page.hpp"

#include "app/api/record_reader.hpp"

#include <boost/json.hpp>

#include <algorithm>
#include <set>
#include <unordered_map>

namespace Nimbrel::Pages {

using VideoAPI::RecordReader;

namespace {

template <class T>
void takeIfMissing(std::optional<T>& into, const std::optional<T>& from) {
  if (!into) into = from;
}

}  // namespace

ChannelVideoPage ChannelVideoPage::fromJson(const boost::json::value& value, const std::string& path) {
  const RecordReader read(value, path);
  return {read.list<NativeVideo>("videos", [](const auto& v, const auto& at) { return NativeVideo::fromJson(v, at); }),
          read.optionalText("continuation")};
}

// Works in two passes: the first builds one merged record per id, the second sets the order. With
// existing a, b and incoming c, b the result is c, b, a when `prepend` is set, else a, b, c; b has
// the incoming fields over the existing ones in both.
std::vector<NativeVideo> CachedChannelPage::merge(const std::vector<NativeVideo>& existing,
                                                  const std::vector<NativeVideo>& incoming, bool prepend) {
  std::unordered_map<std::string, NativeVideo> index;
  for (const NativeVideo& video : existing) index.try_emplace(video.videoId, video);
  for (const NativeVideo& video : incoming) {
    NativeVideo merged = video;
    if (const auto old = index.find(video.videoId); old != index.end()) {
      const NativeVideo& o = old->second;
      takeIfMissing(merged.author, o.author);
      takeIfMissing(merged.authorId, o.authorId);
      takeIfMissing(merged.viewCount, o.viewCount);
      takeIfMissing(merged.viewCountText, o.viewCountText);
      takeIfMissing(merged.published, o.published);
      takeIfMissing(merged.publishedText, o.publishedText);
      takeIfMissing(merged.lengthSeconds, o.lengthSeconds);
    }
    // Stored back at once, so an id repeated within `incoming` merges with its earlier occurrence
    // and the last one wins.
    index.insert_or_assign(video.videoId, std::move(merged));
  }
  std::vector<NativeVideo> result;
  std::set<std::string> emitted;
  const auto walk = [&](const std::vector<NativeVideo>& list) {
    for (const NativeVideo& video : list)
      if (!video.videoId.empty() && emitted.insert(video.videoId).second) result.push_back(index.at(video.videoId));
  };
  walk(prepend ? incoming : existing);
  walk(prepend ? existing : incoming);
  return result;
}

CachedChannelPage CachedChannelPage::first(const NativeChannel& fresh, AppLanguage language) {
  CachedChannelPage page;
  page.language = std::string(rawValue(language));
  page.channel = fresh;
  // Merging into an empty list drops empty and repeated ids, which ChannelPageCache refuses when
  // it reads a page back.
  page.channel.latestVideos = merge({}, fresh.latestVideos, true);
  page.refreshedAt = Library::now();
  return page;
}

CachedChannelPage CachedChannelPage::refreshing(const NativeChannel& fresh) const {
  std::set<std::string> kept;
  for (const NativeVideo& video : channel.latestVideos) kept.insert(video.videoId);
  const bool overlap = std::any_of(fresh.latestVideos.begin(), fresh.latestVideos.end(),
                                   [&](const NativeVideo& v) { return kept.contains(v.videoId); });
  CachedChannelPage page = *this;
  page.channel = fresh.preservingMissingFields(channel);
  page.channel.latestVideos = merge(channel.latestVideos, fresh.latestVideos, true);
  // With no shared id there may be unread videos between the fresh and the kept ones, so the old
  // paging position and the end-of-history mark are given up. This also happens when either list
  // is empty.
  if (!overlap) {
    page.continuation.reset();
    page.historyComplete = false;
  }
  page.refreshedAt = Library::now();
  page.version = 1;
  return page;
}

CachedChannelPage CachedChannelPage::appending(const ChannelVideoPage& more) const {
  CachedChannelPage page = *this;
  page.channel.latestVideos = merge(channel.latestVideos, more.videos, false);
  page.continuation = more.continuation;
  // An absent and an empty continuation both mean that there is no older page.
  page.historyComplete = !more.continuation || more.continuation->empty();
  page.version = 1;
  return page;
}

CachedChannelPage CachedChannelPage::fromJson(const boost::json::value& value) {
  const RecordReader read(value, "");
  CachedChannelPage page;
  // Clamped before narrowing to int: 4294967297 could otherwise wrap to 1 and pass as the current
  // version, but becomes 1048576 here.
  page.version = static_cast<int>(std::clamp<std::int64_t>(read.integer("version"), -1, 1 << 20));
  page.language = read.text("language");
  const boost::json::value* channel = value.as_object().if_contains("channel");
  if (!channel) throw VideoAPI::DecodingError("channel: missing");
  page.channel = NativeChannel::fromJson(*channel, "channel");
  page.continuation = read.optionalText("continuation");
  page.historyComplete = read.boolean("historyComplete");
  page.refreshedAt = read.number("refreshedAt");
  return page;
}

boost::json::value CachedChannelPage::toJson() const {
  boost::json::object object;
  object["version"] = version;
  object["language"] = language;
  object["channel"] = channel.toJson();
  if (continuation) object["continuation"] = *continuation;
  object["historyComplete"] = historyComplete;
  object["refreshedAt"] = refreshedAt;
  return object;
}

}  // namespace Nimbrel::Pages
