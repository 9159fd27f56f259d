#include "lib/json/parse.hpp"

#include "lib/json/error.hpp"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/value.hpp>
#include <boost/json/value_stack.hpp>

#include <charconv>
#include <string>
#include <utility>

namespace Json {

namespace {

// A handler for boost::json::basic_parser that builds the same tree as boost::json::parse,
// except that doubles are re-read from their text with std::from_chars: the reader shipped
// with Boost 1.81 rounds about one in ten ordinary numbers to a neighbouring double, which
// would change the digits a parse-then-write round trip gives back.
struct ExactHandler {
  static constexpr std::size_t max_object_size = boost::json::object::max_size();
  static constexpr std::size_t max_array_size = boost::json::array::max_size();
  static constexpr std::size_t max_key_size = boost::json::string::max_size();
  static constexpr std::size_t max_string_size = boost::json::string::max_size();

  ExactHandler(unsigned char* buffer, std::size_t size) : stack(boost::json::storage_ptr(), buffer, size) {}

  boost::json::value_stack stack;
  std::string number_text;

  using ec_t = boost::json::error_code;
  using sv_t = boost::json::string_view;

  bool on_document_begin(ec_t&) { return true; }
  bool on_document_end(ec_t&) { return true; }
  bool on_object_begin(ec_t&) { return true; }
  bool on_object_end(std::size_t n, ec_t&) {
    stack.push_object(n);
    return true;
  }
  bool on_array_begin(ec_t&) { return true; }
  bool on_array_end(std::size_t n, ec_t&) {
    stack.push_array(n);
    return true;
  }
  bool on_key_part(sv_t s, std::size_t, ec_t&) {
    stack.push_chars(s);
    return true;
  }
  bool on_key(sv_t s, std::size_t, ec_t&) {
    stack.push_key(s);
    return true;
  }
  bool on_string_part(sv_t s, std::size_t, ec_t&) {
    stack.push_chars(s);
    return true;
  }
  bool on_string(sv_t s, std::size_t, ec_t&) {
    stack.push_string(s);
    return true;
  }
  bool on_number_part(sv_t s, ec_t&) {
    number_text.append(s.data(), s.size());
    return true;
  }
  bool on_int64(std::int64_t i, sv_t, ec_t&) {
    number_text.clear();
    stack.push_int64(i);
    return true;
  }
  bool on_uint64(std::uint64_t u, sv_t, ec_t&) {
    number_text.clear();
    stack.push_uint64(u);
    return true;
  }
  bool on_double(double d, sv_t s, ec_t&) {
    const char* first = s.data();
    const char* last = s.data() + s.size();
    if (!number_text.empty()) {
      number_text.append(s.data(), s.size());
      first = number_text.data();
      last = number_text.data() + number_text.size();
    }
    double exact = 0;
    auto [end, err] = std::from_chars(first, last, exact);
    if (err == std::errc{} && end == last) d = exact;
    number_text.clear();
    stack.push_double(d);
    return true;
  }
  bool on_bool(bool b, ec_t&) {
    stack.push_bool(b);
    return true;
  }
  bool on_null(ec_t&) {
    stack.push_null();
    return true;
  }
  bool on_comment_part(sv_t, ec_t&) { return true; }
  bool on_comment(sv_t, ec_t&) { return true; }
};

[[noreturn]] void fail(std::string_view text, std::size_t offset, const boost::json::error_code& ec) {
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  std::string reason = ec == boost::json::error::too_deep
                           ? "nesting deeper than " + std::to_string(kMaxDepth) + " levels"
                           : ec.message();
  throw ParseError(std::move(reason), line, offset - line_start + 1, offset);
}

}  // namespace

boost::json::value parse(std::string_view text) {
  boost::json::parse_options options;
  options.max_depth = kMaxDepth;
  // The value stack starts in this buffer, as in boost::json::parse. Without one it grows by
  // fresh allocations on every call, which made up a quarter of the time of a parse of a
  // few kilobytes.
  unsigned char buffer[BOOST_JSON_STACK_BUFFER_SIZE];
  boost::json::basic_parser<ExactHandler> parser(options, buffer, sizeof buffer);
  parser.handler().stack.reset();
  boost::json::error_code ec;
  std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
  if (!ec && used < text.size()) ec = boost::json::error::extra_data;
  if (ec) fail(text, used, ec);
  return parser.handler().stack.release();
}

boost::json::object parse_object(std::string_view text) {
  boost::json::value v = parse(text);
  if (!v.is_object()) throw TypeError(boost::json::kind::object, v.kind());
  return std::move(v.get_object());
}

}  // namespace Json
