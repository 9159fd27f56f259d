#include "server/content/search/subscription_search.hpp"

#include "server/base/pg/pool.hpp"
#include "server/content/database/record_fields.hpp"
#include "server/content/users/feed_view.hpp"

#include <string>

namespace Pavona::Search {

Core::Task<std::vector<ChannelVideo>> search_subscriptions(Pg::Pool& db, std::string_view email, std::string_view text,
                                                           std::int32_t page) {
  // A view name cannot be a parameter; it is made only of "subscriptions_" and hexadecimal
  // digits, so it is written into the statement as it is.
  const std::string view = feed_view_name(email);
  const std::string sql = "SELECT id,title,published,updated,ucid,author,length_seconds FROM (SELECT *, to_tsvector(" +
                          view + ".title) || to_tsvector(" + view + ".author) as document FROM " + view +
                          ") v_search WHERE v_search.document @@ plainto_tsquery($1) LIMIT 20 OFFSET $2;";
  // PostgreSQL refuses a negative offset; a page below 1 reads as the first.
  const std::int64_t offset = page > 1 ? (static_cast<std::int64_t>(page) - 1) * 20 : 0;
  return Database::all_of<ChannelVideo>(db.query(sql, text, offset));
}

}  // namespace Pavona::Search
