/*
 * Stores header fields in a vector whose first size_ entries are live and whose tail is kept for
 * reuse. Lookups scan the live part in order with iequals(); add() fills the first spare slot,
 * while set() and remove() rotate dropped fields into the tail. Changes to this code have to keep
 * size_ at or below fields_.size().
 */
#include "server/http/headers.hpp"

#include <algorithm>

namespace Pavona::Http {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// The view points into the stored field, so it holds only until that field is changed or the
// vector grows.
std::optional<std::string_view> Headers::get(std::string_view name) const {
  for (const Field& f : *this)
    if (iequals(f.name, name)) return std::string_view{f.value};
  return std::nullopt;
}

std::vector<std::string_view> Headers::get_all(std::string_view name) const {
  std::vector<std::string_view> out;
  for (const Field& f : *this)
    if (iequals(f.name, name)) out.emplace_back(f.value);
  return out;
}

bool Headers::contains(std::string_view name) const { return get(name).has_value(); }

void Headers::add(std::string_view name, std::string_view value) {
  if (size_ == fields_.size()) fields_.emplace_back();
  Field& f = fields_[size_++];
  f.name.assign(name);
  f.value.assign(value);
}

void Headers::set(std::string_view name, std::string_view value) {
  for (std::size_t i = 0; i < size_; ++i) {
    if (!iequals(fields_[i].name, name)) continue;
    fields_[i].value.assign(value);
    // j stays put after a rotation because the next field has slid into its place. Setting "A" in
    // [A, B, a, C] rotates at j = 2 to [A, B, C, a] and leaves size_ at 3.
    for (std::size_t j = i + 1; j < size_;) {
      if (iequals(fields_[j].name, name)) {
        std::rotate(fields_.begin() + static_cast<std::ptrdiff_t>(j),
                    fields_.begin() + static_cast<std::ptrdiff_t>(j + 1), fields_.end());
        --size_;
      } else {
        ++j;
      }
    }
    return;
  }
  add(name, value);
}

std::size_t Headers::remove(std::string_view name) {
  std::size_t removed = 0;
  for (std::size_t i = 0; i < size_;) {
    if (iequals(fields_[i].name, name)) {
      // The removed field's strings move to the spare end, keeping their storage.
      std::rotate(fields_.begin() + static_cast<std::ptrdiff_t>(i),
                  fields_.begin() + static_cast<std::ptrdiff_t>(i + 1), fields_.end());
      --size_;
      ++removed;
    } else {
      ++i;
    }
  }
  return removed;
}

}  // namespace Pavona::Http
