#pragma once
// A decoded tagged map: text keys ("2:0:embedded") to values, in the order they were added.
// Lookups are linear; maps hold the handful of fields of one message.
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Quillon {

class Any;

class TaggedMap {
 public:
  using Entry = std::pair<std::string, Any>;
  using const_iterator = std::vector<Entry>::const_iterator;

  TaggedMap();
  TaggedMap(std::initializer_list<Entry> entries);
  TaggedMap(const TaggedMap&);
  TaggedMap(TaggedMap&&) noexcept;
  TaggedMap& operator=(const TaggedMap&);
  TaggedMap& operator=(TaggedMap&&) noexcept;
  ~TaggedMap();

  // The value under `key`, or nullptr.
  const Any* find(std::string_view key) const;
  Any* find(std::string_view key);

  // The value under `key`; MissingKey when absent.
  const Any& at(std::string_view key) const;

  // Sets `key` to `value`: in place when the key is present, else as the last entry.
  void set(std::string key, Any value);

  // Removes `key` keeping the order of the others; false when absent.
  bool remove(std::string_view key);

  std::size_t size() const;
  bool empty() const;
  const_iterator begin() const;
  const_iterator end() const;

  friend bool operator==(const TaggedMap& a, const TaggedMap& b);

 private:
  friend class Reader;

  // Adds an entry without looking for the key: the reader's keys are unique by their
  // position part, and a search per field would make reading quadratic.
  void append(std::string key, Any value);

  std::vector<Entry> entries_;
};

}  // namespace Quillon
