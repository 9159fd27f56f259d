#include "server/web/http/kept_answers.hpp"

#include "server/web/http/context.hpp"

#include <algorithm>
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

}  // namespace

KeptAnswers::KeptAnswers(std::size_t max_answers, std::size_t max_bytes)
    : max_answers_(max_answers), max_bytes_(max_bytes) {}

std::shared_ptr<const std::string> KeptAnswers::recall(Context& ctx, std::shared_ptr<const void> source,
                                                       std::int64_t moment, Visit& visit) {
  visit.open = false;
  if (!enabled_) return nullptr;
  Response& response = ctx.response();
  visit.key = key_of(ctx.request());
  if (auto found = answers_.find(visit.key); found != answers_.end()) {
    const Answer& answer = found->second;
    if (answer.source == source && answer.moment == moment && response.status() == 200 &&
        same_fields(response.headers(), answer.before)) {
      Web::Headers& headers = response.mutable_headers();
      std::size_t from = answer.before.size();
      if (!answer.only_added) {
        headers.clear();
        from = 0;
      }
      for (std::size_t i = from; i < answer.after.size(); ++i) headers.add(answer.after[i].name, answer.after[i].value);
      return answer.body;
    }
  }
  visit.before = fields_of(response.headers());
  visit.source = std::move(source);
  visit.moment = moment;
  visit.open = true;
  return nullptr;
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
  return visit.key.size() + size <= max_bytes_ / 4;
}

void KeptAnswers::store(Context& ctx, Visit& visit, std::shared_ptr<const std::string> body) {
  const std::size_t size = visit.key.size() + body->size();
  if (auto found = answers_.find(visit.key); found != answers_.end()) {
    bytes_ -= found->first.size() + found->second.body->size();
    answers_.erase(found);
  }
  make_room(visit.moment, size);
  const Web::Headers& now = ctx.response().headers();
  const bool only_added =
      now.size() >= visit.before.size() &&
      std::equal(visit.before.begin(), visit.before.end(), now.begin(),
                 [](const auto& a, const auto& b) { return a.name == b.name && a.value == b.value; });
  Answer answer{std::move(visit.source), visit.moment, std::move(visit.before),
                fields_of(now),          only_added,   std::move(body)};
  answers_.emplace(std::move(visit.key), std::move(answer));
  bytes_ += size;
}

void KeptAnswers::make_room(std::int64_t moment, std::size_t wanted) {
  // Answers of an earlier moment can no longer be given; then any goes.
  for (auto it = answers_.begin();
       it != answers_.end() && (answers_.size() >= max_answers_ || bytes_ + wanted > max_bytes_);) {
    if (it->second.moment != moment) {
      bytes_ -= it->first.size() + it->second.body->size();
      it = answers_.erase(it);
    } else {
      ++it;
    }
  }
  while (!answers_.empty() && (answers_.size() >= max_answers_ || bytes_ + wanted > max_bytes_)) {
    auto it = answers_.begin();
    bytes_ -= it->first.size() + it->second.body->size();
    answers_.erase(it);
  }
}

void KeptAnswers::set_enabled(bool on) {
  enabled_ = on;
  if (!on) clear();
}

void KeptAnswers::clear() {
  answers_.clear();
  bytes_ = 0;
}

}  // namespace Pavona::Http
