/*
 * Builds the dependency bundle a native page model needs, so window tests can run real pages
 * against an HTTP server they control. Searches, channels and playlists go through the one shared
 * client, while the caches are the caller's own objects. Nothing is fetched here: each closure
 * sends its request when the page calls it.
 */
#pragma once
// What the native pages' window tests share: the pages' dependencies over the JSON client of a
// server (a stand-in or the real server program) with the test's own page caches, and the waits
// on the main loop.
#include "app/api/video_api.hpp"
#include "app/pages/native_page_model.hpp"
#include "app/pages/playlist_import.hpp"
#include "app/translations/app_language.hpp"
#include "tests/app/views/gui_waits.hpp"

#include <memory>

namespace NimbrelTest {

// The caches are stored as plain pointers and must outlive every page built from the result. The
// client is shared, because each closure that uses it keeps its own reference.
inline Nimbrel::Pages::NativePageModel::Dependencies nativePageDependencies(
    const std::shared_ptr<Nimbrel::VideoAPI::Client>& client, Nimbrel::Pages::SearchResultsCache& searches,
    Nimbrel::Pages::PlaylistPageCache& playlists, Nimbrel::Pages::ChannelPageCache& channels) {
  using namespace Nimbrel;
  Pages::NativePageModel::Dependencies d;
  d.language = currentAppLanguage();
  d.searchCache = &searches;
  d.playlistCache = &playlists;
  d.channelCache = &channels;
  // The language is read when the search runs, whereas `d.language` is fixed when the bundle is
  // built.
  d.searchFetcher = [client](std::string query, std::int64_t page, const Platform::Cancellation& c) {
    return client->fetch<std::vector<Pages::NativeSearchResult>>(
        "api/v1/search", {{"q", query}, {"page", std::to_string(page)}}, currentAppLanguage(), c);
  };
  d.channelAPI.resolve = [](Pages::ChannelPageRoute route, AppLanguage,
                            const Platform::Cancellation&) -> Platform::Task<std::string> {
    // Resolving asks no server, so only routes that already carry a channel ID lead to a channel.
    co_return route.channelID.value_or("");
  };
  d.channelAPI.channel = [client](std::string id, AppLanguage language, const Platform::Cancellation& c) {
    return client->fetch<Pages::NativeChannel>("api/v1/channels/" + id, {}, language, c);
  };
  d.channelAPI.videos = [client](std::string id, std::optional<std::string>, AppLanguage language,
                                 const Platform::Cancellation& c) {
    return client->fetch<Pages::ChannelVideoPage>("api/v1/channels/" + id + "/videos", {{"sort_by", "newest"}},
                                                  language, c);
  };
  d.playlistFetcher = [client](Pages::PlaylistImportRoute route, const Platform::Cancellation& c) {
    // The inner closure refers to the caller's cancellation, which has to live until the import
    // finishes.
    return Pages::PlaylistImportAPI::fetch(route, [client, &c](std::string path, std::vector<Platform::QueryItem> q) {
      return client->fetch<Pages::PlaylistImportResponse>(path, std::move(q), currentAppLanguage(), c);
    });
  };
  return d;
}

}  // namespace NimbrelTest
