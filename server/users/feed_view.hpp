#pragma once
// The materialized view that holds one account's subscription feed.
#include <string>
#include <string_view>

namespace Pavona {

// "subscriptions_" followed by the 64 lower-case hexadecimal digits of the SHA-256 of the
// e-mail; safe to write into a statement as an identifier.
std::string feed_view_name(std::string_view email);

// The SELECT that defines the view: the channel videos of the account's subscriptions, newest
// first. The e-mail stands in an escape-string literal, each "'" written "\'" and each "\"
// written "\\", so no e-mail can end the literal.
std::string feed_view_query(std::string_view email);

}  // namespace Pavona
