// libFuzzer target for the readers of the platform's playlist and mix answers: a playlist's
// browse answer (first byte 0 mod 3), an entry page (1 mod 3) and a watch page's initial data
// (2 mod 3). Whatever they hold, reading ends with a result or with the errors the readers
// name: the JSON reader's, a user-facing InfoException, the platform's failure for an answer
// without a playlist's parts, the text readers' and an index out of range; what is read stays within the bounds the
// readers promise.
#include "lib/json/error.hpp"
#include "lib/json/parse.hpp"
#include "server/base/errors/exceptions.hpp"
#include "server/base/text/text_errors.hpp"
#include "server/content/playlists/mix.hpp"
#include "server/content/playlists/playlist.hpp"
#include "server/content/playlists/playlist_videos.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    switch (data[0] % 3) {
      case 0: {
        const Pavona::Playlist playlist = Pavona::read_playlist(Json::parse_object(text), "PLfuzz");
        if (playlist.video_count < 0 || playlist.views < 0) std::abort();
        break;
      }
      case 1: {
        const auto entries = Pavona::extract_playlist_videos("PLfuzz", Json::parse_object(text));
        if (entries.size() > text.size()) std::abort();
        break;
      }
      default: {
        const Pavona::MixPage page = Pavona::read_mix_page(Json::parse(text), "RDfuzz", "v");
        if (page.videos.size() > text.size()) std::abort();
        if (Pavona::distinct_mix_videos(page.videos).size() > Pavona::kMaxMixVideos) std::abort();
        break;
      }
    }
  } catch (const Json::Error&) {
  } catch (const Pavona::InfoException&) {
  } catch (const Pavona::PlatformFailureException&) {
  } catch (const Pavona::TextError&) {
  } catch (const std::out_of_range&) {
  }
  return 0;
}
