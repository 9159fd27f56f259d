#pragma once
// HTTP header fields in the order they were added. Names compare without regard to letter
// case and keep the case they were given. Cleared headers keep their storage, so a
// connection that reuses one Headers object does not allocate for every request.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Pavona::Http {

bool iequals(std::string_view a, std::string_view b);

class Headers {
 public:
  struct Field {
    std::string name;
    std::string value;
  };
  using const_iterator = std::vector<Field>::const_iterator;

  // The first value of `name`.
  std::optional<std::string_view> get(std::string_view name) const;
  // Every value of `name`, in order.
  std::vector<std::string_view> get_all(std::string_view name) const;
  bool contains(std::string_view name) const;

  // Appends a field, keeping earlier ones of the same name.
  void add(std::string_view name, std::string_view value);
  // Replaces every field of `name` by one, at the place of the first.
  void set(std::string_view name, std::string_view value);
  // Removes every field of `name`; returns how many there were.
  std::size_t remove(std::string_view name);
  void clear() { size_ = 0; }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const_iterator begin() const { return fields_.begin(); }
  const_iterator end() const { return fields_.begin() + static_cast<std::ptrdiff_t>(size_); }

 private:
  std::vector<Field> fields_;  // the first size_ are in use; the rest are spare storage
  std::size_t size_ = 0;
};

}  // namespace Pavona::Http
