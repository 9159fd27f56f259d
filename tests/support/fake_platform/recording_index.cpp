#include "tests/support/fake_platform/recording_index.hpp"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace TestSupport {
namespace {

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

}  // namespace

void RecordingIndex::add_folder(const std::filesystem::path& folder) {
  PlatformFixtures fixtures(folder);
  for (const std::string& name : fixtures.cases()) {
    for (PlatformExchange& exchange : fixtures.exchanges(name)) add(std::move(exchange));
  }
}

void RecordingIndex::add(PlatformExchange exchange) {
  slots_[flat(exchange.request.key())].recordings.push_back(exchanges_.size());
  hosts_.push_back(lower(exchange.request.host()));
  exchanges_.push_back(std::move(exchange));
}

const PlatformExchange* RecordingIndex::next(const PlatformRequestKey& key, std::string_view host) {
  auto found = slots_.find(flat(key));
  if (found == slots_.end()) return nullptr;
  Slot& slot = found->second;

  const std::string wanted = lower(host);
  const std::string& first_host = hosts_[slot.recordings.front()];
  bool hosts_differ = std::any_of(slot.recordings.begin(), slot.recordings.end(),
                                  [&](std::size_t i) { return hosts_[i] != first_host; });
  std::vector<std::size_t> same_host;
  if (hosts_differ) {
    std::copy_if(slot.recordings.begin(), slot.recordings.end(), std::back_inserter(same_host),
                 [&](std::size_t i) { return hosts_[i] == wanted; });
  }
  const bool by_host = !same_host.empty();
  const std::vector<std::size_t>& pool = by_host ? same_host : slot.recordings;

  std::size_t& turn = slot.served[by_host ? wanted : std::string()];
  const std::size_t chosen = pool[std::min(turn, pool.size() - 1)];
  if (turn < pool.size()) ++turn;
  return &exchanges_[chosen];
}

}  // namespace TestSupport
