/*
 * Tells the row reader how to fill a User: a table pairs each column name with a required flag and
 * a function that reads the cell into its member, and record_fields hands it out.
 */
#include "server/content/users/user_fields.hpp"

namespace Pavona::Database {

namespace {

constexpr bool kRequired = true;
constexpr bool kOptional = false;

// Needs its own function because the cell holds JSON text to be parsed, not a value to be copied
// into the member.
void read_preferences(User& user, const Pg::Cell& cell) {
  user.preferences = Pavona::Users::Preferences::from_stored_json(Pg::Decode<std::string>::from(cell));
}

constexpr Field<User> kUserFields[] = {
    {"updated", kRequired, read_member<&User::updated>},
    {"notifications", kRequired, read_member<&User::notifications>},
    {"subscriptions", kRequired, read_member<&User::subscriptions>},
    {"email", kRequired, read_member<&User::email>},
    {"preferences", kRequired, read_preferences},
    {"password", kOptional, read_member<&User::password>},
    {"token", kRequired, read_member<&User::token>},
    {"watched", kRequired, read_member<&User::watched>},
    {"feed_needs_update", kOptional, read_member<&User::feed_needs_update>},
};

}  // namespace

template <>
std::span<const Field<User>> record_fields<User>() {
  // The span stays valid for the whole run, as the table is static.
  return kUserFields;
}

}  // namespace Pavona::Database
