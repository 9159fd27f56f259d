#pragma once
// Json::Builder writes one JSON document straight into a std::string, without building a
// tree, with the escapes and number forms of format.hpp. API endpoints use it for large
// answers.
//
//   std::string body;
//   Json::Builder json(body);
//   {
//     auto root = json.object();
//     json.field("type", "video");
//     json.field("lengthSeconds", 212);
//     {
//       auto thumbs = json.array("videoThumbnails");
//       for (const auto& t : thumbs_of_video) {
//         auto thumb = json.object();
//         json.field("url", t.url);
//       }
//     }
//     json.key("author");
//     json.raw(cached_author_json);
//   }
//
// Scopes close when their guard goes out of scope (or call begin_object/end_object and
// begin_array/end_array yourself). Members are written in the order of the calls. Misuse (a
// value in an object without a key, a key in an array, a second top-level value, closing the
// wrong scope) throws std::logic_error.
#include "lib/json/format.hpp"

#include <boost/json/fwd.hpp>

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace Json {

class Builder {
 public:
  // Closes the object or array it was made for when destroyed.
  class [[nodiscard]] Scope {
   public:
    Scope(Scope&& other) noexcept : builder_(std::exchange(other.builder_, nullptr)) {}
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    Scope& operator=(Scope&&) = delete;
    ~Scope();

   private:
    friend class Builder;
    explicit Scope(Builder* builder) : builder_(builder) {}
    Builder* builder_;
  };

  // Appends to `out`. `options.indent` > 0 writes the document pretty-printed.
  explicit Builder(std::string& out, WriteOptions options = {});

  Scope object();
  Scope array();
  Scope object(std::string_view key);
  Scope array(std::string_view key);

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();

  // The name of the next member of the current object.
  void key(std::string_view name);

  void null();
  void value(std::nullptr_t) { null(); }
  void value(std::string_view text);
  void value(const char* text) { value(std::string_view(text)); }
  template <std::integral I>
  void value(I v) {
    if constexpr (std::same_as<I, bool>) {
      write_bool(v);
    } else if constexpr (std::is_signed_v<I>) {
      write_int(static_cast<std::int64_t>(v));
    } else {
      write_uint(static_cast<std::uint64_t>(v));
    }
  }
  // A float keeps its own shortest digits; double and long double are written as double.
  template <std::floating_point F>
  void value(F v) {
    if constexpr (std::same_as<F, float>) {
      write_float(v);
    } else {
      write_double(static_cast<double>(v));
    }
  }
  // A whole parsed or built tree: members in stored order, or sorted by key when the options
  // say so.
  template <class V>
  requires std::same_as<V, boost::json::value>
  void value(const V& tree) { write_tree(tree); }
  // Nothing is written as null.
  template <class T>
  void value(const std::optional<T>& v) {
    if (v) {
      value(*v);
    } else {
      null();
    }
  }

  template <class T>
  void field(std::string_view name, const T& v) {
    key(name);
    value(v);
  }
  void field(std::string_view name, const char* text) {
    key(name);
    value(text);
  }

  // Inserts `json`, which must be one complete JSON value, as the next value unchanged.
  void raw(std::string_view json);
  // The same for a value written in parts: raw_open gives the text to append the parts to, and
  // raw_close ends the value once it is complete.
  std::string& raw_open();
  void raw_close();

  // True once one complete top-level value has been written.
  bool complete() const { return done_; }
  const WriteOptions& options() const { return options_; }

 private:
  struct Frame {
    bool is_object;
    bool empty = true;
    bool after_key = false;
  };

  void before_value();
  void after_value();
  void newline();
  void close(bool is_object);
  void close_any() noexcept;
  void write_bool(bool v);
  void write_int(std::int64_t v);
  void write_uint(std::uint64_t v);
  void write_double(double v);
  void write_float(float v);
  void write_tree(const boost::json::value& tree);
  void write_members(const boost::json::object& members);

  std::string& out_;
  WriteOptions options_;
  std::vector<Frame> stack_;
  bool done_ = false;
};

}  // namespace Json
