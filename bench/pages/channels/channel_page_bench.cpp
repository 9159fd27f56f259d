// The videos tab of a recorded channel written on one core from data at hand (a warm cache):
// the channel header, the tab links, the sort row, 60 item cards and the layout around them.
// The channel is the first recorded videos tab of a channel with metadata (the folder named by
// PLATFORM_FIXTURES, else the project's copy), its entries those of the recorded page and its
// recorded continuation, repeated up to 60. References in the same run: the item grid alone,
// and copying the page's bytes. The goal is a page under 1 ms of CPU time.
//   <build dir>/bench/pages/channels/channel_page_bench --benchmark_repetitions=10
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include "lib/json/parse.hpp"
#include "server/base/config/config.hpp"
#include "server/base/i18n/locale_tables.hpp"
#include "server/content/channels/about_channel.hpp"
#include "server/content/users/preferences.hpp"
#include "server/content/users/request_state.hpp"
#include "server/pages/channels/channel_view.hpp"
#include "server/pages/kit/item_card.hpp"
#include "server/pages/kit/pagination.hpp"
#include "server/pages/layout/card_options.hpp"
#include "server/platform/extractors/extract_items.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/router.hpp"
#include "tests/server/content/channels/recorded_channels.hpp"
#include "tests/support/tree/tree_paths.hpp"

#include <benchmark/benchmark.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kEntries = 60;
constexpr std::string_view kLocale = "en-US";

struct Channel {
  Pavona::AboutChannel about;
  std::vector<Pavona::ListingItem> entries;
};

const Channel& channel() {
  static const Channel read = [] {
    Pavona::LOCALE_TABLES = Pavona::LocaleTables::load(NIMBREL_LOCALES_DIR);
    Pavona::set_config(Pavona::Config{});  // the default configuration, as a server without a file has it
    for (const ChannelsTest::ChannelPage& page : ChannelsTest::recorded_channels().pages) {
      if (page.tab != "videos" || page.page->response.status != 200) continue;
      const boost::json::value answer = Json::parse(page.page->response.body);
      if (!answer.as_object().contains("metadata")) continue;
      Channel found;
      found.about = Pavona::parse_about_info(answer, page.ucid);
      std::vector<Pavona::ListingItem> recorded =
          Pavona::extract_items_out_of_shelves(answer.as_object(), found.about.author, found.about.ucid).items;
      if (page.next_page) {
        for (Pavona::ListingItem& item :
             Pavona::extract_items_out_of_shelves(Json::parse_object(page.next_page->response.body), found.about.author,
                                                  found.about.ucid)
                 .items) {
          recorded.push_back(std::move(item));
        }
      }
      if (recorded.empty()) continue;
      for (std::size_t i = 0; i < kEntries; ++i) found.entries.push_back(recorded[i % recorded.size()]);
      return found;
    }
    throw std::runtime_error("no recorded videos tab of a channel lists an entry");
  }();
  return read;
}

// A request for the channel's page as the before-all filter leaves it, nobody signed in.
struct Page {
  Page() : context(request, response, router) {
    request.set_target("/channel/" + channel().about.ucid);
    Pavona::Users::Preferences preferences;
    preferences.locale = std::string{kLocale};
    Pavona::Users::state_of(context).preferences = preferences;
    Pavona::Users::state_of(context).current_page = "%2Fchannel%2F" + channel().about.ucid;
  }
  Pavona::Http::Router router;
  Pavona::Http::Request request;
  Pavona::Http::Response response;
  Pavona::Http::Context context;
};

std::string channel_page(Page& page) {
  Pavona::Frontend::ChannelPage::TabPage tab;
  tab.entries = channel().entries;
  tab.next_continuation = "next-page-token";
  tab.sort_options = {"newest", "oldest", "popular"};
  tab.current_sort = "newest";
  return Pavona::Frontend::ChannelPage::render_channel_page(page.context, kLocale, channel().about, tab);
}

void ChannelPage(benchmark::State& state) {
  Page page;
  channel();  // the recordings are read once, outside the timed loop
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = channel_page(page);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(kEntries * state.iterations()));
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}
BENCHMARK(ChannelPage);

// The grid of the same 60 entries alone, as every list page writes it.
void ItemGridOfTheSameEntries(benchmark::State& state) {
  Page page;
  for (auto _ : state) {
    Pavona::Html::Writer out(std::size_t{64} * 1024);
    Pavona::Web::QueryParams query;
    const Pavona::Html::Markup navigation = Pavona::Frontend::Pagination::nav_ctoken(
        kLocale, "/channel/" + channel().about.ucid, std::string("next-page-token"), true, query);
    Pavona::Frontend::write_item_grid(out, Pavona::Frontend::card_options(page.context, kLocale), channel().entries,
                                      navigation);
    benchmark::DoNotOptimize(out.str().data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(kEntries * state.iterations()));
}
BENCHMARK(ItemGridOfTheSameEntries);

// The floor: the page's bytes copied into a fresh buffer.
void CopyOfTheSameBytes(benchmark::State& state) {
  Page page;
  const std::string text = channel_page(page);
  for (auto _ : state) {
    std::string out(text.size(), '\0');
    std::memcpy(out.data(), text.data(), text.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(kEntries * state.iterations()));
  state.SetBytesProcessed(static_cast<std::int64_t>(text.size() * state.iterations()));
}
BENCHMARK(CopyOfTheSameBytes);

}  // namespace

BENCHMARK_MAIN();
