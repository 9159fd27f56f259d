/*
 * Both overloads that take options end in one Builder appending to a string, and write_pretty only
 * fixes the options, so every form shares the same output path.
 */
#include "lib/json/writer.hpp"

#include "lib/json/builder.hpp"

#include <boost/json/value.hpp>

namespace Json {

std::string write(const boost::json::value& v, const WriteOptions& options) {
  std::string out;
  write(out, v, options);
  return out;
}

void write(std::string& out, const boost::json::value& v, const WriteOptions& options) {
  Builder builder(out, options);
  builder.value(v);
}

std::string write_pretty(const boost::json::value& v) { return write(v, {.indent = 2, .sort_keys = true}); }

}  // namespace Json
