#pragma once
// The home page, the privacy page and the table of the page scripts' licences: route actions
// for GET "/", "/privacy" and "/licenses". Each reads the request state value
// "preferences" (and "/" also "user"); only "/" reads request parameters, to pass them on.
#include "server/base/core/task.hpp"

#include <string>
#include <string_view>

namespace Pavona::Http {
class Context;
}

namespace Pavona::Web {
class QueryParams;
}

namespace Pavona::Routes::Misc {

// Redirects (302) to the feed that the preference default_home names ("/feed/popular" in
// place of a feed that needs an account when nobody is signed in), keeping the preference
// parameters of the request ("hl", "dark_mode", "thin_mode"), else answers the search home page.
Pavona::Core::Task<std::string> home(Http::Context& context);
// The privacy policy inside the layout.
Pavona::Core::Task<std::string> privacy(Http::Context& context);
// A document of its own: the page scripts with their licences and sources.
Pavona::Core::Task<std::string> licenses(Http::Context& context);

// The feed "/" sends a visitor to for a default_home value, or "" for the search home page
// (Frontend::search_homepage).
std::string_view home_redirect(const std::string* default_home, bool signed_in);

// `target` with the request's preference parameters ("hl", "dark_mode", "thin_mode") as its
// query, each with its first value: "/feed/popular?hl=de".
std::string with_preference_params(std::string_view target, const Web::QueryParams& query);

}  // namespace Pavona::Routes::Misc
