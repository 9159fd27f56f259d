#pragma once
// A route's path pattern: literal text, named parameters and a final glob.
//   "/channel/:ucid"  `:ucid` takes one non-empty path segment (up to the next "/")
//   "/@:user"         a parameter may follow literal text inside its segment
//   "/ggpht/*"        a final `*` takes the rest of the path, slashes included (maybe empty)
// Literal text compares byte for byte and case-sensitively. Matching works on the raw path;
// captured parameters are percent-decoded.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Pavona::Http {

// Decoded path parameters in pattern order.
using PathParams = std::vector<std::pair<std::string, std::string>>;

class PathPattern {
 public:
  enum class Kind { Literal, Param, Glob };
  // One "/"-separated piece of the pattern. For Param and Glob, `text` is the literal prefix
  // inside the segment and `name` the parameter's name (empty for a glob).
  struct Segment {
    Kind kind;
    std::string text;
    std::string name;
  };

  // Throws std::invalid_argument for a pattern that does not begin with "/", a `*` that is
  // not at the end, or a ":" without a name.
  explicit PathPattern(std::string pattern);

  const std::string& text() const { return text_; }
  const std::vector<Segment>& segments() const { return segments_; }

  bool matches(std::string_view path) const;
  // Appends the decoded parameters to `params` when the path matches.
  bool match(std::string_view path, PathParams& params) const;

 private:
  bool match_impl(std::string_view path, PathParams* params) const;

  std::string text_;
  std::vector<Segment> segments_;
};

}  // namespace Pavona::Http
