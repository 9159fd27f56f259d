#include "server/pages/misc/misc_pages.hpp"

#include "server/base/process/services.hpp"
#include "server/base/text/clock.hpp"
#include "server/base/web/query_params.hpp"
#include "server/content/users/preferences.hpp"
#include "server/content/users/request_state.hpp"
#include "server/pages/layout/layout.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/kept_answers.hpp"
#include "server/web/http/redirect.hpp"

#include <array>

namespace Pavona::Routes::Misc {

namespace {

// The query parameters the request filter reads over the visitor's preferences for this one
// request; a redirect that dropped them would show the feed in another language or theme.
constexpr std::array<std::string_view, 3> kPreferenceParams = {"hl", "dark_mode", "thin_mode"};

}  // namespace

using Frontend::search_homepage;

std::string_view home_redirect(const std::string* default_home, bool signed_in) {
  if (!default_home) return {};
  if (*default_home == "Popular") return "/feed/popular";
  if (*default_home == "Trending") return "/feed/trending";
  if (*default_home == "Subscriptions") return signed_in ? "/feed/subscriptions" : "/feed/popular";
  if (*default_home == "Playlists") return signed_in ? "/feed/playlists" : "/feed/popular";
  return {};
}

std::string with_preference_params(std::string_view target, const Web::QueryParams& query) {
  Web::QueryParams kept;
  for (const std::string_view name : kPreferenceParams) {
    if (const std::optional<std::string_view> value = query.get(name)) kept.add(std::string(name), std::string(*value));
  }
  if (kept.empty()) return std::string(target);
  return std::string(target) + "?" + kept.to_string();
}

Pavona::Core::Task<std::string> home(Http::Context& context) {
  const auto& preferences = Users::preferences_of(context);
  const std::string* default_home = preferences.default_home ? &*preferences.default_home : nullptr;
  // A feed this server does not serve yet would only send the visitor back here.
  const std::string_view target = home_redirect(default_home, Users::user_of(context) != nullptr);
  if (!target.empty() && context.serves("GET", target))
    co_return Http::redirect(context, with_preference_params(target, context.request().query()));
  // An anonymous visitor's page is written from the request alone.
  Http::KeptAnswers::Visit visit;
  const bool anonymous = Users::user_of(context) == nullptr;
  if (anonymous) {
    std::shared_ptr<const std::string> kept =
        context.services().answers().recall(context, nullptr, current_second(), visit);
    if (kept) {
      context.response().write_shared(std::move(kept));
      co_return std::string{};
    }
  }
  std::string page = search_homepage(context, preferences.locale);
  if (anonymous) context.services().answers().keep(context, visit, page);
  co_return page;
}

}  // namespace Pavona::Routes::Misc
