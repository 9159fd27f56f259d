#include "server/content/playlists/mix.hpp"

#include "lib/json/error.hpp"
#include "server/base/core/blocking.hpp"
#include "server/base/core/shared_reads.hpp"
#include "server/base/errors/exceptions.hpp"
#include "server/content/playlists/list_panels.hpp"
#include "server/platform/yt_backend/platform_failures.hpp"
#include "server/platform/yt_backend/youtube_connection_pool.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <stdexcept>
#include <string>
#include <utility>

namespace Pavona {

namespace {

Core::Task<MixPage> read_page(YtBackend::YoutubeConnectionPool& platform, const std::string& rdid,
                              const std::string& video_id) {
  ListPanel answer = co_await fetch_list_panel(platform, mix_next_fields(rdid, video_id));
  std::string start(rdid.starts_with("OLAK5uy_") ? kAlbumStartVideo : std::string_view(video_id));
  // Read on the blocking pool: the job holds the panel (shared, never changed, so the loop may
  // read it meanwhile) and copies of the ids, and the entries it makes are its own.
  auto read = [answer = std::move(answer), rdid = rdid, start = std::move(start)] {
    return read_mix_page(*answer, rdid, start);
  };
  try {
    // Named before the co_await: g++ 12 destroys a temporary made inside one twice.
    Core::Task<MixPage> reading = Core::run_blocking(std::move(read));
    MixPage page = co_await std::move(reading);
    co_return page;
  } catch (const Json::Error& error) {
    // An answer of a shape this server does not read is the platform's, not a fault of the
    // request.
    YtBackend::raise_platform_failure(PlatformFailureException(
        PlatformFailureException::Cause::BadAnswer, std::string("the mix's watch-next answer: ") + error.what()));
  }
}

Core::Task<Mix> read_mix(YtBackend::YoutubeConnectionPool& platform, std::string rdid, std::string video_id) {
  MixPage first = co_await read_page(platform, rdid, video_id);
  if (first.videos.empty()) throw std::out_of_range("Index out of bounds: the mix's first page has no entry");
  const std::string last = first.videos.back().id;
  MixPage second = co_await read_page(platform, rdid, last);
  // Joined on the blocking pool, where the pages were read: their lists are freed there.
  auto join = [first = std::move(first), second = std::move(second), rdid = std::move(rdid)]() mutable {
    std::vector<MixVideo> videos = std::move(first.videos);
    for (MixVideo& video : distinct_mix_videos(std::move(second.videos))) videos.push_back(std::move(video));
    return Mix{std::move(first.title), std::move(rdid), distinct_mix_videos(std::move(videos))};
  };
  Core::Task<Mix> joining = Core::run_blocking(std::move(join));
  co_return co_await std::move(joining);
}

}  // namespace

bool is_mix_id(std::string_view id) {
  return id.size() <= kMaxMixIdLength && (id.starts_with("RD") || id.starts_with("OLAK5uy_"));
}

Core::Task<std::shared_ptr<const Mix>> fetch_mix(YtBackend::YoutubeConnectionPool& platform, std::string rdid,
                                                 std::string video_id) {
  // An album is read at its own start video, whatever video was asked for.
  std::string key = "mix\n" + rdid + '\0' + (rdid.starts_with("OLAK5uy_") ? std::string(kAlbumStartVideo) : video_id);
  auto read = [&platform, &rdid, &video_id] { return read_mix(platform, rdid, video_id); };
  Core::Task<std::shared_ptr<const Mix>> reading = Core::shared_read(platform.reads(), std::move(key), read);
  co_return co_await std::move(reading);
}

}  // namespace Pavona
