#include "lib/json/builder.hpp"

#include <boost/json/value.hpp>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <stdexcept>

namespace Json {

namespace {

// Writes compact JSON straight into the output's bytes: std::string's character appends
// are calls that are not inlined, which made a large tree cost twice its copying. The
// output is grown ahead of each write and cut to what was written at the end.
class CompactWriter {
 public:
  CompactWriter(std::string& out, bool script_safe) : out_(out), used_(out.size()), script_safe_(script_safe) {}
  ~CompactWriter() { out_.resize(used_); }
  CompactWriter(const CompactWriter&) = delete;
  CompactWriter& operator=(const CompactWriter&) = delete;

  void tree(const boost::json::value& tree) {
    switch (tree.kind()) {
      case boost::json::kind::null: put("null"); return;
      case boost::json::kind::bool_: put(tree.get_bool() ? "true" : "false"); return;
      case boost::json::kind::int64: number(tree.get_int64()); return;
      case boost::json::kind::uint64: number(tree.get_uint64()); return;
      case boost::json::kind::double_: {
        std::string text;
        append_double(text, tree.get_double());
        put(text);
        return;
      }
      case boost::json::kind::string: string(tree.get_string()); return;
      case boost::json::kind::array: {
        put('[');
        bool first = true;
        for (const boost::json::value& element : tree.get_array()) {
          if (!first) put(',');
          first = false;
          this->tree(element);
        }
        put(']');
        return;
      }
      case boost::json::kind::object: {
        put('{');
        bool first = true;
        for (const boost::json::key_value_pair& member : tree.get_object()) {
          if (!first) put(',');
          first = false;
          string(member.key());
          put(':');
          this->tree(member.value());
        }
        put('}');
        return;
      }
    }
  }

 private:
  // The growth stays out of line so that the writes around it inline.
  char* room(std::size_t size) {
    if (out_.size() - used_ < size) [[unlikely]] grow(size);
    return out_.data() + used_;
  }
  [[gnu::noinline]] void grow(std::size_t size) { out_.resize(std::max(out_.size() * 2, used_ + size + 4096)); }
  void put(char c) {
    *room(1) = c;
    ++used_;
  }
  void put(std::string_view text) {
    std::memcpy(room(text.size()), text.data(), text.size());
    used_ += text.size();
  }
  template <class I>
  void number(I value) {
    char* at = room(24);
    used_ += static_cast<std::size_t>(std::to_chars(at, at + 24, value).ptr - at);
  }
  void string(std::string_view text) {
    char* at = room(quoted_size_bound(text.size()));
    used_ += write_quoted(at, text, script_safe_);
  }

  std::string& out_;
  std::size_t used_;
  bool script_safe_;
};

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
  if (!top.empty) out_ += ',';
  top.empty = false;
  top.after_key = true;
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
    CompactWriter(out_, options_.script_safe).tree(tree);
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
      return std::string_view(a->key().data(), a->key().size()) <
             std::string_view(b->key().data(), b->key().size());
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
