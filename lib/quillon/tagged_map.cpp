/*
 * Keeps the entries in a vector in the order they were added and finds a key by scanning from the
 * front. set looks for the key first and so keeps keys unique, while append skips that search and
 * leaves uniqueness to its caller.
 */
#include "lib/quillon/tagged_map.hpp"

#include "lib/quillon/any.hpp"
#include "lib/quillon/error.hpp"

#include <algorithm>

namespace Quillon {

// The special members are defined here because the header only declares Any, and copying or
// destroying the entries needs the complete type.
TaggedMap::TaggedMap() = default;
TaggedMap::TaggedMap(std::initializer_list<Entry> entries) {
  // Going through set gives a repeated key its first position and its last value: a=1, b=2, a=3
  // becomes a=3, b=2.
  for (const Entry& entry : entries) set(entry.first, entry.second);
}
TaggedMap::TaggedMap(const TaggedMap&) = default;
TaggedMap::TaggedMap(TaggedMap&&) noexcept = default;
TaggedMap& TaggedMap::operator=(const TaggedMap&) = default;
TaggedMap& TaggedMap::operator=(TaggedMap&&) noexcept = default;
TaggedMap::~TaggedMap() = default;

const Any* TaggedMap::find(std::string_view key) const {
  auto it = std::find_if(entries_.begin(), entries_.end(), [key](const Entry& entry) { return entry.first == key; });
  return it == entries_.end() ? nullptr : &it->second;
}

Any* TaggedMap::find(std::string_view key) { return const_cast<Any*>(std::as_const(*this).find(key)); }

const Any& TaggedMap::at(std::string_view key) const {
  const Any* value = find(key);
  if (value == nullptr) throw MissingKey(key);
  return *value;
}

void TaggedMap::set(std::string key, Any value) {
  if (Any* existing = find(key)) {
    *existing = std::move(value);
    return;
  }
  entries_.emplace_back(std::move(key), std::move(value));
}

// If the key were already present, this would add a second entry that find never reaches.
void TaggedMap::append(std::string key, Any value) { entries_.emplace_back(std::move(key), std::move(value)); }

bool TaggedMap::remove(std::string_view key) {
  auto it = std::find_if(entries_.begin(), entries_.end(), [key](const Entry& entry) { return entry.first == key; });
  if (it == entries_.end()) return false;
  // Later entries move down one place, so pointers obtained from find for this entry or a later
  // one must not be used afterwards.
  entries_.erase(it);
  return true;
}

std::size_t TaggedMap::size() const { return entries_.size(); }
bool TaggedMap::empty() const { return entries_.empty(); }
TaggedMap::const_iterator TaggedMap::begin() const { return entries_.begin(); }
TaggedMap::const_iterator TaggedMap::end() const { return entries_.end(); }

// Order counts: the same entries added in another order compare unequal.
bool operator==(const TaggedMap& a, const TaggedMap& b) { return a.entries_ == b.entries_; }

}  // namespace Quillon
