#include "lib/json/builder.hpp"

#include <boost/json/value.hpp>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <stdexcept>

namespace Json {

namespace {

// Writes compact JSON straight into the output's bytes. The cursor and the end of the room
// stay in locals of one function, walking the tree with a stack of its own: bytes stored
// through a char pointer may alias any object in memory, so a cursor kept in a member or
// behind a reference would be reloaded after every byte written. The output is grown ahead of
// each write and cut to what was written at the end.
struct Cursor {
  char* at;
  char* end;
};

// Room for `size` more bytes at `at`, which points into `out` after the `start` bytes that
// were there before this write. The string zero-fills what it grows by, so the room grows with
// what this write has written so far, not with the whole string, which may hold a large
// answer that a small value is being added to; the string's own growth of its capacity keeps
// the reallocations few. Out of line so that the writes around it inline.
[[gnu::noinline]] Cursor grow(std::string& out, std::size_t start, char* at, std::size_t size) {
  const auto used = static_cast<std::size_t>(at - out.data());
  out.resize(used + std::max({size, used - start, std::size_t{256}}));
  return {out.data() + used, out.data() + out.size()};
}

// Texts longer than this are written in pieces of this size, each given room for its own worst
// case, so that a long text is read once and the room taken for it stays near its size.
constexpr std::size_t kPiece = 1024;

// Writes a text longer than kPiece quoted at `c`, with room for one more byte after it.
[[gnu::noinline]] Cursor write_long_quoted(std::string& out, std::size_t start, Cursor c, std::string_view text,
                                           bool script_safe) {
  for (std::size_t from = 0; from < text.size(); from += kPiece) {
    const std::string_view piece = text.substr(from, kPiece);
    const std::size_t size = escaped_size_bound(piece.size()) + (from == 0 ? 3 : 2);
    if (static_cast<std::size_t>(c.end - c.at) < size) c = grow(out, start, c.at, size);
    if (from == 0) *c.at++ = '"';
    c.at = write_escaped(c.at, piece, script_safe);
  }
  *c.at++ = '"';
  return c;
}

struct Open {
  const boost::json::key_value_pair* member;  // the next member of an object, or nullptr
  const boost::json::key_value_pair* members_end;
  const boost::json::value* element;  // the next element of an array
  const boost::json::value* elements_end;
};

void write_compact(std::string& out, const boost::json::value& root, bool script_safe) {
  const std::size_t start = out.size();
  Cursor c{out.data() + start, out.data() + start};
  auto room = [&out, &c, start](std::size_t size) {
    if (static_cast<std::size_t>(c.end - c.at) < size) [[unlikely]]
      c = grow(out, start, c.at, size);
  };
  auto put = [&c](std::string_view text) {
    std::memcpy(c.at, text.data(), text.size());
    c.at += text.size();
  };
  // Room for the worst case of the text and one byte after it.
  auto quoted = [&](std::string_view text) __attribute__((always_inline)) {
    if (text.size() > kPiece) [[unlikely]] {
      c = write_long_quoted(out, start, c, text, script_safe);
      return;
    }
    room(quoted_size_bound(text.size()) + 1);
    *c.at++ = '"';
    c.at = write_escaped(c.at, text, script_safe);
    *c.at++ = '"';
  };

  std::vector<Open> stack;
  const boost::json::value* v = &root;
  for (;;) {
    // One value, or the opening of a non-empty container and its first member or element.
    switch (v->kind()) {
      case boost::json::kind::null:
        room(4);
        put("null");
        break;
      case boost::json::kind::bool_:
        room(5);
        put(v->get_bool() ? std::string_view("true") : std::string_view("false"));
        break;
      case boost::json::kind::int64:
        room(24);
        c.at = std::to_chars(c.at, c.at + 24, v->get_int64()).ptr;
        break;
      case boost::json::kind::uint64:
        room(24);
        c.at = std::to_chars(c.at, c.at + 24, v->get_uint64()).ptr;
        break;
      case boost::json::kind::double_: {
        room(kDoubleSizeBound);
        try {
          c.at += write_double(c.at, v->get_double());
        } catch (...) {
          out.resize(static_cast<std::size_t>(c.at - out.data()));  // what was written before stays
          throw;
        }
        break;
      }
      case boost::json::kind::string: quoted(v->get_string()); break;
      case boost::json::kind::array: {
        const boost::json::array& array = v->get_array();
        room(2);
        *c.at++ = '[';
        if (array.empty()) {
          *c.at++ = ']';
          break;
        }
        stack.push_back({nullptr, nullptr, array.begin() + 1, array.end()});
        v = array.begin();
        continue;
      }
      case boost::json::kind::object: {
        const boost::json::object& object = v->get_object();
        room(2);
        *c.at++ = '{';
        if (object.empty()) {
          *c.at++ = '}';
          break;
        }
        stack.push_back({object.begin() + 1, object.end(), nullptr, nullptr});
        quoted(object.begin()->key());
        *c.at++ = ':';
        v = &object.begin()->value();
        continue;
      }
    }
    // A value is complete: close the containers it completes, then move to the next member
    // or element of the innermost one still open.
    for (;;) {
      if (stack.empty()) {
        out.resize(static_cast<std::size_t>(c.at - out.data()));
        return;
      }
      Open& open = stack.back();
      room(1);
      if (open.member) {
        if (open.member == open.members_end) {
          *c.at++ = '}';
          stack.pop_back();
          continue;
        }
        *c.at++ = ',';
        const boost::json::key_value_pair& member = *open.member++;
        quoted(member.key());
        *c.at++ = ':';
        v = &member.value();
        break;
      }
      if (open.element == open.elements_end) {
        *c.at++ = ']';
        stack.pop_back();
        continue;
      }
      *c.at++ = ',';
      v = open.element++;
      break;
    }
  }
}

}  // namespace

Builder::Scope::~Scope() {
  if (builder_) builder_->close_any();
}

Builder::Builder(std::string& out, WriteOptions options) : out_(out), options_(options) {}

Builder::Scope Builder::object() {
  begin_object();
  return Scope(this);
}

Builder::Scope Builder::array() {
  begin_array();
  return Scope(this);
}

Builder::Scope Builder::object(std::string_view name) {
  key(name);
  return object();
}

Builder::Scope Builder::array(std::string_view name) {
  key(name);
  return array();
}

void Builder::begin_object() {
  before_value();
  out_ += '{';
  stack_.push_back({.is_object = true});
}

void Builder::begin_array() {
  before_value();
  out_ += '[';
  stack_.push_back({.is_object = false});
}

void Builder::end_object() { close(true); }

void Builder::end_array() { close(false); }

void Builder::key(std::string_view name) {
  if (stack_.empty() || !stack_.back().is_object) {
    throw std::logic_error("Json::Builder: a key outside an object");
  }
  Frame& top = stack_.back();
  if (top.after_key) throw std::logic_error("Json::Builder: two keys in a row");
  const bool comma = !top.empty;
  top.empty = false;
  top.after_key = true;
  // A short key with its comma, line break, indentation and colon is one append.
  constexpr std::size_t kShortKey = 64;
  constexpr std::size_t kShortIndent = 64;
  const std::size_t indent =
      options_.indent > 0 ? stack_.size() * static_cast<std::size_t>(options_.indent) : std::size_t{0};
  if (name.size() <= kShortKey && indent <= kShortIndent) {
    char buffer[quoted_size_bound(kShortKey) + kShortIndent + 4];
    char* to = buffer;
    if (comma) *to++ = ',';
    if (options_.indent > 0) {
      *to++ = '\n';
      std::memset(to, ' ', indent);
      to += indent;
    }
    to += write_quoted(to, name, options_.script_safe);
    *to++ = ':';
    if (options_.indent > 0) *to++ = ' ';
    out_.append(buffer, static_cast<std::size_t>(to - buffer));
    return;
  }
  if (comma) out_ += ',';
  newline();
  append_string(out_, name, options_.script_safe);
  out_ += options_.indent > 0 ? ": " : ":";
}

void Builder::null() {
  before_value();
  out_ += "null";
  after_value();
}

void Builder::value(std::string_view text) {
  before_value();
  append_string(out_, text, options_.script_safe);
  after_value();
}

void Builder::raw(std::string_view json) {
  before_value();
  out_ += json;
  after_value();
}

std::string& Builder::raw_open() {
  before_value();
  return out_;
}

void Builder::raw_close() { after_value(); }

void Builder::write_bool(bool v) {
  before_value();
  out_ += v ? "true" : "false";
  after_value();
}

void Builder::write_int(std::int64_t v) {
  before_value();
  append_int(out_, v);
  after_value();
}

void Builder::write_uint(std::uint64_t v) {
  before_value();
  append_uint(out_, v);
  after_value();
}

void Builder::write_double(double v) {
  before_value();
  append_double(out_, v);
  after_value();
}

void Builder::write_float(float v) {
  before_value();
  append_float(out_, v);
  after_value();
}

void Builder::write_tree(const boost::json::value& tree) {
  if (options_.indent <= 0 && !options_.sort_keys) {
    before_value();
    write_compact(out_, tree, options_.script_safe);
    after_value();
    return;
  }
  switch (tree.kind()) {
    case boost::json::kind::null: null(); return;
    case boost::json::kind::bool_: write_bool(tree.get_bool()); return;
    case boost::json::kind::int64: write_int(tree.get_int64()); return;
    case boost::json::kind::uint64: write_uint(tree.get_uint64()); return;
    case boost::json::kind::double_: write_double(tree.get_double()); return;
    case boost::json::kind::string: {
      const boost::json::string& s = tree.get_string();
      value(std::string_view(s.data(), s.size()));
      return;
    }
    case boost::json::kind::array: {
      begin_array();
      for (const boost::json::value& element : tree.get_array()) write_tree(element);
      end_array();
      return;
    }
    case boost::json::kind::object: write_members(tree.get_object()); return;
  }
}

void Builder::write_members(const boost::json::object& members) {
  begin_object();
  if (options_.sort_keys) {
    std::vector<const boost::json::key_value_pair*> sorted;
    sorted.reserve(members.size());
    for (const auto& member : members) sorted.push_back(&member);
    // string_view compares bytes as unsigned char, which is the order wanted.
    std::sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) {
      return std::string_view(a->key().data(), a->key().size()) < std::string_view(b->key().data(), b->key().size());
    });
    for (const auto* member : sorted) {
      key(std::string_view(member->key().data(), member->key().size()));
      write_tree(member->value());
    }
  } else {
    for (const auto& member : members) {
      key(std::string_view(member.key().data(), member.key().size()));
      write_tree(member.value());
    }
  }
  end_object();
}

void Builder::before_value() {
  if (stack_.empty()) {
    if (done_) throw std::logic_error("Json::Builder: a second top-level value");
    return;
  }
  Frame& top = stack_.back();
  if (top.is_object) {
    if (!top.after_key) throw std::logic_error("Json::Builder: a value without a key");
    top.after_key = false;
    return;
  }
  if (!top.empty) out_ += ',';
  top.empty = false;
  newline();
}

void Builder::after_value() {
  if (stack_.empty()) done_ = true;
}

void Builder::newline() {
  if (options_.indent <= 0) return;
  out_ += '\n';
  out_.append(stack_.size() * static_cast<std::size_t>(options_.indent), ' ');
}

void Builder::close(bool is_object) {
  if (stack_.empty() || stack_.back().is_object != is_object) {
    throw std::logic_error(is_object ? "Json::Builder: end_object without an open object"
                                     : "Json::Builder: end_array without an open array");
  }
  if (stack_.back().after_key) throw std::logic_error("Json::Builder: a key without a value");
  close_any();
}

void Builder::close_any() noexcept {
  if (stack_.empty()) return;
  Frame top = stack_.back();
  stack_.pop_back();
  if (!top.empty) newline();
  out_ += top.is_object ? '}' : ']';
  after_value();
}

}  // namespace Json
