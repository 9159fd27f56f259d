/*
 * Gives a repeated request the answer written for it earlier. A route calls recall() first; on
 * null it writes its page and passes the same Visit to keep() or keep_and_write(). Within one
 * moment the first request leaves just a hash, the second opens the visit so that its answer can
 * be stored, and the third can be served from it. The answers live in order_, while answers_ finds
 * them by views of their keys, so the two must change together.
 */
#include "server/web/http/kept_answers.hpp"

#include "server/web/http/context.hpp"

#include <algorithm>
#include <functional>
#include <iterator>
#include <utility>

namespace Pavona::Http {

namespace {

std::string key_of(const Request& request) {
  std::size_t size = request.method().size() + request.target().size() + 8;
  for (const Web::Headers::Field& field : request.headers()) size += field.name.size() + field.value.size() + 2;
  std::string key;
  key.reserve(size);
  key.append(request.method()).push_back(' ');
  key.append(request.target()).push_back(' ');
  key.append(std::to_string(request.version())).push_back('\n');
  // A field's name and value hold no line break, and a name no colon.
  for (const Web::Headers::Field& field : request.headers()) {
    key.append(field.name).push_back(':');
    key.append(field.value).push_back('\n');
  }
  return key;
}

std::vector<Web::Headers::Field> fields_of(const Web::Headers& headers) {
  return std::vector<Web::Headers::Field>(headers.begin(), headers.end());
}

bool same_fields(const Web::Headers& headers, const std::vector<Web::Headers::Field>& fields) {
  return headers.size() == fields.size() &&
         std::equal(headers.begin(), headers.end(), fields.begin(),
                    [](const auto& a, const auto& b) { return a.name == b.name && a.value == b.value; });
}

// The misses remembered in one moment at most: a moment of more distinct requests forgets them.
constexpr std::size_t kSeenPerMoment = 4096;

}  // namespace

KeptAnswers::KeptAnswers(std::size_t max_answers, std::size_t max_bytes)
    : max_answers_(max_answers), max_bytes_(max_bytes) {}

std::shared_ptr<const std::string> KeptAnswers::recall(Context& ctx, std::shared_ptr<const void> source,
                                                       std::int64_t moment, Visit& visit) {
  // Cleared first, so that a Visit used again does not stay open from an earlier miss when this
  // look-up finds an answer.
  visit.open = false;
  if (!enabled_) return nullptr;
  Response& response = ctx.response();
  visit.key = key_of(ctx.request());
  if (auto found = answers_.find(visit.key); found != answers_.end()) {
    const Answer& answer = *found->second;
    if (answer.source == source && answer.moment == moment && response.status() == 200 &&
        same_fields(response.headers(), answer.before)) {
      Web::Headers& headers = response.mutable_headers();
      std::size_t from = answer.before.size();
      // When the earlier fields were left alone, just the later ones are appended: with 2 before
      // and 5 after, indexes 2 to 4. Otherwise the whole set is replaced.
      if (!answer.only_added) {
        headers.clear();
        from = 0;
      }
      for (std::size_t i = from; i < answer.after.size(); ++i) headers.add(answer.after[i].name, answer.after[i].value);
      return answer.body;
    }
  }
  if (!seen_before(visit.key, moment)) return nullptr;
  visit.before = fields_of(response.headers());
  visit.source = std::move(source);
  visit.moment = moment;
  visit.open = true;
  return nullptr;
}

bool KeptAnswers::seen_before(const std::string& key, std::int64_t moment) {
  if (moment != seen_moment_ || seen_.size() >= kSeenPerMoment) {
    seen_.clear();
    seen_moment_ = moment;
  }
  // Two keys with the same hash merely open a visit too early; answers_ compares whole keys, so no
  // wrong answer comes of it.
  return !seen_.insert(std::hash<std::string>{}(key)).second;
}

void KeptAnswers::keep(Context& ctx, Visit& visit, const std::string& body) {
  if (admits(ctx, visit, body.size())) store(ctx, visit, std::make_shared<const std::string>(body));
}

void KeptAnswers::keep_and_write(Context& ctx, Visit& visit, std::string body) {
  auto shared = std::make_shared<const std::string>(std::move(body));
  if (admits(ctx, visit, shared->size())) store(ctx, visit, shared);
  ctx.response().write_shared(std::move(shared));
}

bool KeptAnswers::admits(Context& ctx, Visit& visit, std::size_t size) {
  if (!visit.open || !enabled_ || ctx.response().status() != 200) return false;
  visit.open = false;
  // One answer may take a quarter of the room at most, so that its size alone cannot push out all
  // the others: 8 MiB when the bound is 32 MiB.
  return visit.key.size() + size <= max_bytes_ / 4;
}

void KeptAnswers::store(Context& ctx, Visit& visit, std::shared_ptr<const std::string> body) {
  // Measured before the key is moved into the answer below; the header fields are not counted.
  const std::size_t size = visit.key.size() + body->size();
  if (auto found = answers_.find(visit.key); found != answers_.end()) drop(found->second);
  forget_before(visit.moment);
  make_room(size);
  const Web::Headers& now = ctx.response().headers();
  const bool only_added =
      now.size() >= visit.before.size() &&
      std::equal(visit.before.begin(), visit.before.end(), now.begin(),
                 [](const auto& a, const auto& b) { return a.name == b.name && a.value == b.value; });
  order_.push_back(Answer{std::move(visit.key), std::move(visit.source), visit.moment, std::move(visit.before),
                          fields_of(now), only_added, std::move(body)});
  // The map's key is a view, so it is taken from the string inside the list node, which does not
  // move when other answers come and go.
  const auto added = std::prev(order_.end());
  answers_.emplace(added->key, added);
  bytes_ += size;
}

void KeptAnswers::drop(std::list<Answer>::iterator answer) {
  bytes_ -= answer->key.size() + answer->body->size();
  // The map entry goes first: its key views the string that order_.erase() destroys.
  answers_.erase(answer->key);
  order_.erase(answer);
}

void KeptAnswers::forget_before(std::int64_t moment) {
  // Kept in the order of their moments: the oldest are first.
  while (!order_.empty() && order_.front().moment < moment) drop(order_.begin());
}

// The count is tested with >= because the new answer is still to be added: with 256 allowed, a
// full list drops one and ends at 256 again.
void KeptAnswers::make_room(std::size_t wanted) {
  while (!order_.empty() && (order_.size() >= max_answers_ || bytes_ + wanted > max_bytes_)) drop(order_.begin());
}

void KeptAnswers::set_enabled(bool on) {
  enabled_ = on;
  if (!on) clear();
}

void KeptAnswers::clear() {
  answers_.clear();
  order_.clear();
  seen_.clear();
  bytes_ = 0;
}

}  // namespace Pavona::Http
