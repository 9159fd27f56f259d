/*
 * Parses a pattern once, at construction, into segments split at "/", then walks a path against
 * them from left to right. Both matchers share match_impl(), which captures parameters only when
 * it is given a list for them.
 */
#include "server/web/http/path_pattern.hpp"

#include "lib/percent/percent.hpp"

#include <stdexcept>

namespace Pavona::Http {

PathPattern::PathPattern(std::string pattern) : text_(std::move(pattern)) {
  if (text_.empty() || text_.front() != '/')
    throw std::invalid_argument("Route path must begin with \"/\": \"" + text_ + "\"");
  // The leading "/" is dropped, so "/" gives one empty literal and "/a/" gives "a" and an empty
  // one: a trailing slash counts in matching.
  std::string_view rest = std::string_view{text_}.substr(1);
  while (true) {
    const std::size_t slash = rest.find('/');
    const std::string_view piece = rest.substr(0, slash);
    const std::size_t star = piece.find('*');
    const std::size_t colon = piece.find(':');
    if (star != std::string_view::npos) {
      // `star` is the first "*", so a second one fails here too: "a**" has star 1 and size 3.
      if (star + 1 != piece.size() || slash != std::string_view::npos || colon != std::string_view::npos)
        throw std::invalid_argument("A \"*\" may only end a route path: \"" + text_ + "\"");
      segments_.push_back({Kind::Glob, std::string{piece.substr(0, star)}, {}});
    } else if (colon != std::string_view::npos) {
      const std::string_view name = piece.substr(colon + 1);
      if (name.empty() || name.find(':') != std::string_view::npos)
        throw std::invalid_argument("Bad parameter in route path: \"" + text_ + "\"");
      segments_.push_back({Kind::Param, std::string{piece.substr(0, colon)}, std::string{name}});
    } else {
      segments_.push_back({Kind::Literal, std::string{piece}, {}});
    }
    if (slash == std::string_view::npos) break;
    rest = rest.substr(slash + 1);
  }
}

bool PathPattern::matches(std::string_view path) const { return match_impl(path, nullptr); }

bool PathPattern::match(std::string_view path, PathParams& params) const {
  // A match can fail after capturing, as "/:a/x" does on "/1/y"; cutting back to this size keeps
  // the caller's earlier entries.
  const std::size_t first_param = params.size();
  if (match_impl(path, &params)) return true;
  params.resize(first_param);
  return false;
}

bool PathPattern::match_impl(std::string_view path, PathParams* params) const {
  if (path.empty()) path = "/";
  if (path.front() != '/') return false;
  std::string_view rest = path.substr(1);
  bool more = true;  // whether a segment (maybe empty) is left in `rest`
  for (const Segment& seg : segments_) {
    if (!more) break;
    if (seg.kind == Kind::Glob) {
      if (!rest.starts_with(seg.text)) break;
      return true;
    }
    const std::size_t slash = rest.find('/');
    const std::string_view piece = rest.substr(0, slash);
    if (seg.kind == Kind::Literal) {
      if (piece != seg.text) break;
    } else {
      // The "<=" makes a parameter take at least one byte: "/@:user" refuses "/@".
      if (piece.size() <= seg.text.size() || !piece.starts_with(seg.text)) break;
      if (params) params->emplace_back(seg.name, Percent::decode(piece.substr(seg.text.size())));
    }
    more = slash != std::string_view::npos;
    rest = more ? rest.substr(slash + 1) : std::string_view{};
    // The last segment must also use up the path.
    if (&seg == &segments_.back() && !more) return true;
  }
  return false;
}

}  // namespace Pavona::Http
