/*
 * Compiles patterns with PCRE2 and runs them over byte strings. Searches with match, find_all,
 * split and the replacer forms go through run, which borrows the thread's Scratch and copies the
 * group offsets into the Match, so no result depends on that scratch afterwards. each_match is the
 * shared loop over successive matches; the replace_all that takes a replacement string hands the
 * whole job to pcre2_substitute instead. A Match points to the Compiled of its pattern for looking
 * up group names.
 */
#include "lib/regex/pattern.hpp"

// Has to come before the include: it makes the unsuffixed pcre2 names stand for the 8-bit library.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <stdexcept>
#include <utility>

namespace Regex {

namespace Detail {

// Owned through a unique_ptr, so its address stays the same when the Pattern moves and the
// pointers held by Match objects remain valid. The destructor also runs when compilation fails;
// pcre2_code_free accepts the null code left then.
struct Compiled {
  std::string source;
  pcre2_code* code = nullptr;
  std::size_t captures = 0;
  std::vector<std::pair<std::string, std::size_t>> names;

  ~Compiled() { pcre2_code_free(code); }
};

}  // namespace Detail

namespace {

constexpr std::size_t kJitStackStart = 32 * 1024;
constexpr std::size_t kJitStackMax = 1024 * 1024;

std::string error_text(int code) {
  PCRE2_UCHAR buffer[256];
  int n = pcre2_get_error_message(code, buffer, sizeof buffer);
  // PCRE2 returns a negative number when it does not know the code or the text does not fit the
  // buffer.
  if (n < 0) return "error " + std::to_string(code);
  return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
}

// Per-thread scratch space for matching: a pattern is shared between threads, its match data
// cannot be. Results are copied into a Match before any caller code runs, so a replacer that
// matches another pattern on the same thread does not disturb an iteration in progress.
class Scratch {
 public:
  static Scratch& local() {
    thread_local Scratch scratch;
    return scratch;
  }

  pcre2_match_data* data(std::size_t pairs) {
    // Reallocates only when a pattern needs more pairs than any before it on this thread; smaller
    // patterns reuse the larger block.
    if (pairs > pairs_) {
      pcre2_match_data_free(data_);
      data_ = pcre2_match_data_create(static_cast<uint32_t>(pairs), nullptr);
      if (!data_) throw std::bad_alloc();
      pairs_ = pairs;
    }
    return data_;
  }

  // A larger JIT stack than the default 32 KiB on the machine stack, for patterns that
  // backtrack deeply over long platform pages.
  pcre2_match_context* context() { return context_; }

  ~Scratch() {
    pcre2_match_data_free(data_);
    pcre2_match_context_free(context_);
    pcre2_jit_stack_free(jit_stack_);
  }

 private:
  Scratch() {
    context_ = pcre2_match_context_create(nullptr);
    jit_stack_ = pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr);
    // If either allocation failed, nothing is assigned and matching goes on with PCRE2's default
    // stack; a null context means default settings.
    if (context_ && jit_stack_) pcre2_jit_stack_assign(context_, nullptr, jit_stack_);
  }

  pcre2_match_data* data_ = nullptr;
  std::size_t pairs_ = 0;
  pcre2_match_context* context_ = nullptr;
  pcre2_jit_stack* jit_stack_ = nullptr;
};

std::uint32_t compile_options(const Options& o) {
  // With PCRE2_MATCH_INVALID_UTF, malformed UTF-8 in a subject does not make the match fail with
  // an error; the bad bytes simply cannot be part of a match. Offsets are still counted in bytes.
  std::uint32_t flags = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
  if (o.case_insensitive) flags |= PCRE2_CASELESS;
  if (o.multiline) flags |= PCRE2_MULTILINE;
  if (o.dot_all) flags |= PCRE2_DOTALL;
  if (o.extended) flags |= PCRE2_EXTENDED;
  if (o.unicode_classes) flags |= PCRE2_UCP;
  return flags;
}

std::vector<std::pair<std::string, std::size_t>> read_names(const pcre2_code* code) {
  uint32_t count = 0;
  uint32_t entry_size = 0;
  PCRE2_SPTR table = nullptr;
  pcre2_pattern_info(code, PCRE2_INFO_NAMECOUNT, &count);
  pcre2_pattern_info(code, PCRE2_INFO_NAMEENTRYSIZE, &entry_size);
  pcre2_pattern_info(code, PCRE2_INFO_NAMETABLE, &table);
  std::vector<std::pair<std::string, std::size_t>> names;
  for (uint32_t i = 0; i < count; ++i) {
    // Entries have a fixed stride, wide enough for the longest name.
    PCRE2_SPTR entry = table + i * entry_size;
    // Each entry: the group number as two big-endian bytes, then the name, NUL-terminated.
    std::size_t number = (static_cast<std::size_t>(entry[0]) << 8) | entry[1];
    // An entry starting with the bytes 00 02 and followed by "year" becomes {"year", 2}.
    names.emplace_back(reinterpret_cast<const char*>(entry + 2), number);
  }
  return names;
}

std::uint32_t match_options(Anchor anchor) {
  switch (anchor) {
    case Anchor::kNone: return 0;
    case Anchor::kStart: return PCRE2_ANCHORED;
    // The end anchor takes part in backtracking, so "a|ab" matches all of "ab". Comparing the
    // length of an ordinary match would fail there, since that stops at "a".
    case Anchor::kFull: return PCRE2_ANCHORED | PCRE2_ENDANCHORED;
  }
  return 0;
}

using Spans = std::vector<std::pair<std::size_t, std::size_t>>;

// Runs one match. Returns false for no match; fills `spans` otherwise.
bool run(const Detail::Compiled& c, std::string_view subject, std::size_t offset, std::uint32_t options, Spans& spans) {
  Scratch& scratch = Scratch::local();
  // One pair more than the captures, for the whole match in group 0.
  pcre2_match_data* data = scratch.data(c.captures + 1);
  int rc = pcre2_match(c.code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), offset, options, data,
                       scratch.context());
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  // Errors such as an exceeded match limit throw, so that they are not mistaken for "no match".
  if (rc < 0) throw MatchError(c.source, error_text(rc));
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
  // rc is one more than the highest group that was set, so the loop does not reach unset groups
  // after it. For "(a)|(b)" on "a", rc is 2 and group 2 keeps the npos written here.
  spans.assign(c.captures + 1, {std::string_view::npos, std::string_view::npos});
  for (int i = 0; i < rc; ++i) {
    // An unset group can also lie below the highest one: "(a)|(b)" on "b" gives rc 3 with group 1
    // unset.
    if (ovector[2 * i] == PCRE2_UNSET) continue;
    spans[static_cast<std::size_t>(i)] = {ovector[2 * i], ovector[2 * i + 1]};
  }
  return true;
}

// The length of the UTF-8 character that starts at `at` (1 for a stray byte).
std::size_t char_length(std::string_view s, std::size_t at) {
  std::size_t n = 1;
  // Counts continuation bytes (10xxxxxx), up to four bytes in total and never past the end: C3 A9
  // gives 2.
  while (n < 4 && at + n < s.size() && (static_cast<unsigned char>(s[at + n]) & 0xC0) == 0x80) {
    ++n;
  }
  return n;
}

}  // namespace

Pattern::Pattern(std::string_view pattern, Options options) : compiled_(std::make_unique<Detail::Compiled>()) {
  compiled_->source = std::string(pattern);
  int error = 0;
  PCRE2_SIZE error_offset = 0;
  compiled_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                  compile_options(options), &error, &error_offset, nullptr);
  if (!compiled_->code) throw CompileError(pattern, error_text(error), error_offset);
  // Without a JIT (an unsupported machine, or memory that cannot be made executable) the
  // interpreter runs the same pattern, only slower.
  pcre2_jit_compile(compiled_->code, PCRE2_JIT_COMPLETE);
  uint32_t captures = 0;
  pcre2_pattern_info(compiled_->code, PCRE2_INFO_CAPTURECOUNT, &captures);
  compiled_->captures = captures;
  compiled_->names = read_names(compiled_->code);
}

// Defaulted here because destroying the unique_ptr needs Compiled to be complete.
Pattern::~Pattern() = default;
Pattern::Pattern(Pattern&&) noexcept = default;
Pattern& Pattern::operator=(Pattern&&) noexcept = default;

std::optional<Match> Pattern::match(std::string_view subject, std::size_t offset, Anchor anchor) const {
  // PCRE2 reports an offset past the end as an error, which run would throw; here it counts as no
  // match. An offset equal to the size is let through, since an empty match can stand there.
  if (offset > subject.size()) return std::nullopt;
  Match m(subject, compiled_.get());
  // The whole subject is passed along with the offset, not a substring, so lookbehinds and "^"
  // still see the text before the offset.
  bool found = run(*compiled_, subject, offset, match_options(anchor), m.spans_);
  if (!found) return std::nullopt;
  return m;
}

bool Pattern::matches(std::string_view subject, Anchor anchor) const { return match(subject, 0, anchor).has_value(); }

// Visits matches from left to right, each search starting where the last match ended. After an
// empty match the same place is tried again for a non-empty one, anchored there; if that fails,
// the search moves on by one character with normal options. Without this an empty match would
// repeat forever. "a*" on "baa" visits 0-0, 1-3 and 3-3.
template <class Visit>
void Pattern::each_match(std::string_view subject, Visit&& visit) const {
  std::size_t offset = 0;
  std::uint32_t options = 0;
  // The offset may equal the size, so that an empty match at the very end is still found.
  while (offset <= subject.size()) {
    Match m(subject, compiled_.get());
    bool found = run(*compiled_, subject, offset, options, m.spans_);
    if (!found) {
      // A failed search with normal options means nothing is left; a failed retry only rules out
      // this one position.
      if (options == 0) return;
      // No non-empty match where the empty one was: step over one character.
      offset += offset < subject.size() ? char_length(subject, offset) : 1;
      options = 0;
      continue;
    }
    std::size_t end = m.end();
    options = end == m.begin() ? PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED : 0;
    offset = end;
    visit(m);
  }
}

std::vector<Match> Pattern::find_all(std::string_view subject) const {
  std::vector<Match> found;
  each_match(subject, [&](const Match& m) { found.push_back(m); });
  return found;
}

std::string Pattern::replace(std::string_view subject, const Replacer& replacer) const {
  std::optional<Match> m = match(subject);
  if (!m) return std::string(subject);
  std::string out(subject.substr(0, m->begin()));
  // The replacer's result goes in verbatim; a "$1" in it is not expanded.
  out += replacer(*m);
  out += subject.substr(m->end());
  return out;
}

std::string Pattern::replace_all(std::string_view subject, const Replacer& replacer) const {
  std::string out;
  // End of the subject text already handled. Replacing "\d" by "#" in "a1b2" appends "a", "#",
  // "b", "#", with copied going from 0 to 2 to 4.
  std::size_t copied = 0;
  each_match(subject, [&](const Match& m) {
    out += subject.substr(copied, m.begin() - copied);
    out += replacer(m);
    copied = m.end();
  });
  out += subject.substr(copied);
  return out;
}

// PCRE2 interprets this replacement: "$1" or "${name}" inserts a group and "$$" a dollar sign. A
// malformed reference ends in MatchError.
std::string Pattern::replace_all(std::string_view subject, std::string_view replacement) const {
  std::string out(subject.size() + replacement.size() + 64, '\0');
  Scratch& scratch = Scratch::local();
  // The first buffer size is a guess. When it is too small, the overflow flag makes PCRE2 report
  // the length needed, and the second attempt uses that.
  for (int attempt = 0; attempt < 2; ++attempt) {
    PCRE2_SIZE length = out.size();
    int rc = pcre2_substitute(compiled_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0,
                              PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH, nullptr, scratch.context(),
                              reinterpret_cast<PCRE2_SPTR>(replacement.data()), replacement.size(),
                              reinterpret_cast<PCRE2_UCHAR*>(out.data()), &length);
    if (rc >= 0) {
      // On success the length leaves out the terminating NUL.
      out.resize(length);
      return out;
    }
    if (rc != PCRE2_ERROR_NOMEMORY) throw MatchError(compiled_->source, error_text(rc));
    // `length` now holds the size needed, terminating NUL included.
    out.resize(length);
  }
  throw MatchError(compiled_->source, "replacement kept growing");
}

std::vector<std::string_view> Pattern::split(std::string_view subject) const {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  each_match(subject, [&](const Match& m) {
    bool empty = m.begin() == m.end();
    // Empty matches at either end would only add empty pieces, so splitting "abc" on an empty
    // pattern gives "a", "b", "c". Non-empty separators do keep empty pieces: "a,,b" on "," gives
    // "a", "", "b".
    if (empty && (m.begin() == 0 || m.begin() == subject.size())) return;
    pieces.push_back(subject.substr(start, m.begin() - start));
    start = m.end();
  });
  // Added even when nothing matched, so the result has at least one piece; an empty subject gives
  // one empty piece.
  pieces.push_back(subject.substr(start));
  return pieces;
}

const std::string& Pattern::source() const { return compiled_->source; }

std::size_t Pattern::capture_count() const { return compiled_->captures; }

std::optional<std::size_t> Pattern::group_index(std::string_view name) const {
  for (const auto& [n, index] : compiled_->names) {
    if (n == name) return index;
  }
  return std::nullopt;
}

std::optional<std::string_view> Match::group(std::string_view name) const {
  for (const auto& [n, index] : compiled_->names) {
    // Goes on to the numbered lookup, so a known group that took no part gives nullopt and does
    // not throw.
    if (n == name) return group(index);
  }
  throw std::out_of_range("Regex: no group named \"" + std::string(name) + "\" in \"" + compiled_->source + "\"");
}

std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up stay bare, because a backslash between the bytes of a UTF-8 character
    // would break it.
    bool word = (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_' || u >= 0x80;
    if (word) {
      out += c;
    } else if (u < 0x20 || u == 0x7f) {
      // Control characters are written by number: a newline becomes "\x{0a}", which still matches
      // under the extended option, where a bare newline is ignored.
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\x{";
      out += kHex[u >> 4];
      out += kHex[u & 0xf];
      out += '}';
    } else {
      // A backslash before any ASCII character that is not a letter or digit stands for
      // that character itself.
      out += '\\';
      out += c;
    }
  }
  return out;
}

}  // namespace Regex
