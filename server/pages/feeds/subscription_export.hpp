#pragma once
// The subscription list as an OPML outline for feed readers: one group outline holding one
// outline per channel with its name and the address of its Atom feed.
#include "server/base/records/pavona_channel.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace Pavona::Frontend::Feeds {

// The channels sorted for the subscription manager and its export: by their lower-cased name,
// byte by byte, channels of one such name in the order given.
void sort_channels(std::vector<PavonaChannel>& channels);

// The OPML document of `channels`, in their order, on one line followed by a line feed, no
// XML declaration. `format` "newpipe" names the group "YouTube Subscriptions" and gives the
// platform's own feed addresses (for apps that read those); any other format names it
// "Pavona Subscriptions" with the server's channel feeds under `public_base` (a relative
// address when that is empty). Ids are form-encoded into the addresses; every value is
// escaped by the XML writer.
std::string subscriptions_opml(const std::vector<PavonaChannel>& channels, std::string_view format,
                               std::string_view public_base);

}  // namespace Pavona::Frontend::Feeds
