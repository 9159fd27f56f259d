#include "app/pages/channel_page_cache.hpp"

#include "app/api/record_reader.hpp"
#include "app/platform/off_main_loop.hpp"
#include "bridge/protocol/app_data_directory.hpp"

#include <boost/json.hpp>
#include <glib.h>

#include "app/platform/ascii.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

namespace Nimbrel::Pages {

using VideoAPI::RecordReader;

namespace {

// A page holds a channel's whole accumulated history; far below this.
constexpr std::size_t kMaxFileBytes = 32 << 20;

std::optional<AppLanguage> languageOfRaw(std::string_view raw) {
  for (AppLanguage language : {AppLanguage::zhHans, AppLanguage::zhHant, AppLanguage::english, AppLanguage::japanese,
                               AppLanguage::korean, AppLanguage::german, AppLanguage::spanish, AppLanguage::thai})
    if (rawValue(language) == raw) return language;
  return std::nullopt;
}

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
  page.historyComplete = !more.continuation || more.continuation->empty();
  page.version = 1;
  return page;
}

CachedChannelPage CachedChannelPage::fromJson(const boost::json::value& value) {
  const RecordReader read(value, "");
  CachedChannelPage page;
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

bool validCacheChannelID(std::string_view id) {
  return !id.empty() && id.size() <= 128 && std::all_of(id.begin(), id.end(), Platform::isIDCharacter);
}

ChannelPageCache::ChannelPageCache(std::filesystem::path directory) : directory_(std::move(directory)) {}

ChannelPageCache& ChannelPageCache::shared() {
  static ChannelPageCache cache(Orvel::Bridge::AppDataDirectory::rootURL() / "ChannelMetadata");
  return cache;
}

std::string ChannelPageCache::hash(std::string_view text) {
  gchar* digest = g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(text.data()),
                                              text.size());
  std::string hex(digest);
  g_free(digest);
  return hex;
}

std::filesystem::path ChannelPageCache::pageFile(const std::string& channelID, AppLanguage language) const {
  return directory_ / ("channel-" + hash(std::string(rawValue(language)) + ":" + channelID) + ".json");
}

std::filesystem::path ChannelPageCache::aliasFile(const std::string& linkPath) const {
  return directory_ / ("alias-" + hash(linkPath) + ".json");
}

std::optional<CachedChannelPage> ChannelPageCache::read(const ChannelPageRoute& route, AppLanguage language) {
  const std::lock_guard lock(*serial_);
  return readUnlocked(route, language);
}

std::optional<CachedChannelPage> ChannelPageCache::read(const std::string& channelID, AppLanguage language) {
  const std::lock_guard lock(*serial_);
  return readByIDUnlocked(channelID, rawValue(language));
}

std::optional<std::string> ChannelPageCache::aliasUnlocked(const ChannelPageRoute& route) {
  const std::string path = route.decodedPath();
  const std::optional<boost::json::value> alias = Library::readJsonFile(aliasFile(path), kMaxFileBytes);
  if (!alias) return std::nullopt;
  const RecordReader read(*alias, "");
  std::string channelID = read.text("channelID");
  if (read.text("path") != path || !validCacheChannelID(channelID)) throw ChannelCacheError();
  return channelID;
}

std::optional<CachedChannelPage> ChannelPageCache::readUnlocked(const ChannelPageRoute& route, AppLanguage language) {
  if (route.channelID) return readByIDUnlocked(*route.channelID, rawValue(language));
  const std::optional<std::string> channelID = aliasUnlocked(route);
  if (!channelID) return std::nullopt;
  return readByIDUnlocked(*channelID, rawValue(language));
}

std::optional<CachedChannelPage> ChannelPageCache::readByIDUnlocked(const std::string& channelID,
                                                                   std::string_view language) {
  if (!validCacheChannelID(channelID)) throw ChannelCacheError();
  const std::optional<AppLanguage> known = languageOfRaw(language);
  if (!known) throw ChannelCacheError();
  const std::optional<boost::json::value> document = Library::readJsonFile(pageFile(channelID, *known), kMaxFileBytes);
  if (!document) return std::nullopt;
  CachedChannelPage page = CachedChannelPage::fromJson(*document);
  std::set<std::string> ids;
  const bool videosValid = std::all_of(page.channel.latestVideos.begin(), page.channel.latestVideos.end(),
                                       [&](const NativeVideo& v) { return !v.videoId.empty() && ids.insert(v.videoId).second; });
  if (page.version != 1 || page.language != language || page.channel.authorId != channelID || !videosValid)
    throw ChannelCacheError();
  return page;
}

void ChannelPageCache::writeUnlocked(const CachedChannelPage& page, const ChannelPageRoute& route) {
  const std::optional<AppLanguage> language = languageOfRaw(page.language);
  if (!language) throw ChannelCacheError();
  // Refuses to write over a page or an alias that exists but cannot be read.
  readByIDUnlocked(page.channel.authorId, page.language);
  if (!route.channelID) aliasUnlocked(route);
  std::filesystem::create_directories(directory_);
  Library::writeFile(pageFile(page.channel.authorId, *language), boost::json::serialize(page.toJson()));
  if (!route.channelID) {
    const boost::json::object alias{{"path", route.decodedPath()}, {"channelID", page.channel.authorId}};
    Library::writeFile(aliasFile(route.decodedPath()), boost::json::serialize(alias));
  }
}

CachedChannelPage ChannelPageCache::saveRefreshedChannel(const NativeChannel& fresh, const ChannelPageRoute& route,
                                                         AppLanguage language) {
  const std::lock_guard lock(*serial_);
  const std::optional<CachedChannelPage> existing = readByIDUnlocked(fresh.authorId, rawValue(language));
  CachedChannelPage page = existing ? existing->refreshing(fresh) : CachedChannelPage::first(fresh, language);
  writeUnlocked(page, route);
  return page;
}

CachedChannelPage ChannelPageCache::saveAppendedVideos(const ChannelVideoPage& more, const CachedChannelPage& shown,
                                                       const ChannelPageRoute& route) {
  const std::lock_guard lock(*serial_);
  const std::optional<CachedChannelPage> existing = readByIDUnlocked(shown.channel.authorId, shown.language);
  CachedChannelPage page = existing.value_or(shown).appending(more);
  writeUnlocked(page, route);
  return page;
}

Platform::Task<std::optional<CachedChannelPage>> ChannelPageCache::readAsync(ChannelPageRoute route,
                                                                              AppLanguage language) {
  Platform::OffMainLoop<std::optional<CachedChannelPage>> work(
      [self = *this, route = std::move(route), language]() mutable { return self.read(route, language); });
  co_return co_await work;
}

Platform::Task<CachedChannelPage> ChannelPageCache::saveRefreshedChannelAsync(NativeChannel fresh,
                                                                           ChannelPageRoute route,
                                                                           AppLanguage language) {
  Platform::OffMainLoop<CachedChannelPage> work(
      [self = *this, fresh = std::move(fresh), route = std::move(route), language]() mutable {
        return self.saveRefreshedChannel(fresh, route, language);
      });
  co_return co_await work;
}

Platform::Task<CachedChannelPage> ChannelPageCache::saveAppendedVideosAsync(ChannelVideoPage more,
                                                                         CachedChannelPage shown,
                                                                         ChannelPageRoute route) {
  Platform::OffMainLoop<CachedChannelPage> work(
      [self = *this, more = std::move(more), shown = std::move(shown), route = std::move(route)]() mutable {
        return self.saveAppendedVideos(more, shown, route);
      });
  co_return co_await work;
}

}  // namespace Nimbrel::Pages
