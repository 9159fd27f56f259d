/*
 * Turns a form-encoded query into an ordered list of pairs and back. Names and values are held
 * decoded, so lookups and edits compare plain text, case included, and encoding happens only on
 * the way out. Lookups scan from the front and return views into the list, which a later change to
 * it can leave dangling.
 */
#include "server/base/web/query_params.hpp"

#include "lib/percent/percent.hpp"

#include <algorithm>

namespace Pavona::Web {

QueryParams QueryParams::parse(std::string_view query) {
  QueryParams params;
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (piece.empty()) continue;
    // Splitting comes before decoding, so an escaped "%26" or "%3D" stays inside its name or
    // value. Only the first "=" separates: "a=b=c" gives (a, "b=c").
    const std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos) {
      params.add(Percent::form_decode(piece), {});
    } else {
      params.add(Percent::form_decode(piece.substr(0, eq)), Percent::form_decode(piece.substr(eq + 1)));
    }
  }
  return params;
}

std::optional<std::string_view> QueryParams::get(std::string_view name) const {
  for (const Pair& p : pairs_)
    if (p.first == name) return std::string_view{p.second};
  return std::nullopt;
}

std::vector<std::string_view> QueryParams::get_all(std::string_view name) const {
  std::vector<std::string_view> out;
  for (const Pair& p : pairs_)
    if (p.first == name) out.emplace_back(p.second);
  return out;
}

void QueryParams::add(std::string name, std::string value) { pairs_.emplace_back(std::move(name), std::move(value)); }

void QueryParams::set(std::string_view name, std::string value) {
  auto first = std::find_if(pairs_.begin(), pairs_.end(), [&](const Pair& p) { return p.first == name; });
  if (first == pairs_.end()) {
    pairs_.emplace_back(std::string{name}, std::move(value));
    return;
  }
  first->second = std::move(value);
  // The search starts behind the pair just set, which would otherwise match as well. Setting a to
  // 9 in (a, 1), (b, 2), (a, 3) leaves (a, 9), (b, 2).
  pairs_.erase(std::remove_if(first + 1, pairs_.end(), [&](const Pair& p) { return p.first == name; }), pairs_.end());
}

std::optional<std::string> QueryParams::remove(std::string_view name) {
  auto it = std::find_if(pairs_.begin(), pairs_.end(), [&](const Pair& p) { return p.first == name; });
  if (it == pairs_.end()) return std::nullopt;
  // The value is moved out first, since erasing destroys the pair or overwrites it with its
  // successor.
  std::string value = std::move(it->second);
  pairs_.erase(it);
  return value;
}

std::size_t QueryParams::remove_all(std::string_view name) {
  return std::erase_if(pairs_, [&](const Pair& p) { return p.first == name; });
}

std::string QueryParams::to_string() const {
  std::string out;
  for (const Pair& p : pairs_) {
    // Each pair writes at least its "=", so the text is empty only before the first one; two pairs
    // of empty strings give "=&=".
    if (!out.empty()) out.push_back('&');
    Percent::append_form_encoded(out, p.first);
    out.push_back('=');
    Percent::append_form_encoded(out, p.second);
  }
  return out;
}

}  // namespace Pavona::Web
