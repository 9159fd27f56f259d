#pragma once
// The materialized view that holds one account's subscription feed.
#include <string>
#include <string_view>

namespace Pavona {

// The 64 lower-case hexadecimal digits of the SHA-256 of `text`'s bytes.
std::string sha256_hex(std::string_view text);

// "subscriptions_" followed by sha256_hex of the e-mail; safe to write into a statement as an
// identifier. PostgreSQL keeps the first 63 characters of it, the same ones in every
// statement.
std::string feed_view_name(std::string_view email);
// The name views had before: "subscriptions_" and the first 8 of those digits.
std::string legacy_feed_view_name(std::string_view email);

// The SELECT that defines the view: the channel videos of the account's subscriptions, newest
// first. The account is found by the digest of its e-mail, written as hexadecimal digits, so
// no text of the account's own reaches the statement.
std::string feed_view_query(std::string_view email);

// The statement that gives the view its index by publication time, unless it has it, so that a
// page of the feed reads that page's rows rather than sorting every upload of every
// subscription. The index is named "feed_published_" and 48 of the digits: 63 characters,
// all that PostgreSQL keeps.
std::string feed_view_index(std::string_view email);

}  // namespace Pavona
