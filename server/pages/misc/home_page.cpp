#include "server/pages/misc/misc_pages.hpp"

#include "server/http/context.hpp"
#include "server/http/redirect.hpp"
#include "server/pages/kit/layout.hpp"
#include "server/users/preferences.hpp"

namespace Pavona::Routes::Misc {

using Frontend::search_homepage;

std::string_view home_redirect(const std::string* default_home, bool signed_in) {
  if (!default_home) return {};
  if (*default_home == "Popular") return "/feed/popular";
  if (*default_home == "Trending") return "/feed/trending";
  if (*default_home == "Subscriptions") return signed_in ? "/feed/subscriptions" : "/feed/popular";
  if (*default_home == "Playlists") return signed_in ? "/feed/playlists" : "/feed/popular";
  return {};
}

Pavona::Core::Task<std::string> home(Http::Context& context) {
  const auto& preferences = context.get<Users::Preferences>("preferences");
  const std::string* default_home =
      preferences.default_home ? &*preferences.default_home : nullptr;
  // A feed this server does not serve yet would only send the visitor back here.
  const std::string_view target = home_redirect(default_home, context.contains("user"));
  if (!target.empty() && context.serves("GET", target)) co_return Http::redirect(context, target);
  co_return search_homepage(context, preferences.locale);
}

}  // namespace Pavona::Routes::Misc
