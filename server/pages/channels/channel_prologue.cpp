/*
 * Gathers in one coroutine what a channel page starts from: the request's own values are copied
 * first, then the channel is awaited. A failure of that wait ends the page's action with a
 * redirect or an error page, so code after the call can rely on a filled channel.
 */
#include "server/pages/channels/channel_prologue.hpp"

#include "server/base/process/services.hpp"
#include "server/content/channels/channel_redirect.hpp"
#include "server/content/channels/shared_channels.hpp"
#include "server/content/users/preferences.hpp"
#include "server/content/users/request_state.hpp"
#include "server/content/users/user.hpp"
#include "server/pages/channels/channel_addresses.hpp"
#include "server/pages/layout/error_pages.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/halt.hpp"
#include "server/web/http/redirect.hpp"

#include <exception>
#include <memory>
#include <utility>

namespace Pavona::Routes::Channels {

Core::Task<ChannelContext> fetch_basic_information(Http::Context& context) {
  ChannelContext out;
  out.locale = Users::preferences_of(context).locale;
  out.user = Users::user_of(context);
  if (out.user) out.subscriptions = out.user->subscriptions;
  // value() throws when the route has no "ucid" parameter, so this serves only routes that declare
  // one.
  out.ucid = std::string(context.request().path_param("ucid").value());
  if (const std::optional<std::string_view> token = context.request().query().get("continuation")) {
    out.continuation = std::string(*token);
  }
  const std::shared_ptr<const AboutChannel> about = co_await Http::or_halt(
      Channel::shared_about_info(context.services().platform_client_pool(), out.ucid),
      [&context](const std::exception& error) {
        // Tested before the general answer, which would show a move as an error page.
        if (const auto* moved = dynamic_cast<const ChannelRedirect*>(&error)) {
          return Http::redirect(
              context, moved_channel_target(context.request().path(), context.request().query(), moved->channel_id()));
        }
        return Frontend::failure_page(context, error, 404);
      });
  // Copied because the shared object is const; the caller's context then owns its channel.
  out.channel = *about;
  Users::state_of(context).search = "channel:" + out.ucid + " ";
  co_return out;
}

}  // namespace Pavona::Routes::Channels
