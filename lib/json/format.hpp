#pragma once
// The text forms of JSON scalars, shared by the writer and the Builder.
//
// Numbers: integers are written as integers. Floating-point values use the shortest digits
// that read back as the same value and always show that they are not integers: 1.0, 1.5, 0.1,
// 0.0001, 1000000000000000.0; from a decimal exponent of 16 up or below -4 they switch to
// scientific form with an unpadded exponent: 1.0e+16, 1.5e-5. -0.0 keeps its sign. A float is
// written with the shortest digits of the float (0.1f is 0.1, not 0.10000000149011612).
// NaN and the infinities are refused with WriteError.
//
// Strings: '"' and '\\' are escaped, \b \f \n \r \t use their short escapes, every other
// character below U+0020 is written \u00XX. All other bytes, UTF-8 included, pass through.
// `script_safe` additionally writes '<', '>' and '&' as \u003c, \u003e, \u0026, so that the
// text can sit inside an HTML <script> element without "</script>" ending it early.
#include <cstdint>
#include <string>
#include <string_view>

namespace Json {

struct WriteOptions {
  // Spaces per nesting level; 0 writes compact JSON with no white space at all.
  int indent = 0;
  // Members of every object of a tree in byte order of their keys. Applies to trees only:
  // what a Builder is told member by member is written in the order it is told.
  bool sort_keys = false;
  bool script_safe = false;
};

void append_string(std::string& out, std::string_view text, bool script_safe = false);
// What append_string appends, written at `out`, which must have room for
// quoted_size_bound(text.size()) bytes; returns the number of bytes written.
std::size_t write_quoted(char* out, std::string_view text, bool script_safe);
constexpr std::size_t quoted_size_bound(std::size_t size) { return size * 6 + 2; }
// The text between the quotes of what write_quoted writes: `out` must have room for
// escaped_size_bound(text.size()) bytes. Returns the end of what it wrote. A text may be
// written in pieces cut anywhere, UTF-8 sequences included, since only ASCII bytes are escaped.
char* write_escaped(char* out, std::string_view text, bool script_safe);
constexpr std::size_t escaped_size_bound(std::size_t size) { return size * 6; }
// The exact number of bytes append_string appends for `text`.
std::size_t quoted_size(std::string_view text, bool script_safe);
void append_double(std::string& out, double v);
// What append_double appends, written at `out`, which must have room for kDoubleSizeBound
// bytes; returns the number of bytes written.
inline constexpr std::size_t kDoubleSizeBound = 32;
std::size_t write_double(char* out, double v);
// What append_double appends for `thousandths` / 1000.0 (a bitrate in kilobits, "129.877",
// "48.0"), written from the integer's digits without a floating-point conversion.
void append_thousandths(std::string& out, std::int64_t thousandths);
void append_float(std::string& out, float v);
void append_int(std::string& out, std::int64_t v);
void append_uint(std::string& out, std::uint64_t v);

// The number forms above as strings, for texts that show a number the way JSON does.
std::string format_double(double v);
std::string format_float(float v);

}  // namespace Json
