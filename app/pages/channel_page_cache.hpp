#pragma once
// What a channel page shows and keeps on disk for one channel in one interface language, and
// the store of these pages in the folder ChannelMetadata of the data root:
//   channel-<sha256 of "<language>:<channel id>">.json   one page (compact JSON)
//   alias-<sha256 of the link's decoded path>.json      {"path", "channelID"} for a link by
//                                                        handle, user or custom name
// A file that exists but cannot be read or fails its checks is never written over. The store
// runs its operations one at a time; each save reads, merges and writes as one operation, so
// two saves of one channel never lose each other's videos. The operations block on the disk:
// the asynchronous forms run them off the main loop.
#include "app/pages/channel_page.hpp"
#include "app/pages/native_page_route.hpp"
#include "app/platform/main_loop_task.hpp"
#include "app/translations/app_language.hpp"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Nimbrel::Pages {

// An id, alias or page that fails the cache's checks.
class ChannelCacheError : public std::runtime_error {
 public:
  ChannelCacheError() : std::runtime_error("The channel cache holds data it cannot use.") {}
};

// Not empty, at most 128 characters, each an ASCII letter, digit, "_" or "-".
bool validCacheChannelID(std::string_view id);

class ChannelPageCache {
 public:
  explicit ChannelPageCache(std::filesystem::path directory);
  // <data root>/ChannelMetadata.
  static ChannelPageCache& shared();

  const std::filesystem::path& directory() const { return directory_; }
  std::filesystem::path pageFile(const std::string& channelID, AppLanguage language) const;
  std::filesystem::path aliasFile(const std::string& linkPath) const;
  static std::string hash(std::string_view text);

  // Blocking forms. A missing file gives nothing; ChannelCacheError for failed checks; other
  // read and decoding errors pass through.
  std::optional<CachedChannelPage> read(const ChannelPageRoute& route, AppLanguage language);
  std::optional<CachedChannelPage> read(const std::string& channelID, AppLanguage language);
  CachedChannelPage saveRefreshedChannel(const NativeChannel& fresh, const ChannelPageRoute& route,
                                         AppLanguage language);
  CachedChannelPage saveAppendedVideos(const ChannelVideoPage& page, const CachedChannelPage& shown,
                                       const ChannelPageRoute& route);

  // The same, off the main loop.
  Platform::Task<std::optional<CachedChannelPage>> readAsync(ChannelPageRoute route, AppLanguage language);
  Platform::Task<CachedChannelPage> saveRefreshedChannelAsync(NativeChannel fresh, ChannelPageRoute route,
                                                              AppLanguage language);
  Platform::Task<CachedChannelPage> saveAppendedVideosAsync(ChannelVideoPage page, CachedChannelPage shown,
                                                            ChannelPageRoute route);

 private:
  std::optional<CachedChannelPage> readUnlocked(const ChannelPageRoute& route, AppLanguage language);
  std::optional<CachedChannelPage> readByIDUnlocked(const std::string& channelID, std::string_view language);
  std::optional<std::string> aliasUnlocked(const ChannelPageRoute& route);
  void writeUnlocked(const CachedChannelPage& page, const ChannelPageRoute& route);

  std::filesystem::path directory_;
  // Shared with the workers that run the asynchronous forms.
  std::shared_ptr<std::mutex> serial_ = std::make_shared<std::mutex>();
};

}  // namespace Nimbrel::Pages
