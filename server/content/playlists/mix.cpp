#include "server/content/playlists/mix.hpp"

#include "lib/json/error.hpp"
#include "server/base/errors/exceptions.hpp"
#include "server/platform/extractors/initial_data.hpp"
#include "server/platform/yt_backend/page.hpp"
#include "server/platform/yt_backend/platform_failures.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <stdexcept>
#include <string>
#include <utility>

namespace Pavona {

namespace {

std::string cookie_header(const std::vector<std::string>& cookies) {
  std::string header;
  for (const std::string& cookie : cookies) {
    if (!header.empty()) header += "; ";
    header += cookie;
  }
  return header;
}

struct ReadPage {
  MixPage mix;
  std::vector<std::string> cookies;
};

Core::Task<ReadPage> read_page(const std::string& rdid, const std::string& video_id, std::string cookie) {
  const YoutubeAPI::Page page = co_await YoutubeAPI::get_page(mix_page_target(rdid, video_id), std::move(cookie));
  if (page.status != 200)
    YtBackend::raise_platform_failure(PlatformFailureException(
        PlatformFailureException::Cause::BadAnswer, "the mix's watch page answered " + std::to_string(page.status)));
  const boost::json::value initial_data(Helpers::extract_initial_data(page.body));
  const std::string_view start = rdid.starts_with("OLAK5uy_") ? kAlbumStartVideo : std::string_view(video_id);
  try {
    co_return ReadPage{read_mix_page(initial_data, rdid, start), page.cookies};
  } catch (const Json::Error& error) {
    // A watch page of a shape this server does not read is the platform's answer, not a fault
    // of the request.
    YtBackend::raise_platform_failure(PlatformFailureException(PlatformFailureException::Cause::BadAnswer,
                                                               std::string("the mix's watch page: ") + error.what()));
  }
}

}  // namespace

bool is_mix_id(std::string_view id) {
  return id.size() <= kMaxMixIdLength && (id.starts_with("RD") || id.starts_with("OLAK5uy_"));
}

Core::Task<Mix> fetch_mix(std::string rdid, std::string video_id) {
  ReadPage first = co_await read_page(rdid, video_id, std::string());
  if (first.mix.videos.empty()) throw std::out_of_range("Index out of bounds: the mix's first page has no entry");
  const std::string last = first.mix.videos.back().id;
  ReadPage second = co_await read_page(rdid, last, cookie_header(first.cookies));

  std::vector<MixVideo> videos = std::move(first.mix.videos);
  for (MixVideo& video : distinct_mix_videos(std::move(second.mix.videos))) videos.push_back(std::move(video));
  co_return Mix{std::move(first.mix.title), std::move(rdid), distinct_mix_videos(std::move(videos))};
}

}  // namespace Pavona
