// Guessing at the server program (one thread) in front of the fake platform, from loopback
// addresses of its own, as an attacker does it. Two probes:
//  - sign-in: CONNECTIONS (400) connections from 127.0.0.2 post wrong passwords for one
//    account for SECONDS (45), each sending its next guess as soon as it has an answer,
//    whatever it says. Counted: the guesses whose password was checked (401) and those refused
//    (429), per second. Meanwhile, once a second from 127.0.0.3, another account signs in with
//    its right password and a platform-backed page (a recorded video's watch page, a new one
//    each time while there are) is asked, and every fifth second the guessed account's owner
//    signs in with its right password from 127.0.0.4: the time to their answers.
//  - captcha: 2,000 questions from as many loopback addresses as the bound takes, every picture
//    hashed: how many were asked and answered, how many pictures repeat; then one address asks
//    until refused (its count and the Retry-After), and a guesser that hashes every picture and
//    answers a hash it has opened an account with before, else at random, runs for 60 s from one
//    address: accounts opened, questions asked and refused, and what random guessing would open
//    with as many questions (questions / 1728).
//   <build dir>/bench/users/guessing_load [signin|captcha|both]
// RUNS (1) runs of the sign-in probe; with REFERENCE naming another build's server program,
// each run probes that program first, then this build's, side by side.
#include "server/base/config/config.hpp"
#include "server/base/pg/pool.hpp"
#include "server/content/database/migrations.hpp"
#include "server/content/database/migrator.hpp"
#include "server/content/users/captcha.hpp"
#include "server/content/users/password.hpp"
#include "server/content/users/user.hpp"
#include "server/content/users/users.hpp"
#include "tests/server/content/videos/recorded_videos.hpp"
#include "tests/server/startup/server_process.hpp"
#include "tests/support/fake_platform/fake_platform.hpp"
#include "tests/support/run.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/sha.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Answer {
  int status = -1;
  std::string head;
  std::string body;
  std::string header(const std::string& name) const {
    const std::size_t at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return {};
    const std::size_t from = at + name.size() + 4;
    return head.substr(from, head.find("\r\n", from) - from);
  }
};

// One request from the loopback address `source` on a connection of its own.
Answer ask(int port, const std::string& source, const std::string& request) {
  Answer answer;
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return answer;
  sockaddr_in from{};
  from.sin_family = AF_INET;
  ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval limit{60, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0 ||
      ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return answer;
  }
  for (std::size_t sent = 0; sent < request.size();) {
    const ssize_t n = ::write(fd, request.data() + sent, request.size() - sent);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  std::string reply;
  char buffer[16384];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) reply.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  if (reply.size() < 12) return answer;
  answer.status = std::atoi(reply.substr(9, 3).c_str());
  const std::size_t end = reply.find("\r\n\r\n");
  answer.head = reply.substr(0, end);
  if (end != std::string::npos) answer.body = reply.substr(end + 4);
  return answer;
}

std::string form_encoded(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string post_login(const std::string& body) {
  return "POST /login?type=pavona HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
         "Content-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

std::string get(const std::string& target) {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
}

double percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(share * static_cast<double>(values.size())))];
}

double milliseconds_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void add_account(StartupTest::ReadyServer& server, const std::string& email, const std::string& password) {
  TestSupport::run([&]() -> Pavona::Core::Task<void> {
    Pavona::Pg::Pool pool = co_await Pavona::Pg::Pool::open(server.database().url());
    Pavona::User user;
    user.email = email;
    user.password = Pavona::Users::hash_password(password);
    user.token = std::string(44, 't') + email;
    user.preferences = Pavona::Users::Preferences::defaults();
    co_await Pavona::Database::Users::insert(pool, user);
  });
}

void migrate(StartupTest::ReadyServer& server) {
  TestSupport::run([&]() -> Pavona::Core::Task<void> {
    Pavona::Pg::Pool pool = co_await Pavona::Pg::Pool::open(server.database().url());
    std::ostringstream quiet;
    Pavona::Database::Migrator migrator(pool, Pavona::Database::MIGRATION_CLASSES(), quiet);
    co_await migrator.migrate();
  });
}

int env_number(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value ? std::atoi(value) : fallback;
}

void sign_in_probe(TestSupport::FakePlatform& platform, const std::string& label) {
  const int connections = env_number("CONNECTIONS", 400);
  const int seconds = env_number("SECONDS", 45);
  StartupTest::ReadyServer server(platform.environment(), {}, "log_level: Error\ncaptcha_enabled: false\n",
                                  StartupTest::companion_text(platform.companion_url(), platform.companion_key()));
  migrate(server);
  add_account(server, "victim@example.com", "victim-right-password");
  add_account(server, "other@example.com", "other-right-password");
  const int port = server.port();
  std::vector<std::string> videos;
  for (const VideosTest::RecordedVideo& video : VideosTest::recorded_videos()) videos.push_back(video.video_id);
  videos.erase(std::unique(videos.begin(), videos.end()), videos.end());

  const Clock::time_point start = Clock::now();
  const Clock::time_point end = start + std::chrono::seconds(seconds);
  std::vector<std::atomic<int>> checked(static_cast<std::size_t>(seconds) + 2);
  std::atomic<long> refused = 0;
  std::atomic<long> other = 0;
  std::vector<std::thread> guessers;
  guessers.reserve(static_cast<std::size_t>(connections));
  for (int i = 0; i < connections; ++i)
    guessers.emplace_back([&, i] {
      for (int n = 0; Clock::now() < end; ++n) {
        const Answer answer =
            ask(port, "127.0.0.2",
                post_login("email=victim%40example.com&password=guess" + std::to_string(i) + "-" + std::to_string(n)));
        const auto second = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count();
        if (answer.status == 401)
          ++checked[std::min<std::size_t>(static_cast<std::size_t>(second), checked.size() - 1)];
        else if (answer.status == 429)
          ++refused;
        else
          ++other;
      }
    });
  std::vector<double> sign_ins, pages, owners;
  int sign_in_failures = 0, page_failures = 0, owner_failures = 0;
  for (std::size_t probe = 0; Clock::now() < end; ++probe) {
    const Clock::time_point round = Clock::now();
    const Answer signed_in =
        ask(port, "127.0.0.3", post_login("email=other%40example.com&password=other-right-password"));
    sign_ins.push_back(milliseconds_since(round));
    if (signed_in.status != 302) ++sign_in_failures;
    const Clock::time_point asked = Clock::now();
    const std::string id = videos.empty() ? "dQw4w9WgXcQ" : videos[probe % videos.size()];
    const Answer page = ask(port, "127.0.0.3", get("/watch?v=" + id));
    pages.push_back(milliseconds_since(asked));
    if (page.status != 200) ++page_failures;
    if (probe % 5 == 2) {
      const Clock::time_point owned = Clock::now();
      const Answer owner =
          ask(port, "127.0.0.4", post_login("email=victim%40example.com&password=victim-right-password"));
      owners.push_back(milliseconds_since(owned));
      if (owner.status != 302) ++owner_failures;
    }
    std::this_thread::sleep_until(round + std::chrono::seconds(1));
  }
  for (std::thread& guesser : guessers) guesser.join();
  long total = 0;
  int busiest = 0;
  for (std::size_t s = 0; s < static_cast<std::size_t>(seconds); ++s) {
    total += checked[s];
    busiest = std::max(busiest, checked[s].load());
  }
  std::printf("sign-in (%s): %d connections from one address at one account for %d s\n", label.c_str(), connections,
              seconds);
  std::printf("  guesses checked: %ld (%.2f/s; busiest second %d), refused with 429: %ld, other answers: %ld\n", total,
              static_cast<double>(total) / seconds, busiest, refused.load(), other.load());
  std::printf("  another account's right sign-in: %zu, p50 %.0f ms, p99 %.0f ms, longest %.0f ms, not signed in %d\n",
              sign_ins.size(), percentile(sign_ins, 0.5), percentile(sign_ins, 0.99), percentile(sign_ins, 1.0),
              sign_in_failures);
  std::printf(
      "  the guessed account's owner signing in from another address: %zu, p50 %.0f ms, longest %.0f ms, "
      "not signed in %d\n",
      owners.size(), percentile(owners, 0.5), percentile(owners, 1.0), owner_failures);
  std::printf("  platform-backed watch page (%zu videos): %zu, p50 %.0f ms, p99 %.0f ms, longest %.0f ms, not 200 %d\n",
              videos.size(), pages.size(), percentile(pages, 0.5), percentile(pages, 0.99), percentile(pages, 1.0),
              page_failures);
}

std::string sha256_of(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

// The picture's data address and the token of a captcha question, or nothing but the answer.
struct Question {
  Answer answer;
  std::string picture;
  std::string token;
};

std::string between(const std::string& text, const std::string& before, const std::string& after,
                    std::size_t from = 0) {
  const std::size_t at = text.find(before, from);
  if (at == std::string::npos) return {};
  const std::size_t start = at + before.size();
  return text.substr(start, text.find(after, start) - start);
}

std::string html_unescaped(std::string text) {
  for (const auto& [entity, plain] : std::vector<std::pair<std::string, std::string>>{
           {"&quot;", "\""}, {"&#34;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&#39;", "'"}, {"&amp;", "&"}}) {
    for (std::size_t at; (at = text.find(entity)) != std::string::npos;) text.replace(at, entity.size(), plain);
  }
  return text;
}

Question ask_question(int port, const std::string& source, const std::string& email) {
  Question question;
  question.answer = ask(port, source, post_login("email=" + form_encoded(email) + "&password=bench-password"));
  if (question.answer.status != 200) return question;
  question.picture = between(question.answer.body, "src=\"data:image/png;base64,", "\"");
  const std::size_t field = question.answer.body.find("name=\"token[0]\"");
  if (field != std::string::npos) {
    const std::size_t input = question.answer.body.rfind("<input", field);
    question.token = html_unescaped(between(question.answer.body, "value=\"", "\"", input));
  }
  return question;
}

void captcha_probe(TestSupport::FakePlatform& platform) {
  const int questions = env_number("QUESTIONS", 2000);
  const int guess_seconds = env_number("GUESS_SECONDS", 60);
  StartupTest::ReadyServer server(platform.environment(), {}, "log_level: Error\ncaptcha_enabled: true\n",
                                  StartupTest::companion_text(platform.companion_url(), platform.companion_key()));
  migrate(server);
  const int port = server.port();

  // 1. Many questions from as many addresses as the bound takes.
  std::set<std::string> pictures;
  int asked = 0, refused = 0, repeats = 0, address = 0;
  const Clock::time_point started = Clock::now();
  while (asked < questions) {
    const std::string source = "127.0.1." + std::to_string(1 + address % 250);
    const Question question = ask_question(port, source, "many" + std::to_string(asked) + "@example.com");
    if (question.answer.status == 429) {
      ++refused;
      ++address;
      continue;
    }
    if (question.picture.empty()) {
      std::printf("  a question without a picture: %d\n", question.answer.status);
      break;
    }
    ++asked;
    if (!pictures.insert(sha256_of(question.picture)).second) ++repeats;
  }
  std::printf("captcha: %d questions from %d addresses in %.1f s: %zu distinct pictures, %d repeats, %d refusals\n",
              asked, address + 1, milliseconds_since(started) / 1000, pictures.size(), repeats, refused);

  // 2. One address until refused.
  int from_one = 0;
  Question last;
  for (;;) {
    last = ask_question(port, "127.0.2.1", "one" + std::to_string(from_one) + "@example.com");
    if (last.answer.status != 200) break;
    ++from_one;
  }
  std::printf("  one address: %d questions, then %d with Retry-After: %s s\n", from_one, last.answer.status,
              last.answer.header("Retry-After").c_str());

  // 3. The per-hash guesser.
  std::map<std::string, std::string> learned;  // picture digest -> answer that opened an account
  std::mt19937 random(12345);
  int opened = 0, guessed = 0, guess_refused = 0;
  const Clock::time_point guessing = Clock::now();
  for (int n = 0; Clock::now() - guessing < std::chrono::seconds(guess_seconds); ++n) {
    const std::string email = "guess" + std::to_string(n) + "@example.com";
    const Question question = ask_question(port, "127.0.3.1", email);
    if (question.answer.status != 200 || question.token.empty()) {
      ++guess_refused;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    ++guessed;
    const std::string digest = sha256_of(question.picture);
    std::string answer;
    if (const auto known = learned.find(digest); known != learned.end()) {
      answer = known->second;
    } else {
      answer = Pavona::Users::Captcha::answer_text(
          {static_cast<int>(random() % 12), static_cast<int>(random() % 12), static_cast<int>(random() % 12)});
    }
    const Answer posted = ask(port, "127.0.3.1",
                              post_login("email=" + form_encoded(email) + "&password=bench-password&token%5B0%5D=" +
                                         form_encoded(question.token) + "&answer=" + form_encoded(answer)));
    if (posted.status == 302) {
      ++opened;
      learned[digest] = answer;
    }
  }
  std::printf(
      "  per-hash guesser, %d s from one address: %d accounts opened, %d questions answered, %d refused; "
      "random guessing with as many questions: %.3f accounts\n",
      guess_seconds, opened, guessed, guess_refused, guessed / 1728.0);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string which = argc > 1 ? argv[1] : "both";
    // The accounts this program stores take the defaults of an unconfigured server.
    Pavona::set_config(Pavona::Config{});
    TestSupport::FakePlatform platform;
    if (which != "captcha") {
      // With a reference program, each run asks it first and then this build's, one after the
      // other on the same machine.
      const char* reference = std::getenv("REFERENCE");
      for (int run = 0; run < env_number("RUNS", 1); ++run) {
        if (reference) {
          StartupTest::use_server_program(reference);
          sign_in_probe(platform, std::string("reference ") + reference);
          StartupTest::use_server_program({});
        }
        sign_in_probe(platform, "this build");
        std::fflush(stdout);
      }
    }
    if (which != "signin") captcha_probe(platform);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "guessing_load: %s\n", e.what());
    return 1;
  }
}
