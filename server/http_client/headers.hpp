#pragma once
// Header fields of an outgoing request or of an answer, in the order they were added. Names
// compare without regard to ASCII case and keep the case they were given. Names must be HTTP
// tokens and values must not hold control characters other than tab; add and set throw
// RequestError otherwise, so no field can inject a line into a message. A cleared Headers
// keeps its storage for reuse.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Pavona::HttpClient {

bool iequals(std::string_view a, std::string_view b);

// Throws RequestError "Header content contains invalid character " and the character in
// quotes, escaped ('\n', '\u007F'), for a code 0-31 other than tab, or 127.
void validate_header_value(std::string_view value);
// Throws RequestError for an empty name or one with a character that is not a token character.
void validate_header_name(std::string_view name);

class Headers {
 public:
  struct Field {
    std::string name;
    std::string value;
  };
  using const_iterator = std::vector<Field>::const_iterator;

  // The first value of `name`.
  std::optional<std::string_view> get(std::string_view name) const;
  // Every value of `name` joined with "," (the form of a list-valued header), or nothing.
  std::optional<std::string> joined(std::string_view name) const;
  bool contains(std::string_view name) const;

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
};

}  // namespace Pavona::HttpClient
