/*
 * Keeps a list in order of use and a map from id to list position. Lookups move an entry to the
 * front and keep() evicts from the back; single removals go through drop(), which keeps map, list
 * and byte total in step.
 */
#include "server/content/videos/stored_videos.hpp"

#include <utility>

namespace Pavona::Videos {

StoredVideos::StoredVideos(std::size_t max_entries, std::size_t max_text_bytes)
    : max_entries_(max_entries), max_text_bytes_(max_text_bytes) {}

std::optional<StoredVideos::Kept> StoredVideos::find(const std::string& id) {
  auto found = index_.find(id);
  if (found == index_.end()) return std::nullopt;
  // splice relinks the node without invalidating its iterator, so the map needs no update.
  order_.splice(order_.begin(), order_, found->second);
  return found->second->kept;
}

void StoredVideos::keep(std::shared_ptr<const Video> video, Database::Videos::RowVersion version,
                        std::size_t text_bytes, Time checked) {
  // Done before the size test, so a version too long to keep still removes the older one.
  forget(video->id);
  if (text_bytes > max_text_bytes_ || max_entries_ == 0) return;
  while (!order_.empty() && (order_.size() >= max_entries_ || text_bytes_ + text_bytes > max_text_bytes_))
    drop(std::prev(order_.end()));
  order_.push_front(Entry{Kept{std::move(video), std::move(version), checked}, text_bytes});
  text_bytes_ += text_bytes;
  index_.emplace(order_.front().kept.video->id, order_.begin());
}

void StoredVideos::confirm(const std::string& id, Time now) {
  if (auto found = index_.find(id); found != index_.end()) found->second->kept.checked = now;
}

std::shared_ptr<const Video> StoredVideos::trusted(const std::string& id, Time now) {
  if (trust_ <= Core::Duration::zero()) return nullptr;
  auto found = index_.find(id);
  if (found == index_.end()) return nullptr;
  const Kept& kept = found->second->kept;
  // A clock reading earlier than the confirmation counts as not trusted.
  if (now < kept.checked || now - kept.checked >= trust_) return nullptr;
  order_.splice(order_.begin(), order_, found->second);
  return kept.video;
}

void StoredVideos::forget(const std::string& id) {
  if (auto found = index_.find(id); found != index_.end()) drop(found->second);
}

void StoredVideos::clear() {
  index_.clear();
  order_.clear();
  text_bytes_ = 0;
}

void StoredVideos::drop(Order::iterator entry) {
  // The map goes first: its key views the id that the list entry keeps alive.
  index_.erase(entry->kept.video->id);
  text_bytes_ -= entry->text_bytes;
  order_.erase(entry);
}

}  // namespace Pavona::Videos
