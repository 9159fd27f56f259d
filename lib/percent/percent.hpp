#pragma once
// Percent-encoding of URL parts and of application/x-www-form-urlencoded text. One encoder
// serves every part: the caller names the bytes that stay as they are. Beside it, the
// dot-segment removal that resolving a URL path needs.
#include <array>
#include <string>
#include <string_view>

namespace Percent {

// A set of byte values.
class ByteSet {
 public:
  constexpr ByteSet() = default;
  // The bytes of `bytes`.
  constexpr explicit ByteSet(std::string_view bytes) {
    for (char c : bytes) add(static_cast<unsigned char>(c));
  }
  // The bytes from `first` to `last`, both included.
  static constexpr ByteSet range(char first, char last) {
    ByteSet set;
    for (unsigned c = static_cast<unsigned char>(first); c <= static_cast<unsigned char>(last); ++c) set.add(c);
    return set;
  }

  constexpr bool contains(char c) const { return flags_[static_cast<unsigned char>(c)]; }
  constexpr ByteSet operator|(const ByteSet& other) const {
    ByteSet out;
    for (std::size_t i = 0; i < flags_.size(); ++i) out.flags_[i] = flags_[i] || other.flags_[i];
    return out;
  }

 private:
  constexpr void add(unsigned byte) { flags_[byte] = true; }

  // A flag a byte: an encoder's scan costs a load and a test a byte.
  std::array<bool, 256> flags_{};
};

// ASCII letters, digits and "-", ".", "_", "~": the bytes no URL part needs to escape.
inline constexpr ByteSet kUnreserved =
    ByteSet::range('A', 'Z') | ByteSet::range('a', 'z') | ByteSet::range('0', '9') | ByteSet("-._~");
// The unreserved bytes and the sub-delimiters "!$&'()*+,;=": a user name or password inside
// the user information of an authority.
inline constexpr ByteSet kUserinfo = kUnreserved | ByteSet("!$&'()*+,;=");

// `text` with every byte outside `keep` written as "%" and two upper-case hexadecimal digits.
std::string encode(std::string_view text, const ByteSet& keep);
// Appends the encoded `text` to `out`; with `blank_as_plus`, a blank outside `keep` becomes
// "+" instead of "%20".
void append_encoded(std::string& out, std::string_view text, const ByteSet& keep, bool blank_as_plus = false);

// "%" with two hexadecimal digits (either case) becomes that byte; a "%" without two
// hexadecimal digits after it stays as it is. With `plus_is_blank`, "+" becomes a blank.
std::string decode(std::string_view text, bool plus_is_blank = false);

// Form encoding of one key or value: the unreserved bytes stay, a blank becomes "+", every
// other byte "%XX" (so "=" becomes "%3D").
std::string form_encode(std::string_view text);
void append_form_encoded(std::string& out, std::string_view text);
// Form decoding: decode() with "+" as a blank.
std::string form_decode(std::string_view text);

// `path` without its "." and ".." segments (RFC 3986 section 5.2.4): "/a/b/../c/./d" becomes
// "/a/c/d"; a ".." above the root is dropped.
std::string remove_dot_segments(std::string_view path);

}  // namespace Percent
