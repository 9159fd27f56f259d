/*
 * Compares byte by byte after folding only A-Z, independent of the locale, so bytes beyond ASCII
 * must match exactly.
 */
#include "server/base/web/iequals.hpp"

namespace Pavona::Web {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

}  // namespace Pavona::Web
