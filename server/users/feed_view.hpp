#pragma once
// The materialized view that holds one account's subscription feed.
#include <string>
#include <string_view>

namespace Pavona {

// "subscriptions_" followed by the 64 lower-case hexadecimal digits of the SHA-256 of the
// e-mail; safe to write into a statement as an identifier.
std::string feed_view_name(std::string_view email);

}  // namespace Pavona
