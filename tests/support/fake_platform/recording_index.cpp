#include "tests/support/fake_platform/recording_index.hpp"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace TestSupport {
namespace {

constexpr std::string_view kBrowse = "/youtubei/v1/browse";
constexpr std::string_view kNext = "/youtubei/v1/next";

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The three parts joined by a byte that none of them holds in practice; the value may hold
// "\n" between its two halves, so that cannot be the separator.
std::string flat(const PlatformRequestKey& key) {
  std::string out = key.path;
  out += '\0';
  out += key.field;
  out += '\0';
  out += key.value;
  return out;
}

std::string first_page_key(const RequestMeaning& meaning) { return meaning.endpoint + '\0' + meaning.subject; }

}  // namespace

void RecordingIndex::add_folder(const std::filesystem::path& folder) {
  PlatformFixtures fixtures(folder);
  for (const std::string& name : fixtures.cases()) {
    for (PlatformExchange& exchange : fixtures.exchanges(name)) add(std::move(exchange));
  }
}

void RecordingIndex::add(PlatformExchange exchange) {
  const std::size_t index = exchanges_.size();
  by_key_[flat(exchange.request.key())].push_back(index);
  hosts_.push_back(lower(exchange.request.host()));
  std::optional<RequestMeaning> meaning =
      request_meaning(exchange.request.method, exchange.request.url, exchange.request.body);
  if (meaning) {
    by_meaning_[meaning->key()].push_back(index);
    if (meaning->endpoint == kBrowse && meaning->page.empty()) first_pages_[first_page_key(*meaning)].push_back(index);
    if (meaning->endpoint == kNext && !meaning->list.empty() && !meaning->by_token &&
        !exchange.request.body_has("playlistIndex"))
      playlist_starts_.emplace(meaning->list, index);
  }
  meanings_.push_back(std::move(meaning));
  exchanges_.push_back(std::move(exchange));
}

RecordingIndex::Match RecordingIndex::next(std::string_view method, std::string_view target,
                                           const boost::json::value& body, std::string_view host) {
  const std::optional<RequestMeaning> asked = request_meaning(method, target, body);
  // The recordings of `pool` that ask the same question, narrowed to those that also word it
  // alike where there are any: asked in the same form (by token, or by id), then with the same
  // watch-next params.
  auto answering = [&](const std::vector<std::size_t>& pool) {
    std::vector<std::size_t> same;
    std::copy_if(pool.begin(), pool.end(), std::back_inserter(same),
                 [&](std::size_t i) { return meanings_[i] && same_question(*meanings_[i], *asked); });
    auto prefer = [&](auto&& alike) {
      std::vector<std::size_t> closer;
      std::copy_if(same.begin(), same.end(), std::back_inserter(closer),
                   [&](std::size_t i) { return alike(*meanings_[i]); });
      if (!closer.empty()) same = std::move(closer);
    };
    prefer([&](const RequestMeaning& m) { return m.by_token == asked->by_token; });
    prefer([&](const RequestMeaning& m) { return m.params == asked->params; });
    return same;
  };
  auto match = [&](const PlatformExchange* exchange, bool by_meaning) {
    const bool page = asked && asked->html && exchange->request.method != "GET";
    return Match{exchange, by_meaning, page};
  };
  // A pool is named by how it was found and by its first recording, which tells its form.
  auto pool_name = [](std::string_view how, const std::string& key, const std::vector<std::size_t>& pool) {
    return std::string(how) + '\0' + key + '\0' + std::to_string(pool.front());
  };

  const std::string key = flat(platform_request_key(method, target, body));
  const auto exact = by_key_.find(key);
  if (asked && exact != by_key_.end()) {
    const std::vector<std::size_t> same = answering(exact->second);
    if (!same.empty()) return match(serve(pool_name("key", key + '\0' + asked->key(), same), same, host), false);
  }
  if (auto found = asked ? by_meaning_.find(asked->key()) : by_meaning_.end(); found != by_meaning_.end()) {
    const std::vector<std::size_t> same = answering(found->second);
    if (!same.empty()) return match(serve(pool_name("meaning", asked->key(), same), same, host), true);
  }
  // The key alone: requests that mean nothing readable, or another question the same key
  // stands for.
  if (exact != by_key_.end()) return match(serve(pool_name("key", key, exact->second), exact->second, host), false);
  if (!asked) return {};
  if (asked->endpoint == kBrowse && asked->tab.empty() && asked->page.empty()) {
    if (auto found = first_pages_.find(first_page_key(*asked)); found != first_pages_.end()) {
      // Another tab's page stands in for the default one: always the same one.
      return match(&exchanges_[found->second.front()], true);
    }
  }
  if (asked->endpoint == kNext && asked->subject.empty() && !asked->list.empty() && !asked->by_token) {
    if (auto found = playlist_starts_.find(asked->list); found != playlist_starts_.end())
      return match(&exchanges_[found->second], true);
  }
  return {};
}

const PlatformExchange* RecordingIndex::serve(const std::string& pool_name, const std::vector<std::size_t>& pool,
                                              std::string_view host) {
  const std::string wanted = lower(host);
  const std::string& first_host = hosts_[pool.front()];
  const bool hosts_differ =
      std::any_of(pool.begin(), pool.end(), [&](std::size_t i) { return hosts_[i] != first_host; });
  std::vector<std::size_t> same_host;
  if (hosts_differ) {
    std::copy_if(pool.begin(), pool.end(), std::back_inserter(same_host),
                 [&](std::size_t i) { return hosts_[i] == wanted; });
  }
  const bool by_host = !same_host.empty();
  const std::vector<std::size_t>& chosen_pool = by_host ? same_host : pool;

  std::size_t& turn = served_[pool_name + '\0' + (by_host ? wanted : std::string())];
  const std::size_t chosen = chosen_pool[std::min(turn, chosen_pool.size() - 1)];
  if (turn < chosen_pool.size()) ++turn;
  return &exchanges_[chosen];
}

}  // namespace TestSupport
