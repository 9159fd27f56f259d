#pragma once
// Answers of a route kept for repeats of the same request, so that a page asked for again and
// again is sent from its bytes instead of being written anew each time. An answer is reused
// only for a request with the same method, target, version and header fields, while the
// route's source (the record the answer was written from, held by identity) is the same
// object, within the same moment (a tick of the caller's clock, such as the current second),
// and when the response's header fields so far are the ones it had then; it then gets the
// header fields and body it had, the body shared with the kept answer rather than copied. An
// answer is kept only for a request seen before in the same moment: requests that all differ
// (browsers' cookies and agents) cost no copy of their pages. Bounded in answers and bytes, the
// oldest going first; the answers of a moment that has passed go when a later one is kept, or at
// forget_before(). Nothing is kept while switched off, as it is unless the program switches it
// on. Loop thread only.
#include "server/base/web/headers.hpp"

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Pavona::Http {

class Context;

class KeptAnswers {
 public:
  KeptAnswers(std::size_t max_answers, std::size_t max_bytes);

  // What a route holds between its look-up and its answer.
  struct Visit {
    std::string key;
    std::vector<Web::Headers::Field> before;  // the response's fields at the look-up
    std::shared_ptr<const void> source;
    std::int64_t moment = 0;
    bool open = false;  // a miss of a request seen before, which keep() may fill
  };

  // The kept answer to ctx's request written from `source` in `moment` (a page written from the
  // request alone has no source): the response gets the header fields it had and the body is
  // returned, to be written with Response::write_shared. Null when none fits (or while off);
  // then `visit` remembers what keep() needs, when the same request was seen before in `moment`.
  std::shared_ptr<const std::string> recall(Context& ctx, std::shared_ptr<const void> source, std::int64_t moment,
                                            Visit& visit);
  // Keeps `body` with the response's header fields as the answer of a visit that found none,
  // when the status is 200.
  void keep(Context& ctx, Visit& visit, const std::string& body);
  // The same, and `body` written to the response as a shared body (as recall's answers are), so
  // that a kept answer costs no copy of the page; the route then returns an empty body.
  void keep_and_write(Context& ctx, Visit& visit, std::string body);

  // Lets go of the answers of moments before `moment`, which can no longer be given.
  void forget_before(std::int64_t moment);

  bool enabled() const { return enabled_; }
  void set_enabled(bool on);
  void clear();
  std::size_t size() const { return answers_.size(); }
  std::size_t bytes() const { return bytes_; }

 private:
  struct Answer {
    std::string key;
    std::shared_ptr<const void> source;
    std::int64_t moment = 0;
    std::vector<Web::Headers::Field> before;
    std::vector<Web::Headers::Field> after;
    // The route only added fields: `after` begins with `before`, and a repeat that found the
    // same fields gets the rest added.
    bool only_added = false;
    std::shared_ptr<const std::string> body;
  };

  // Whether an answer of `size` bytes is kept for `visit`; closes the visit either way.
  bool admits(Context& ctx, Visit& visit, std::size_t size);
  void store(Context& ctx, Visit& visit, std::shared_ptr<const std::string> body);
  void drop(std::list<Answer>::iterator answer);
  void make_room(std::size_t wanted);
  // Whether the request of `key` was seen before in `moment`; it is seen now.
  bool seen_before(const std::string& key, std::int64_t moment);

  std::size_t max_answers_;
  std::size_t max_bytes_;
  std::size_t bytes_ = 0;
  bool enabled_ = false;
  std::list<Answer> order_;                                                    // oldest first
  std::unordered_map<std::string_view, std::list<Answer>::iterator> answers_;  // keys view the answers'
  // The requests missed in the current moment, by their key's hash.
  std::unordered_set<std::size_t> seen_;
  std::int64_t seen_moment_ = 0;
};

// The bounds of the server's kept answers (Process::Services::kept_answers).
inline constexpr std::size_t kKeptAnswerCount = 256;
inline constexpr std::size_t kKeptAnswerBytes = std::size_t{32} << 20;

}  // namespace Pavona::Http
