#pragma once
// Uploads to "/data_control" are read and imported a few at a time (the services' upload
// turns): each holds its whole body in memory while its files are imported, so however many
// signed-in users upload at once the server holds no more than those few bodies.
#include "server/base/core/task.hpp"

#include <chrono>

namespace Pavona::Http {
class Context;
}

namespace Pavona::Frontend {

// The longest an upload waits for its turn.
inline constexpr std::chrono::seconds kUploadTurnWait{60};

// Waits for the request's turn to read and import its upload and keeps it until the request
// ends (the request state's upload_turn). While it waits, its connection is one the server may
// close to make room (Http::HoldKind::Turn). Refused 503 "upload_busy" with Retry-After when
// the turn has not come within kUploadTurnWait, or at once when the connection is to close.
Core::Task<void> wait_for_upload_turn(Http::Context& ctx);

}  // namespace Pavona::Frontend
