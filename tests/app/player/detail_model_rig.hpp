#pragma once
// A detail model over the fakes of the player's outside parties (a player page that records
// its scripts, a virtual clock, an offline cache), with the stores on the test's own files and
// the record and comments from functions the test gives.
#include "app/player/video_detail_model.hpp"
#include "app/routing/day_calendar.hpp"
#include "app/routing/video_prefetcher.hpp"
#include "app/routing/watch_history.hpp"
#include "app/routing/watch_time_store.hpp"
#include "tests/app/player/player_fakes.hpp"
#include "tests/app/test_files.hpp"

#include <memory>
#include <string>

namespace NimbrelTest {

class DetailModelRig {
 public:
  DetailModelRig() {
    Nimbrel::VideoPrefetcher::Options options;
    options.isReady = [] { return false; };
    prefetcher = std::make_unique<Nimbrel::VideoPrefetcher>(options);
  }
  ~DetailModelRig() {
    if (model) model->stop();
  }

  // The model of the local watch page of `id`; its player page is `page` once asked for.
  Nimbrel::VideoDetailModel& open(const std::string& id, Nimbrel::VideoDetailModel::FetchMetadata fetchMetadata,
                                  Nimbrel::VideoDetailModel::FetchComments fetchComments) {
    Nimbrel::VideoDetailModel::Services services{
        history, watchTime, *prefetcher, cache, defaults, clock, std::move(fetchMetadata), std::move(fetchComments),
        {},      {},        {},          {}};
    services.makePlayer = [this](Nimbrel::VideoDetailModel&) {
      auto made = std::make_unique<FakePlayerPage>();
      page = made.get();
      return made;
    };
    services.navigate = [this](const Nimbrel::Platform::Url& url) { navigated.push_back(url.string()); };
    services.readiness.servicesFailed = [this] { return servicesFailed; };
    model = std::make_unique<Nimbrel::VideoDetailModel>(
        *Nimbrel::VideoRoute::from(*Nimbrel::Platform::Url::parse("http://127.0.0.1:38473/watch?v=" + id)),
        std::move(services));
    return *model;
  }

  TempFolder folder{"nimbrel-detail-rig"};
  Nimbrel::Platform::UserDefaults defaults{folder / "defaults.json"};
  Nimbrel::WatchHistory history{defaults};
  Nimbrel::WatchTimeStore watchTime{defaults, Nimbrel::DayCalendar("UTC")};
  VirtualClock clock;
  FakeVideoCache cache;
  std::unique_ptr<Nimbrel::VideoPrefetcher> prefetcher;
  std::unique_ptr<Nimbrel::VideoDetailModel> model;
  FakePlayerPage* page = nullptr;
  std::vector<std::string> navigated;
  // The local services failed to start: a failed load is not tried again.
  bool servicesFailed = false;
};

}  // namespace NimbrelTest
