/*
 * Keeps channel pages on disk as JSON, one file per channel and language, and small alias files
 * that lead from a link path to a channel ID. The public read and save methods take the lock and
 * then call the Unlocked helpers, which expect it to be held already. A save reads the stored
 * page, merges the new data into it and writes the result, all under one lock. The Async methods
 * run the same calls through OffMainLoop on a copy of the cache. Stored data that breaks the page
 * or alias rules raises an error and is not treated as a missing page.
 */
#include "app/pages/channel_page_cache.hpp"

#include "app/api/record_reader.hpp"
#include "app/platform/ascii.hpp"
#include "app/platform/off_main_loop.hpp"
#include "bridge/protocol/app_data_directory.hpp"

#include <glib.h>
#include <boost/json.hpp>

#include <algorithm>
#include <set>

namespace Nimbrel::Pages {

using VideoAPI::RecordReader;

namespace {

// A page holds a channel's whole accumulated history; far below this.
constexpr std::size_t kMaxFileBytes = 32 << 20;

}  // namespace

bool validCacheChannelID(std::string_view id) {
  return !id.empty() && id.size() <= 128 && std::all_of(id.begin(), id.end(), Platform::isIDCharacter);
}

ChannelPageCache::ChannelPageCache(std::filesystem::path directory) : directory_(std::move(directory)) {}

// The static is built on the first call, and the language guarantees that this happens once even
// when threads race for it.
ChannelPageCache& ChannelPageCache::shared() {
  static ChannelPageCache cache(Orvel::Bridge::AppDataDirectory::rootURL() / "ChannelMetadata");
  return cache;
}

// Returns the SHA-256 digest as 64 hexadecimal characters. GLib allocates the digest text, so it
// is copied into the string and released with g_free.
std::string ChannelPageCache::hash(std::string_view text) {
  gchar* digest =
      g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(text.data()), text.size());
  std::string hex(digest);
  g_free(digest);
  return hex;
}

// The language is part of the hashed text, so the same channel has a separate page in each
// language. The file name has a fixed length whatever the ID: 8 + 64 + 5 = 77 characters.
std::filesystem::path ChannelPageCache::pageFile(const std::string& channelID, AppLanguage language) const {
  return directory_ / ("channel-" + hash(std::string(rawValue(language)) + ":" + channelID) + ".json");
}

// A link path may contain slashes; hashing it gives a single file name inside the folder.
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
  // The alias stores its own path next to the ID, so a file that belongs to another path is
  // refused. The ID is checked too, since it goes on to choose the page file.
  if (read.text("path") != path || !validCacheChannelID(channelID)) throw ChannelCacheError();
  return channelID;
}

std::optional<CachedChannelPage> ChannelPageCache::readUnlocked(const ChannelPageRoute& route, AppLanguage language) {
  // A route that already carries the channel ID needs no alias lookup.
  if (route.channelID) return readByIDUnlocked(*route.channelID, rawValue(language));
  const std::optional<std::string> channelID = aliasUnlocked(route);
  if (!channelID) return std::nullopt;
  return readByIDUnlocked(*channelID, rawValue(language));
}

// Returns nullopt when readJsonFile yields no document, and throws when the arguments or the
// stored page break a rule. The ID and language are checked before a file name is made from them.
std::optional<CachedChannelPage> ChannelPageCache::readByIDUnlocked(const std::string& channelID,
                                                                    std::string_view language) {
  if (!validCacheChannelID(channelID)) throw ChannelCacheError();
  const std::optional<AppLanguage> known = appLanguageFromRawValue(language);
  if (!known) throw ChannelCacheError();
  const std::optional<boost::json::value> document = Library::readJsonFile(pageFile(channelID, *known), kMaxFileBytes);
  if (!document) return std::nullopt;
  CachedChannelPage page = CachedChannelPage::fromJson(*document);
  std::set<std::string> ids;
  const bool videosValid =
      std::all_of(page.channel.latestVideos.begin(), page.channel.latestVideos.end(),
                  [&](const NativeVideo& v) { return !v.videoId.empty() && ids.insert(v.videoId).second; });
  // The file name is only a hash, so the page must itself state the language and channel it was
  // looked up by. Empty or repeated video ids are refused as well; the insert into `ids` fails on
  // the second occurrence.
  if (page.version != 1 || page.language != language || page.channel.authorId != channelID || !videosValid)
    throw ChannelCacheError();
  return page;
}

// The caller must hold the lock. The checks come before the first write, so a refused page or
// alias leaves both files as they were.
void ChannelPageCache::writeUnlocked(const CachedChannelPage& page, const ChannelPageRoute& route) {
  const std::optional<AppLanguage> language = appLanguageFromRawValue(page.language);
  if (!language) throw ChannelCacheError();
  // Refuses to write over a page or an alias that exists but cannot be read.
  readByIDUnlocked(page.channel.authorId, page.language);
  if (!route.channelID) aliasUnlocked(route);
  std::filesystem::create_directories(directory_);
  Library::writeFile(pageFile(page.channel.authorId, *language), boost::json::serialize(page.toJson()));
  // The alias is written after the page, so if writing the page throws, no new alias is left
  // pointing to it.
  if (!route.channelID) {
    const boost::json::object alias{{"path", route.decodedPath()}, {"channelID", page.channel.authorId}};
    Library::writeFile(aliasFile(route.decodedPath()), boost::json::serialize(alias));
  }
}

CachedChannelPage ChannelPageCache::saveRefreshedChannel(const NativeChannel& fresh, const ChannelPageRoute& route,
                                                         AppLanguage language) {
  // Held from the read to the write, so another save through this lock can't slip in between and
  // have its changes overwritten.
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
  // The stored page is preferred to `shown`, because it may have been refreshed since it was
  // displayed; `shown` is the base only when nothing is stored.
  CachedChannelPage page = existing.value_or(shown).appending(more);
  writeUnlocked(page, route);
  return page;
}

Platform::Task<std::optional<CachedChannelPage>> ChannelPageCache::readAsync(ChannelPageRoute route,
                                                                             AppLanguage language) {
  // The route is moved into the work and the cache is copied, so the work doesn't depend on the
  // caller's objects. The lambda is mutable because read is not a const method.
  Platform::OffMainLoop<std::optional<CachedChannelPage>> work(
      [self = *this, route = std::move(route), language]() mutable { return self.read(route, language); });
  co_return co_await work;
}

Platform::Task<CachedChannelPage> ChannelPageCache::saveRefreshedChannelAsync(NativeChannel fresh,
                                                                              ChannelPageRoute route,
                                                                              AppLanguage language) {
  // The copied cache still locks through the same serial_, so work running off the main loop takes
  // turns with the direct calls.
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
