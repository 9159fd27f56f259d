/*
 * Holds a request in the upload line until its ticket can be taken, then ties the ticket to the
 * request.
 */
#include "server/pages/preferences/upload_turn.hpp"

#include "server/base/core/turns.hpp"
#include "server/base/process/services.hpp"
#include "server/content/users/request_state.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/refusal.hpp"

#include <memory>
#include <optional>

namespace Pavona::Frontend {

Core::Task<void> wait_for_upload_turn(Http::Context& ctx) {
  std::optional<Core::Turns::Ticket> ticket = ctx.services().uploads().line_up([&ctx] { ctx.wake_hold(); });
  // Set once before the loop, so a wake that brings no turn doesn't restart the wait.
  const Core::Deadline give_up = Core::Clock::now() + kUploadTurnWait;
  while (!ticket || !ticket->take()) {
    // Being woken only means trying take() again. Without a ticket the request is refused without
    // waiting.
    if (!ticket || co_await ctx.hold(give_up, Http::HoldKind::Turn) != Http::HoldEnd::Woken) {
      ctx.response().set_header("Retry-After", "5");
      throw Http::Refusal(503, "upload_busy");
    }
  }
  // Given back when the request ends (the state goes with it), whatever the action did.
  Users::state_of(ctx).upload_turn = std::make_shared<Core::Turns::Ticket>(std::move(*ticket));
}

}  // namespace Pavona::Frontend
