#include "server/content/search/kept_searches.hpp"

namespace Pavona::Search {

KeptSearches& KEPT_SEARCHES() {
  static KeptSearches kept(512);
  return kept;
}

std::string search_key(const std::string& text, const std::string& params, const std::optional<std::string>& region) {
  // No part holds a NUL, which keeps the parts apart; a missing region differs from any given.
  std::string out;
  out.reserve(text.size() + params.size() + 8);
  out.append(text).push_back('\0');
  out.append(params).push_back('\0');
  if (region) out.append(1, '\1').append(*region);
  return out;
}

void keep_answers(Core::Duration window) { KEPT_SEARCHES().set_window(window); }

}  // namespace Pavona::Search
