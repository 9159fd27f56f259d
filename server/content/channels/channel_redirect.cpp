/*
 * The base's message copies the id before the member takes it by move.
 */
#include "server/content/channels/channel_redirect.hpp"

#include <utility>

namespace Pavona {

ChannelRedirect::ChannelRedirect(std::string channel_id)
    : std::runtime_error("Channel redirected to " + channel_id), channel_id_(std::move(channel_id)) {}

}  // namespace Pavona
