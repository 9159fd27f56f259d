#include "server/content/search/kept_searches.hpp"

namespace Pavona::Search {

std::string search_key(const std::string& text, const std::string& params, const std::optional<std::string>& region) {
  // No part holds a NUL, which keeps the parts apart; a missing region differs from any given.
  std::string out;
  out.reserve(text.size() + params.size() + 8);
  out.append(text).push_back('\0');
  out.append(params).push_back('\0');
  if (region) out.append(1, '\1').append(*region);
  return out;
}

}  // namespace Pavona::Search
