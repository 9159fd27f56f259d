#pragma once
// HTTP header fields in the order they were added. Names compare without regard to ASCII case
// and keep the case they were given. Cleared headers keep their storage, so a connection that
// reuses one Headers object does not allocate for every request.
//
// A Headers made with a check runs it on every field that add and set would store; the check
// refuses a field by throwing, and nothing is stored then. The check travels with copies.
#include "server/base/web/iequals.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Pavona::Web {

// Whether `text` is a non-empty HTTP token (letters, digits and "!#$%&'*+-.^_`|~").
bool is_token(std::string_view text);

// Why a field cannot be written into a message unchanged, or nothing when it can. A name must
// be a token: "Header name is empty", "Header name contains invalid character 'X'". A value
// may hold no control character but tab: "Header content contains invalid character '\n'",
// the character written as an escape ('\0', '\r', '\u0001', '\u007F').
std::optional<std::string> field_fault(std::string_view name, std::string_view value);

class Headers {
 public:
  struct Field {
    std::string name;
    std::string value;
  };
  using const_iterator = std::vector<Field>::const_iterator;
  // Throws to refuse a field.
  using Check = void (*)(std::string_view name, std::string_view value);

  // Headers that store every field.
  Headers() = default;
  explicit Headers(Check check) : check_(check) {}

  // The first value of `name`.
  std::optional<std::string_view> get(std::string_view name) const;
  // Every value of `name`, in order.
  std::vector<std::string_view> get_all(std::string_view name) const;
  // Every value of `name` joined with "," (the form of a list-valued header), or nothing.
  std::optional<std::string> joined(std::string_view name) const;
  bool contains(std::string_view name) const { return get(name).has_value(); }

  // Appends a field, keeping earlier ones of the same name.
  void add(std::string_view name, std::string_view value);
  // Replaces every field of `name` by one, at the place of the first.
  void set(std::string_view name, std::string_view value);
  // Adds the field only when `name` has no value yet.
  void set_default(std::string_view name, std::string_view value);
  // Removes every field of `name`; returns how many there were.
  std::size_t remove(std::string_view name);
  void clear() { size_ = 0; }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const_iterator begin() const { return fields_.begin(); }
  const_iterator end() const { return fields_.begin() + static_cast<std::ptrdiff_t>(size_); }

 private:
  void append(std::string_view name, std::string_view value);

  std::vector<Field> fields_;  // the first size_ are in use; the rest are spare storage
  std::size_t size_ = 0;
  Check check_ = nullptr;
};

}  // namespace Pavona::Web
