#pragma once
// What the handlers before a route learn of a request, and the values a page sets for the kit,
// as typed members: the request filter (server/web/pipeline/request_filter.hpp) fills the
// preferences, the signed-in account with its session and form token, the forwarded host and
// the current page; the API's authentication the account with its token's session and scopes.
// A request's context carries one (Http::Context::state), made empty for every request.
#include "server/content/users/preferences.hpp"
#include "server/content/users/user.hpp"

#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Pavona::Users {

// A request's preferences: most requests keep the shared defaults unchanged, so they refer to
// them and copy only at the first change.
class RequestPreferences {
 public:
  RequestPreferences() = default;
  // The request's own preferences.
  RequestPreferences& operator=(Preferences own) {
    own_ = std::move(own);
    shared_ = nullptr;
    return *this;
  }
  // Refers to `shared`, which must outlive the request.
  void share(const Preferences& shared) {
    own_.reset();
    shared_ = &shared;
  }
  explicit operator bool() const { return own_ || shared_; }
  // nullptr when there are none yet.
  const Preferences* get() const { return own_ ? &*own_ : shared_; }
  // The request's own copy, made at the first change; nullptr when there are none yet.
  Preferences* edit() {
    if (!own_ && shared_) own_ = *shared_;
    shared_ = nullptr;
    return own_ ? &*own_ : nullptr;
  }

 private:
  const Preferences* shared_ = nullptr;
  std::optional<Preferences> own_;
};

// A request's signed-in account: most requests read the account as the server keeps it for
// its session (signed_in_memory.hpp), so they refer to it and copy only at the first change.
class RequestUser {
 public:
  RequestUser() = default;
  // The request's own account.
  RequestUser& operator=(User own) {
    own_ = std::move(own);
    return *this;
  }
  // Refers to `shared`, read when the count of account changes stood at `noted`
  // (Database::AccountChanges). What refers into it stays valid for the request, edited or not.
  void share(std::shared_ptr<const User> shared, std::uint64_t noted) {
    own_.reset();
    shared_ = std::move(shared);
    noted_ = noted;
  }
  explicit operator bool() const { return own_ || shared_; }
  // nullptr when there is none.
  const User* get() const { return own_ ? &*own_ : shared_.get(); }
  // The request's own copy, made at the first change; nullptr when there is none.
  User* edit() {
    if (!own_ && shared_) own_ = *shared_;
    return own_ ? &*own_ : nullptr;
  }
  // Where the count of account changes stood when the shared account was read; nothing for an
  // account of the request's own or changed by it.
  std::optional<std::uint64_t> noted() const {
    if (own_ || !shared_) return std::nullopt;
    return noted_;
  }

 private:
  std::shared_ptr<const User> shared_;
  std::uint64_t noted_ = 0;
  std::optional<User> own_;
};

struct RequestState {
  RequestPreferences preferences;                  // always once the request filter ran
  RequestUser user;                                // the signed-in account
  std::optional<std::string> sid;                  // its browser session
  std::optional<std::string> csrf_token;           // its form token
  std::optional<std::string> session;              // the API token's session (with `user`)
  std::optional<std::vector<std::string>> scopes;  // the API token's scopes
  std::optional<std::string> forwarded_host;       // the X-Forwarded-Host lines joined, when sent
  std::optional<std::string> current_page;         // the path and query, form-encoded
  // What a page sets for the kit: the search box's text, and the forms of the video cards
  // (the watched mark, adding to and removing from a playlist of the user's).
  std::optional<std::string> search;
  bool show_watched = false;
  std::optional<std::string> add_playlist_items;
  std::optional<std::string> remove_playlist_items;
  // The layout's own value: the head block of the page being written.
  std::any page_head;
  // An upload's turn to be read and imported (Frontend::wait_for_upload_turn), given back when
  // the request ends.
  std::shared_ptr<void> upload_turn;
};

// The state of the request of `ctx` (an Http::Context).
template <class Context>
RequestState& state_of(Context& ctx) {
  return ctx.template state<RequestState>();
}

// The member's value, or nullptr when it has none.
template <class T>
T* found(std::optional<T>& member) {
  return member ? &*member : nullptr;
}

inline const Preferences* found(const RequestPreferences& member) { return member.get(); }
inline const User* found(const RequestUser& member) { return member.get(); }

// The member's value; throws std::out_of_range naming it when it has none (a request that did
// not pass the handler that sets it: an internal error).
template <class T>
T& required(std::optional<T>& member, std::string_view name) {
  if (!member) throw std::out_of_range("No context value of that type for \"" + std::string{name} + "\"");
  return *member;
}

inline const User& required(const RequestUser& member, std::string_view name) {
  if (!member) throw std::out_of_range("No context value of that type for \"" + std::string{name} + "\"");
  return *member.get();
}

// The request's preferences (required), its own copy of them to change (required), the
// signed-in account (nullptr without one) and the request's own copy of it to change (required).
template <class Context>
const Preferences& preferences_of(Context& ctx) {
  const Preferences* preferences = state_of(ctx).preferences.get();
  if (!preferences) throw std::out_of_range("No context value of that type for \"preferences\"");
  return *preferences;
}
template <class Context>
Preferences& changed_preferences_of(Context& ctx) {
  Preferences* preferences = state_of(ctx).preferences.edit();
  if (!preferences) throw std::out_of_range("No context value of that type for \"preferences\"");
  return *preferences;
}
template <class Context>
const User* user_of(Context& ctx) {
  return state_of(ctx).user.get();
}
template <class Context>
User& changed_user_of(Context& ctx) {
  User* user = state_of(ctx).user.edit();
  if (!user) throw std::out_of_range("No context value of that type for \"user\"");
  return *user;
}

}  // namespace Pavona::Users
