#pragma once
// Small owners for GLib and GObject values, so that every path out of a function releases
// what it took.
#include <glib-object.h>
#include <glib.h>

#include <stdexcept>
#include <string>
#include <utility>

namespace Nimbrel::Platform {

// Holds one reference to a GObject (or anything g_object_unref releases).
template <class T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  // Takes over a reference the caller owns (the result of a *_new function).
  explicit GObjectPtr(T* owned) : object_(owned) {}
  GObjectPtr(const GObjectPtr& other) : object_(other.object_) {
    if (object_) g_object_ref(object_);
  }
  GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~GObjectPtr() {
    if (object_) g_object_unref(object_);
  }

  // A new reference to an object the caller does not own.
  static GObjectPtr retain(T* borrowed) {
    if (borrowed) g_object_ref(borrowed);
    return GObjectPtr(borrowed);
  }

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

// Owns a GError; `out()` hands its address to a GLib call.
class GErrorOwner {
 public:
  GErrorOwner() = default;
  GErrorOwner(const GErrorOwner&) = delete;
  GErrorOwner& operator=(const GErrorOwner&) = delete;
  ~GErrorOwner() { g_clear_error(&error_); }

  GError** out() { return &error_; }
  GError* get() const { return error_; }
  explicit operator bool() const { return error_ != nullptr; }
  std::string message() const { return error_ ? error_->message : std::string(); }
  bool matches(GQuark domain, int code) const { return g_error_matches(error_, domain, code); }

 private:
  GError* error_ = nullptr;
};

// An error that GLib reported, with its own message: what the user sees of a failure the
// operating system reported.
class SystemError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace Nimbrel::Platform
