#pragma once
// What pages and answers written afresh make alike from one video held in memory, kept for the
// most recent videos (and keys, such as a locale) while the video itself lives, so that a later
// request takes it instead of making it again. Loop thread only.
#include "server/base/records/video.hpp"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Pavona::Videos {

template <class Value>
class KeptPerVideo {
 public:
  // At most `bound` videos and keys are kept: the oldest goes first.
  explicit KeptPerVideo(std::size_t bound) : bound_(bound) {}

  // What is kept for `video` and `key`, or null.
  std::shared_ptr<Value> find(const std::shared_ptr<const Video>& video, std::string_view key = {}) const {
    for (const Entry& entry : entries_)
      if (entry.address == video.get() && entry.key == key && !entry.video.expired()) return entry.value;
    return nullptr;
  }

  // Keeps `value` for `video` and `key`, where nothing is kept for them. A dropped value stays
  // valid for whoever holds it.
  void keep(const std::shared_ptr<const Video>& video, std::string_view key, std::shared_ptr<Value> value) {
    std::erase_if(entries_, [](const Entry& entry) { return entry.video.expired(); });
    if (entries_.size() >= bound_) entries_.erase(entries_.begin());
    entries_.push_back(Entry{video.get(), video, std::string(key), std::move(value)});
  }

 private:
  struct Entry {
    // The address tells entries apart; the weak pointer that the video is still the one the
    // entry was made for, not another one made at a freed video's address.
    const Video* address;
    std::weak_ptr<const Video> video;
    std::string key;
    std::shared_ptr<Value> value;
  };
  std::vector<Entry> entries_;  // oldest first
  std::size_t bound_;
};

}  // namespace Pavona::Videos
