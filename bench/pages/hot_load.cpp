// Cached pages against sending their bytes. The server program (one thread) in front of the
// fake platform and companion answers, from a warm cache, the watch page, the embed page and
// the video JSON of the playable recorded video with the largest next-page answer, the home
// page and a static file (and, when asked, a signed-in user's subscription feed and a
// channel's Atom feed); nginx (one worker) sends the very bytes the server answered, saved
// once as files. Both run on core 1, wrk on cores 2 and 3 (by default, when there are four or
// more), in alternating rounds at each connection count, request logging off in both. Prints every
// round (requests per second, wrk's p99, the server's CPU time per request) and, per page and
// count, the min/median/max of the ratio server/nginx and of the server's p99.
//   --vary cookie|agent|language: every request differs from all others in that header (a
//     cookie the server does not read, the User-Agent, or an Accept-Language that still
//     chooses English), as browsers' requests do, so the server writes each page afresh
//     instead of re-sending a repeat's bytes; nginx gets the same requests.
//   --server-core N, --load-cores LIST: the core both servers run on and the cores of wrk.
//   --probe: a probe on a connection of its own asks for the static file every 2 ms while wrk
//     loads a search of the recordings (--probe-connections, 64 by default); its
//     p50/p99/longest latency per round, beside the same probe of nginx while wrk loads it with
//     the search page's bytes.
//   --million: the watch page over and over until a million requests have been answered, with
//     the server's resident memory before, at every quarter and after.
//   --pages feed: the subscription feed of a signed-in user (its session cookie on every
//     request) with --subscriptions channels (200 by default), each with 15 stored uploads.
//   --pages atom: the Atom feed of the recorded channel feed's channel.
//   --pages history,playlists,playlist: the watch history, the playlists page and a playlist's
//     page of another signed-in user (the feed's channels' uploads in its history and list).
//   --pages channel,trending: the page of the first recorded channel with a recorded videos tab
//     and the trending page of the first of the cold rounds' regions.
//   --hold: once the pages are saved, prints the server's pid, the targets and the feed's
//     session, and waits until standard input ends before the rounds, reading the server's
//     output meanwhile: bench/http/
//     callgrind_run.sh (LIKE_PID) runs a copy of that server under callgrind meanwhile.
//   --cold: instead of the rounds above, ROUNDS rounds each on a fresh server (nothing kept yet):
//     16 connections (--cold-connections) ask together, one target after another, for every
//     recorded playable video's watch page, every recorded channel's page and every recorded
//     search's page, each once, while a probe asks for the static file every 2 ms; the loop's
//     thread and the probe's run on the server core, the server's other threads on the load cores.
//     Prints the loop's CPU time over the round, its turns that took 5 ms and 20 ms or more of
//     it and the longest (from the server's own trace, NIMBREL_LOOP_TRACE), and the probe's
//     p50/p99/longest latency; under the round, each turn of 5 ms or more with the stacks the
//     server sampled in it (the innermost three functions, then the project's own).
//     --cold-kinds picks what the rounds ask for (all by default): watch, embed (every video's
//     embed page, before its watch page), channel (its home), tabs (every recorded tab), search,
//     trending (eight regions), hashtag (eight tags, answered with a recorded list) and refresh
//     (the channel refresh job going round the recorded feed's channel without a pause),
//     playlist (every recorded playlist's page), mix (every recorded mix whose two pages were
//     recorded, from each recorded video of it) and comments (every recorded page of a video's
//     comments, in HTML as the watch page asks for them) and atom (the recorded channel feed's
//     channel's Atom feed, and the same feed served as every recorded channel's and playlist's);
//     playlist asks for each playlist's JSON too. --cold-encoding LIST: the requests take their
//     answers in those codings ("gzip, deflate, br" as browsers send), so that large pages are
//     compressed as for browsers. Prints the requests of each kind that did not answer 200, and the
//     feeds the refresh job read.
//   --stale: ROUNDS rounds, each on a fresh server that has stored the video, of the video JSON
//     on the last of --connections across the end of the stored copy's reuse window (the row's
//     time moved back so that the window ends --stale-after seconds, 1 by default, into the wrk
//     run); wrk's p50/p99/longest latency, the loop's longest turn and turns of 5 ms or more, and
//     the builds of the video. --platform-delay MS: the fake platform answers after MS.
//   --window-ends: ROUNDS rounds, each on a fresh server, of a kept channel's page, the trending
//     page and a search asked for in turn on the last of --connections for --seconds (long enough
//     for their 60 s windows to end a few times); each second, the platform's browse and search
//     requests and the answers' p99, the p99 of the seconds in which the platform was asked and
//     the one after (the window ends) beside that of the others, and the server's resident
//     memory before, at its peak and 60 s after the load.
//   --crowd: ROUNDS rounds, for each page a shared link may send a crowd to (a channel's page, a
//     video tab and its playlists tab, trending, a search, a watch page, a playlist's page and
//     JSON, a mix, a channel's Atom feed, its JSON once its page was read, a video's comments)
//     and each count of --connections, of that many first visitors at once on a fresh server:
//     the platform reads they caused (the fake platform's request log), those of one request
//     after them, and the visitors' p50 and longest latency.
//   --burst: ROUNDS rounds, each on a fresh server, of --burst-connections (1000 by default)
//     connections at once over the cold rounds' targets of every kind (--cold-kinds), twice, 60 s
//     apart; the server's resident memory at the start, at each burst's peak and 60 s after it.
//   --program PATH: the server program to measure instead of this build's; --reference PATH: a
//     second one measured beside it, round for round in alternating order (--cold, --stale,
//     --window-ends, --crowd, --burst).
//   --save-video DIR: writes the video's id (DIR/id) and stored document (DIR/info.json) for
//     bench/http/callgrind_run.sh; with --rounds 0 nothing is measured.
//   <build dir>/bench/pages/hot_load [--seconds N] [--rounds N] [--connections 8,64]
//       [--pages watch,embed,json,home,static,feed,atom,history,playlists,playlist,channel,trending]
//       [--subscriptions N]
//       [--vary cookie|agent|language] [--server-core N]
//       [--load-cores LIST] [--probe] [--probe-connections N] [--million] [--hold] [--save-video DIR]
//       [--cold] [--cold-connections N] [--cold-kinds LIST] [--cold-encoding LIST] [--stale] [--stale-after S]
//       [--window-ends] [--platform-delay MS] [--crowd] [--burst] [--burst-connections N]
//       [--program PATH] [--reference PATH]
#include "bench/load_tools.hpp"
#include "bench/videos/largest_video.hpp"
#include "server/base/pg/pool.hpp"
#include "server/base/records/pavona_channel.hpp"
#include "server/content/channels/tabs.hpp"
#include "server/content/database/channels.hpp"
#include "server/content/database/migrations.hpp"
#include "server/content/database/migrator.hpp"
#include "server/content/search/hashtag.hpp"
#include "server/content/users/accounts.hpp"
#include "server/content/users/feed_view.hpp"
#include "server/content/users/user.hpp"
#include "server/content/videos/video_cache.hpp"
#include "tests/server/content/channels/recorded_channels.hpp"
#include "tests/server/content/playlists/recorded_playlists.hpp"
#include "tests/server/content/search/recorded_platform.hpp"
#include "tests/server/content/videos/recorded_videos.hpp"
#include "tests/server/startup/server_process.hpp"
#include "tests/server/web/api/recorded_comments.hpp"
#include "tests/support/fake_platform/fake_platform.hpp"
#include "tests/support/platform_fixtures.hpp"
#include "tests/support/run.hpp"
#include "tests/support/tree/tree_paths.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Options {
  int seconds = 5;
  int rounds = 5;
  std::vector<int> connections = {8, 64};
  std::vector<std::string> pages = {"watch", "embed", "json", "home", "static"};
  bool probe = false;
  int probe_connections = 64;
  bool million = false;
  bool cold = false;
  int cold_connections = 16;
  std::vector<std::string> cold_kinds = {"watch",   "channel", "search",   "embed", "tabs",     "trending",
                                         "hashtag", "refresh", "playlist", "mix",   "comments", "atom"};
  std::string cold_encoding;  // the cold rounds' Accept-Encoding; "": none
  bool stale = false;
  bool window_ends = false;
  bool crowd = false;
  bool burst = false;
  int burst_connections = 1000;
  int stale_after = 1;
  int platform_delay = 0;  // ms before each of the fake platform's answers in --stale
  std::string program;     // the server program; "": this build's
  std::string reference;   // a second server program measured beside it; "": none
  bool hold = false;
  std::string save_video;
  std::string vary;
  std::string server_core = "1";
  std::string load_cores = "2,3";
  int subscriptions = 200;
};

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');)
    if (!item.empty()) out.push_back(item);
  return out;
}

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--seconds")
      options.seconds = std::stoi(value());
    else if (arg == "--rounds")
      options.rounds = std::stoi(value());
    else if (arg == "--connections") {
      options.connections.clear();
      for (const std::string& n : split(value())) options.connections.push_back(std::stoi(n));
    } else if (arg == "--pages")
      options.pages = split(value());
    else if (arg == "--probe")
      options.probe = true;
    else if (arg == "--probe-connections")
      options.probe_connections = std::stoi(value());
    else if (arg == "--million")
      options.million = true;
    else if (arg == "--cold")
      options.cold = true;
    else if (arg == "--cold-connections")
      options.cold_connections = std::stoi(value());
    else if (arg == "--cold-kinds")
      options.cold_kinds = split(value());
    else if (arg == "--cold-encoding")
      options.cold_encoding = value();
    else if (arg == "--stale")
      options.stale = true;
    else if (arg == "--window-ends")
      options.window_ends = true;
    else if (arg == "--crowd")
      options.crowd = true;
    else if (arg == "--burst")
      options.burst = true;
    else if (arg == "--burst-connections")
      options.burst_connections = std::stoi(value());
    else if (arg == "--stale-after")
      options.stale_after = std::stoi(value());
    else if (arg == "--platform-delay")
      options.platform_delay = std::stoi(value());
    else if (arg == "--program")
      options.program = value();
    else if (arg == "--reference")
      options.reference = value();
    else if (arg == "--hold")
      options.hold = true;
    else if (arg == "--save-video")
      options.save_video = value();
    else if (arg == "--vary") {
      options.vary = value();
      if (options.vary != "cookie" && options.vary != "agent" && options.vary != "language")
        throw std::invalid_argument("--vary takes cookie, agent or language");
    } else if (arg == "--server-core")
      options.server_core = value();
    else if (arg == "--load-cores")
      options.load_cores = value();
    else if (arg == "--subscriptions")
      options.subscriptions = std::stoi(value());
    else
      throw std::invalid_argument("unknown option " + arg);
  }
  return options;
}

struct Load {
  double rate = 0;    // requests per second
  double p99 = 0;     // ms
  double served = 0;  // requests
  double p50 = 0;     // ms
  double max = 0;     // ms
};

// The third figure of wrk's "Latency" line (average, deviation, longest).
double longest_latency(const std::string& out) {
  const std::size_t at = out.find("Latency");
  if (at == std::string::npos) return 0;
  std::istringstream fields(out.substr(at, out.find('\n', at) - at));
  std::string label, average, deviation, longest;
  fields >> label >> average >> deviation >> longest;
  return Bench::milliseconds(longest);
}

std::string pin_load;
std::string wrk_script;  // "-s FILE" when requests vary
std::string vary_kind;   // --vary's header kind
fs::path vary_folder;    // where the scripts of varying requests are written

std::string varying_script(const std::string& vary, const std::string& cookies = {});

Load wrk(int port, const std::string& target, int connections, int seconds, std::string header = {}) {
  std::string script = wrk_script;
  if (vary_kind == "cookie" && header.starts_with("Cookie: ")) {
    // The varied cookie goes beside the request's own (a session's), which must stay.
    const fs::path file = vary_folder / "vary-beside.lua";
    std::ofstream(file) << varying_script(vary_kind, header.substr(8) + "; ");
    script = "-s " + file.string();
    header.clear();
  }
  const std::string out = Bench::output_of(pin_load + "wrk --latency -t2 -c" + std::to_string(connections) + " -d" +
                                           std::to_string(seconds) + "s --timeout 10s " + script +
                                           (header.empty() ? "" : " -H '" + header + "'") +
                                           " 'http://127.0.0.1:" + std::to_string(port) + target + "' 2>&1");
  Load load;
  load.rate = std::strtod(Bench::word_after(out, "Requests/sec:").c_str(), nullptr);
  load.p99 = Bench::milliseconds(Bench::word_after(out, " 99%"));
  load.p50 = Bench::milliseconds(Bench::word_after(out, " 50%"));
  load.max = longest_latency(out);
  const std::size_t at = out.find(" requests in ");
  if (at != std::string::npos) {
    std::size_t start = out.rfind('\n', at);
    load.served = std::strtod(out.c_str() + (start == std::string::npos ? 0 : start + 1), nullptr);
  }
  if (load.rate <= 0) throw std::runtime_error("wrk gave no rate: " + out);
  return load;
}

// A wrk script that gives every request its own value of one header: wrk's threads each
// number their requests, and the thread's number keeps the values of two threads apart.
// `cookies`: the request's own cookies, written before the varied one.
std::string varying_script(const std::string& vary, const std::string& cookies) {
  std::string header, before, after;
  if (vary == "cookie") {
    header = "Cookie";
    before = cookies + "_visit=GA1.1.";
  } else if (vary == "agent") {
    header = "User-Agent";
    before = "Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0 Build/";
  } else {
    header = "Accept-Language";
    before = "en-US,en;q=0.9,x-v";
    after = ";q=0.1";
  }
  return "local threads = 0\n"
         "function setup(thread)\n  threads = threads + 1\n  thread:set(\"thread_number\", threads)\nend\n"
         "local sent = 0\n"
         "function request()\n  sent = sent + 1\n  wrk.headers[\"" +
         header + "\"] = \"" + before + "\" .. thread_number .. \"x\" .. sent .. \"" + after +
         "\"\n  return wrk.format()\nend\n";
}

// User and system CPU time of process `pid` (all its threads), in microseconds.
double cpu_us(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i >= 14) ticks += std::strtod(field.c_str(), nullptr);  // utime, stime
  return ticks * 1e6 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The on-CPU time of the loop's thread (the process's first), in milliseconds.
double loop_cpu_ms(int pid) {
  std::ifstream schedstat("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/schedstat");
  double nanoseconds = 0;
  schedstat >> nanoseconds;
  return nanoseconds / 1e6;
}

long rss_kb(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::strtol(line.c_str() + 6, nullptr, 10);
  return 0;
}

struct Summary {
  double min = 0, median = 0, max = 0;
};

Summary summary(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return {values.front(), Bench::median(values), values.back()};
}

// nginx with one worker on the servers' core, serving `folder` by the pages' paths.
class Nginx {
 public:
  Nginx(const fs::path& folder, const std::string& pin) {
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      throw std::runtime_error("no free port for nginx");
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    ::close(probe);
    fs::create_directories(folder / "nginx");
    std::ofstream conf(folder / "nginx" / "nginx.conf");
    const std::string root = folder.string();
    conf << "worker_processes 1;\ndaemon off;\npid " << root << "/nginx/nginx.pid;\nerror_log " << root
         << "/nginx/error.log;\nevents { worker_connections 4096; }\nhttp {\n  access_log off;\n"
         << "  keepalive_requests 1000000;\n  sendfile on;\n  tcp_nopush on;\n  open_file_cache max=1000;\n"
         << "  client_body_temp_path " << root << "/nginx/body;\n  proxy_temp_path " << root << "/nginx/proxy;\n"
         << "  fastcgi_temp_path " << root << "/nginx/fastcgi;\n  uwsgi_temp_path " << root << "/nginx/uwsgi;\n"
         << "  scgi_temp_path " << root << "/nginx/scgi;\n  server {\n    listen 127.0.0.1:" << port_ << ";\n"
         << "    root " << root << "/pages;\n    default_type text/html;\n"
         << "    location = / { try_files /home.page =404; }\n"
         << "    location = /watch { try_files /watch.page =404; }\n"
         << "    location = /search { try_files /search.page =404; }\n"
         << "    location /embed/ { try_files /embed.page =404; }\n"
         << "    location /api/v1/videos/ { default_type application/json; try_files /json.page =404; }\n"
         << "    location = /feed/subscriptions { try_files /feed.page =404; }\n"
         << "    location /feed/channel/ { default_type application/atom+xml; try_files /atom.page =404; }\n"
         << "    location = /feed/history { try_files /history.page =404; }\n"
         << "    location = /feed/playlists { try_files /playlists.page =404; }\n"
         << "    location = /playlist { try_files /playlist.page =404; }\n"
         << "    location /channel/ { try_files /channel.page =404; }\n"
         << "    location = /feed/trending { try_files /trending.page =404; }\n"
         << "    location /css/ { add_header Cache-Control \"max-age=2629800\"; }\n  }\n}\n";
    conf.close();
    const std::string command =
        pin + "nginx -p " + root + "/nginx -c " + root + "/nginx/nginx.conf >/dev/null 2>&1 & echo $!";
    pid_ = std::atoi(Bench::output_of(command).c_str());
    for (int i = 0; i < 100; ++i) {
      if (Bench::output_of("curl -s -o /dev/null -w '%{http_code}' http://127.0.0.1:" + std::to_string(port_) +
                           "/css/pure-min.css") == "200")
        return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw std::runtime_error("nginx did not start");
  }
  ~Nginx() {
    if (pid_ > 0) std::system(("kill " + std::to_string(pid_) + " 2>/dev/null").c_str());
  }
  int port() const { return port_; }

 private:
  int port_ = 0;
  int pid_ = 0;
};

// One keep-alive connection asking for `target` every `every`; the latency of each answer.
class Probe {
 public:
  // `core`: the core the probe's thread runs on (-1: any the program may use).
  Probe(int port, std::string target, std::chrono::milliseconds every, int core = -1)
      : port_(port), target_(std::move(target)), every_(every), core_(core), thread_([this] { run(); }) {}
  ~Probe() { stop(); }
  std::vector<double> stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return latencies_;
  }

 private:
  void run() {
    if (core_ >= 0) {
      cpu_set_t cores;
      CPU_ZERO(&cores);
      CPU_SET(core_, &cores);
      ::pthread_setaffinity_np(::pthread_self(), sizeof cores, &cores);
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const std::string request = "GET " + target_ + " HTTP/1.1\r\nHost: bench\r\n\r\n";
    std::string buffer;
    char chunk[65536];
    auto next = std::chrono::steady_clock::now();
    while (!stop_) {
      next += every_;
      std::this_thread::sleep_until(next);
      const auto start = std::chrono::steady_clock::now();
      if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) < 0) break;
      std::size_t length = 0, body = std::string::npos;
      while (body == std::string::npos || buffer.size() < body + length) {
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0) {
          ::close(fd);
          return;
        }
        buffer.append(chunk, static_cast<std::size_t>(got));
        if (body == std::string::npos && (body = buffer.find("\r\n\r\n")) != std::string::npos) {
          const std::size_t at = buffer.find("ontent-Length: ");
          length = at < body ? std::strtoul(buffer.c_str() + at + 15, nullptr, 10) : 0;
          body += 4;
        }
      }
      buffer.erase(0, body + length);
      latencies_.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      next = std::max(next, std::chrono::steady_clock::now());
    }
    ::close(fd);
  }

  int port_;
  std::string target_;
  std::chrono::milliseconds every_;
  int core_;
  std::atomic<bool> stop_ = false;
  std::vector<double> latencies_;
  std::thread thread_;
};

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

// A copy of the first recorded channel feed under the address the server asks for it
// ("?channel_id=" and the channel its entries name), in `folder` as a case of its own; the
// channel's id.
std::string write_channel_feed_copy(const fs::path& folder) {
  const TestSupport::PlatformFixtures fixtures;
  for (TestSupport::PlatformExchange exchange : fixtures.all_exchanges()) {
    if (exchange.request.method != "GET" || exchange.request.path() != "/feeds/videos.xml") continue;
    if (exchange.response.status != 200) continue;
    const std::string& body = exchange.response.body;
    const std::size_t at = body.find("<yt:channelId>");
    if (at == std::string::npos) continue;
    const std::size_t start = at + 14, end = body.find('<', start);
    std::string ucid = body.substr(start, end - start);
    exchange.request.url = "https://www.youtube.com/feeds/videos.xml?channel_id=" + ucid;
    fs::create_directories(folder / "channel-feed-copy");
    TestSupport::PlatformFixtures::write_exchange(folder / "channel-feed-copy" / "01.json", exchange);
    return ucid;
  }
  throw std::runtime_error("the recordings hold no channel feed");
}

// An account of the benchmark subscribed to the first `channels` of its channels, its feed
// up to date.
Pavona::User bench_user(std::string email, std::string token, int channels) {
  Pavona::User user;
  user.email = std::move(email);
  user.token = std::move(token);
  user.feed_needs_update = false;
  user.updated = std::chrono::system_clock::now();
  char ucid[32];
  for (int c = 0; c < channels; ++c) {
    std::snprintf(ucid, sizeof ucid, "UCbench%017d", c);
    user.subscriptions.push_back(ucid);
  }
  return user;
}

// An account subscribed to `channels` channels of 15 stored uploads each, its feed view made
// from them, and a session of it: the session's id.
Pavona::Core::Task<std::string> add_subscriber(Pavona::Pg::Pool& pool, int channels) {
  Pavona::User user = bench_user("reader@bench.example", "bench-feed-token", channels);
  std::string sid = "bench-session-of-the-reader";
  co_await pool.exec(
      "INSERT INTO channel_videos SELECT 'b' || lpad(c::text, 5, '0') || lpad(n::text, 5, '0'), "
      "'Upload ' || n || ' of channel ' || c, "
      "timestamptz '2026-01-01 00:00:00+00' - (n * $1 + c) * interval '7 minutes', "
      "timestamptz '2026-01-01 00:00:00+00' - (n * $1 + c) * interval '7 minutes', "
      "'UCbench' || lpad(c::text, 17, '0'), 'Bench channel ' || c, 600 + n, false, NULL, 1000 * n + c "
      "FROM generate_series(0, $1 - 1) c, generate_series(0, 14) n",
      channels);
  co_await Pavona::Users::register_account(pool, user, sid);
  co_await pool.exec("REFRESH MATERIALIZED VIEW " + Pavona::feed_view_name(user.email));
  co_await pool.exec("ANALYZE");
  co_return sid;
}

// An account with a watch history, most of it uploads of the feed's channels (add_subscriber
// stored them) and, newest, the built video `video_id` and ids the server never saw (the
// history page reads titles from the other table, or has none); a playlist of its own with
// entries, an empty one, and a platform playlist it saved; and a session of it: the session's
// id. Its pages are the history, playlists and playlist targets.
Pavona::Core::Task<std::string> add_historian(Pavona::Pg::Pool& pool, const std::string& video_id) {
  Pavona::User user = bench_user("historian@bench.example", "bench-history-token", 3);
  // The feed's cards then carry the mark-as-watched forms.
  user.preferences.unseen_only = true;
  char id[32];
  for (int n = 0; n < 50; ++n) {
    std::snprintf(id, sizeof id, "b%05d%05d", n % 5, n / 5);
    user.watched.push_back(id);
  }
  user.watched.push_back(video_id);
  user.watched.push_back("bench-never");
  user.watched.push_back("b0015000000");
  const std::string sid = "bench-session-of-the-historian";
  co_await Pavona::Users::register_account(pool, user, sid);
  co_await pool.exec("REFRESH MATERIALIZED VIEW " + Pavona::feed_view_name(user.email));
  co_await pool.exec(
      "INSERT INTO playlists VALUES ('Bench <list> & more', 'PVPLbenchlist0000000000000000000000', $1, "
      "'Its description', 12, timestamptz '2026-01-02 00:00:00+00', timestamptz '2026-01-02 00:00:00+00', "
      "'Public', ARRAY(SELECT generate_series(0, 11)::int8)), "
      "('An empty list', 'PVPLbenchempty000000000000000000000', $1, '', 0, timestamptz '2026-01-03 00:00:00+00', "
      "timestamptz '2026-01-03 00:00:00+00', 'Private', '{}'), "
      "('A saved list', 'PLbenchsaved', $1, '', 5, timestamptz '2026-01-04 00:00:00+00', "
      "timestamptz '2026-01-04 00:00:00+00', 'Public', '{}')",
      user.email);
  co_await pool.exec(
      "INSERT INTO playlist_videos SELECT title, id, author, ucid, length_seconds, published, "
      "'PVPLbenchlist0000000000000000000000', n - 1, n % 5 = 0 FROM (SELECT *, row_number() OVER (ORDER BY id) n "
      "FROM channel_videos WHERE ucid = 'UCbench00000000000000001' ORDER BY id LIMIT 12) v");
  co_return sid;
}

// The text of the first recorded search, which the fake platform answers.
std::string recorded_search_text() {
  const TestSupport::PlatformFixtures fixtures;
  for (const TestSupport::PlatformExchange& exchange : fixtures.all_exchanges()) {
    if (exchange.request.path() != "/youtubei/v1/search" || exchange.response.status != 200) continue;
    std::string text = exchange.request.body_text("query");
    if (!text.empty()) return text;
  }
  throw std::runtime_error("the recordings hold no search");
}

std::string form_encoded(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c))
      out += static_cast<char>(c);
    else if (c == ' ')
      out += '+';
    else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

// The server program in front of the fake platform, its database migrated. Level "error": no
// request lines, as nginx writes no access log.
// `config_extra` is added to the configuration.
std::unique_ptr<StartupTest::ReadyServer> ready_server(const TestSupport::FakePlatform& platform,
                                                       const StartupTest::EnvironmentOverrides& environment,
                                                       const std::string& config_extra = {}) {
  auto server = std::make_unique<StartupTest::ReadyServer>(
      environment, NIMBREL_ASSETS_DIR,
      "log_level: Error\ndefault_user_preferences:\n  default_home: \"Search\"\n" + config_extra,
      StartupTest::companion_text(platform.companion_url(), platform.companion_key()));
  TestSupport::run([&]() -> Pavona::Core::Task<void> {
    Pavona::Pg::Pool pool = co_await Pavona::Pg::Pool::open(server->database().url());
    std::ostringstream quiet;
    Pavona::Database::Migrator migrator(pool, Pavona::Database::MIGRATION_CLASSES(), quiet);
    co_await migrator.migrate();
  });
  return server;
}

struct ColdTarget {
  std::string kind;
  std::string target;
};

bool chosen(const std::vector<std::string>& kinds, std::string_view kind) {
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// The hashtags the cold rounds ask for; the fake platform answers each with a recorded list.
std::vector<std::string> cold_hashtags() {
  std::vector<std::string> tags;
  for (int n = 1; n <= 8; ++n) tags.push_back("benchtag" + std::to_string(n));
  return tags;
}

// The trending pages' regions: each is a page of its own to the server.
const std::vector<std::string> kTrendingRegions = {"US", "GB", "DE", "FR", "JP", "BR", "IN", "CA"};

// A server's first sight of every recorded video (the embed page first: it stores nothing, so
// the watch page after it is as cold), channel with each of its recorded tabs, search, trending
// page and hashtag, of the kinds asked for.
std::vector<ColdTarget> cold_targets(const std::vector<std::string>& kinds) {
  std::vector<ColdTarget> targets;
  std::vector<std::string> videos;
  for (const VideosTest::RecordedVideo& video : VideosTest::recorded_videos())
    if (video.player && video.next && video.player->contains("streamingData")) videos.push_back(video.video_id);
  if (chosen(kinds, "embed"))
    for (const std::string& id : videos) targets.push_back({"embed", "/embed/" + id});
  if (chosen(kinds, "watch"))
    for (const std::string& id : videos) targets.push_back({"watch", "/watch?v=" + id});
  std::vector<std::string> channels;
  for (const ChannelsTest::ChannelPage& page : ChannelsTest::recorded_channels().pages)
    if (std::find(channels.begin(), channels.end(), page.ucid) == channels.end() &&
        ChannelsTest::expected_outcome(*page.page) == ChannelsTest::Outcome::Channel)
      channels.push_back(page.ucid);
  if (chosen(kinds, "channel"))
    for (const std::string& ucid : channels) targets.push_back({"channel", "/channel/" + ucid});
  if (chosen(kinds, "tabs"))
    for (const ChannelsTest::ChannelPage& page : ChannelsTest::recorded_channels().pages)
      if (ChannelsTest::first_page_request(page.ucid, page.tab) &&
          ChannelsTest::expected_outcome(*page.page) == ChannelsTest::Outcome::Channel)
        targets.push_back({"tabs", "/channel/" + page.ucid + "/" + page.tab});
  if (chosen(kinds, "search")) {
    const TestSupport::PlatformFixtures fixtures;
    std::vector<std::string> texts;
    for (const TestSupport::PlatformExchange& exchange : fixtures.all_exchanges()) {
      if (exchange.request.path() != "/youtubei/v1/search" || exchange.response.status != 200) continue;
      const std::string text = exchange.request.body_text("query");
      if (!text.empty() && std::find(texts.begin(), texts.end(), text) == texts.end()) texts.push_back(text);
    }
    for (const std::string& text : texts) targets.push_back({"search", "/search?q=" + form_encoded(text)});
  }
  if (chosen(kinds, "trending"))
    for (const std::string& region : kTrendingRegions)
      targets.push_back({"trending", "/feed/trending?region=" + region});
  if (chosen(kinds, "hashtag"))
    for (const std::string& tag : cold_hashtags()) targets.push_back({"hashtag", "/hashtag/" + tag});
  if (chosen(kinds, "playlist"))
    for (const PlaylistsTest::RecordedPlaylist& playlist : PlaylistsTest::recorded_playlists())
      if (PlaylistsTest::has_sidebar(*playlist.header))
        targets.push_back({"playlist", "/playlist?list=" + form_encoded(playlist.id)});
  // The same playlists' JSON: a document of every entry of a page written at once.
  if (chosen(kinds, "playlist"))
    for (const PlaylistsTest::RecordedPlaylist& playlist : PlaylistsTest::recorded_playlists())
      if (PlaylistsTest::has_sidebar(*playlist.header))
        targets.push_back({"playlist", "/api/v1/playlists/" + form_encoded(playlist.id)});
  if (chosen(kinds, "mix"))
    for (const PlaylistsTest::RecordedMixPage& page : PlaylistsTest::recorded_mix_pages())
      if (!page.video_id.empty() && PlaylistsTest::recorded_mix_ids(page))
        targets.push_back(
            {"mix", "/mix?list=" + form_encoded(page.rdid) + "&continuation=" + form_encoded(page.video_id)});
  if (chosen(kinds, "comments"))
    for (const TestSupport::PlatformExchange& exchange : TestSupport::PlatformFixtures().all_exchanges())
      if (const std::optional<ApiTest::RecordedPage> page = ApiTest::comment_page(exchange, "benchvideo1"))
        targets.push_back({"comments", "/api/v1/comments/" + page->video_id +
                                           "?format=html&continuation=" + form_encoded(page->token)});
  return targets;
}

// The first recorded channel of its own (not one the platform generates, whose page lists
// playlists) whose videos tab is recorded: its page is that tab.
std::string first_recorded_channel() {
  for (const ChannelsTest::ChannelPage& page : ChannelsTest::recorded_channels().pages)
    if (page.tab == "videos" && ChannelsTest::first_page_request(page.ucid, page.tab) &&
        ChannelsTest::expected_outcome(*page.page) == ChannelsTest::Outcome::Channel &&
        page.page->response.body.find("\"channelMetadataRenderer\"") != std::string::npos)
      return page.ucid;
  throw std::runtime_error("the recordings hold no channel's videos tab");
}

// The params of the platform's related-channels tab of a channel.
constexpr std::string_view kRelatedChannelsParams = "EghjaGFubmVscw%3D%3D";

// The recordings the cold rounds' fake platform serves beside the default folder, as a case
// folder in `folder`: the recorded channel pages re-keyed for the server's own tab requests
// (and a channel's videos page for its related channels, which are not recorded),
// the recorded playlists and mix pages re-keyed for the server's own requests,
// the largest recorded list answer under each hashtag's request (no hashtag page is recorded),
// and the first recorded channel feed under its channel's address (for the refresh job); the
// feed's channel id.
std::string write_cold_recordings(const fs::path& folder) {
  std::vector<TestSupport::PlatformExchange> served =
      ChannelsTest::served_exchanges(ChannelsTest::recorded_channels().pages);
  for (std::vector<TestSupport::PlatformExchange> more :
       {PlaylistsTest::served_playlists(PlaylistsTest::recorded_playlists()),
        PlaylistsTest::served_mix_pages(PlaylistsTest::recorded_mix_pages())})
    for (TestSupport::PlatformExchange& exchange : more) served.push_back(std::move(exchange));
  const std::vector<TestSupport::PlatformExchange> recorded = TestSupport::PlatformFixtures().all_exchanges();
  const TestSupport::PlatformExchange* largest = nullptr;
  for (const TestSupport::PlatformExchange& exchange : recorded)
    if (exchange.request.path() == "/youtubei/v1/search" && exchange.response.status == 200 &&
        (!largest || exchange.response.body.size() > largest->response.body.size()))
      largest = &exchange;
  if (!largest) throw std::runtime_error("the recordings hold no search answer");
  for (const std::string& tag : cold_hashtags()) {
    TestSupport::PlatformExchange exchange = *largest;
    boost::json::object body;
    body["continuation"] = Pavona::Hashtag::generate_continuation(tag, 0);
    exchange.request = ContentTest::api_request("/youtubei/v1/browse", std::move(body));
    served.push_back(std::move(exchange));
  }
  // No related-channels tab is recorded: each channel's recorded videos page stands in for it, so
  // that the channel's JSON asks the platform as it does when the tab is there (an unanswered
  // read is asked twice, as every failed read is).
  std::vector<std::string> related;
  for (const ChannelsTest::ChannelPage& page : ChannelsTest::recorded_channels().pages) {
    if (page.tab != "videos" || page.page->response.status != 200 ||
        std::find(related.begin(), related.end(), page.ucid) != related.end())
      continue;
    related.push_back(page.ucid);
    TestSupport::PlatformExchange exchange = *page.page;
    boost::json::object body;
    body["browseId"] = page.ucid;
    body["params"] = kRelatedChannelsParams;
    exchange.request = ContentTest::api_request("/youtubei/v1/browse", std::move(body));
    served.push_back(std::move(exchange));
  }
  // The refresh job reads the feed's channel's first videos page: a recorded one stands in.
  std::string feed_channel = write_channel_feed_copy(folder);
  for (const ChannelsTest::ChannelPage& page : ChannelsTest::recorded_channels().pages) {
    if (page.tab != "videos" || page.page->response.status != 200) continue;
    TestSupport::PlatformExchange exchange = *page.page;
    boost::json::object body;
    body["continuation"] = Pavona::Channel::Tabs::make_initial_videos_ctoken(feed_channel, "newest");
    exchange.request = ContentTest::api_request("/youtubei/v1/browse", std::move(body));
    served.push_back(std::move(exchange));
    break;
  }
  fs::create_directories(folder / "cold-served");
  for (std::size_t i = 0; i < served.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%03zu.json", i + 1);
    TestSupport::PlatformFixtures::write_exchange(folder / "cold-served" / name, served[i]);
  }
  return feed_channel;
}

// The Atom feeds the cold rounds ask for besides the refresh job's channel's: the recorded
// channel feed served, in `folder` as a case of its own, as the feed of every recorded channel
// and, as a playlist's feed has the same form, of every recorded playlist; their addresses here.
std::vector<std::string> write_atom_copies(const fs::path& folder) {
  const TestSupport::PlatformFixtures fixtures;
  std::optional<TestSupport::PlatformExchange> feed;
  for (const TestSupport::PlatformExchange& exchange : fixtures.all_exchanges())
    if (exchange.request.method == "GET" && exchange.request.path() == "/feeds/videos.xml" &&
        exchange.response.status == 200 && exchange.response.body.find("<entry>") != std::string::npos) {
      feed = exchange;
      break;
    }
  if (!feed) throw std::runtime_error("the recordings hold no channel feed");
  std::vector<std::string> targets;
  fs::create_directories(folder / "atom-copies");
  auto serve = [&](const std::string& query, const std::string& target) {
    feed->request.url = "https://www.youtube.com/feeds/videos.xml?" + query;
    char name[32];
    std::snprintf(name, sizeof name, "%03zu.json", targets.size() + 1);
    TestSupport::PlatformFixtures::write_exchange(folder / "atom-copies" / name, *feed);
    targets.push_back(target);
  };
  std::vector<std::string> channels;
  for (const ChannelsTest::ChannelPage& page : ChannelsTest::recorded_channels().pages)
    if (std::find(channels.begin(), channels.end(), page.ucid) == channels.end() &&
        ChannelsTest::expected_outcome(*page.page) == ChannelsTest::Outcome::Channel)
      channels.push_back(page.ucid);
  for (const std::string& ucid : channels) serve("channel_id=" + ucid, "/feed/channel/" + ucid);
  for (const PlaylistsTest::RecordedPlaylist& playlist : PlaylistsTest::recorded_playlists())
    // A playlist id's characters ("-", "_" and alphanumerics) need no escaping.
    serve("playlist_id=" + playlist.id, "/feed/playlist/" + playlist.id);
  return targets;
}

// The status of one request on a connection of its own, read to the end; with `encoding`, the
// request takes the answer in those codings (Accept-Encoding) as browsers do.
int ask_once(int port, const std::string& target, const std::string& encoding = {}) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return 0;
  }
  const std::string request = "GET " + target + " HTTP/1.1\r\nHost: bench\r\nConnection: close\r\n" +
                              (encoding.empty() ? "" : "Accept-Encoding: " + encoding + "\r\n") + "\r\n";
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer;
  char chunk[65536];
  for (ssize_t got; (got = ::recv(fd, chunk, sizeof chunk, 0)) > 0;)
    answer.append(chunk, static_cast<std::size_t>(got));
  ::close(fd);
  return answer.starts_with("HTTP/1.1 ") ? std::atoi(answer.c_str() + 9) : 0;
}

// The on-CPU times (ms) of the traced turns from line `from` of `trace` on.
std::vector<double> traced_turns(const fs::path& trace, std::size_t from) {
  std::ifstream in(trace);
  std::vector<double> turns;
  std::size_t line_number = 0;
  for (std::string line; std::getline(in, line); ++line_number)
    if (line_number >= from) turns.push_back(std::strtod(line.c_str(), nullptr) / 1000.0);
  return turns;
}

// A function's name without its arguments and template arguments, and without the clone
// suffixes of coroutine parts: short enough to show a stack on a line.
std::string short_name(std::string_view name) {
  std::string out;
  int depth = 0;
  for (char c : name) {
    if (c == '<' || c == '(') ++depth;
    if (depth == 0) out.push_back(c);
    if ((c == '>' || c == ')') && depth > 0) --depth;
  }
  if (const std::size_t clone = out.find(" [clone"); clone != std::string::npos) out.resize(clone);
  return out;
}

// Whether a function is the project's own rather than a library's.
bool own_code(const std::string& name) {
  for (const char* prefix : {"Pavona::", "YoutubeAPI::", "Json::", "Quillon::", "::"})
    if (name.starts_with(prefix)) return true;
  return false;
}

// The function names (inlined ones included, innermost first) at each "file+0xoffset" frame,
// from addr2line over each file's frames at once.
std::map<std::string, std::vector<std::string>> frame_names(const std::vector<std::string>& frames) {
  std::map<std::string, std::vector<std::string>> offsets;  // by file
  for (const std::string& frame : frames) {
    const std::size_t plus = frame.rfind("+0x");
    if (plus != std::string::npos) offsets[frame.substr(0, plus)].push_back(frame.substr(plus + 1));
  }
  std::map<std::string, std::vector<std::string>> names;
  for (const auto& [file, list] : offsets) {
    std::string command = "addr2line -a -f -i -C -e '" + file + "'";
    for (const std::string& offset : list) command += " " + offset;
    std::FILE* out = ::popen(command.c_str(), "r");
    if (!out) continue;
    std::string current;
    char line[4096];
    bool name_line = true;
    while (std::fgets(line, sizeof line, out)) {
      std::string text(line);
      if (!text.empty() && text.back() == '\n') text.pop_back();
      if (text.starts_with("0x")) {
        current = file + "+" + "0x" + text.substr(text.find_first_not_of('0', 2));
        name_line = true;
        continue;
      }
      if (name_line) names[current].push_back(short_name(text));
      name_line = !name_line;
    }
    ::pclose(out);
  }
  return names;
}

// For each traced turn of `least` ms or more from line `from` of `trace` on: its time and the
// stacks sampled in it, each as its functions outermost last, repeats of a name dropped.
std::vector<std::pair<double, std::vector<std::string>>> turn_stacks(const fs::path& trace, std::size_t from,
                                                                     double least) {
  std::ifstream in(trace);
  std::vector<std::pair<double, std::vector<std::vector<std::string>>>> raw;
  std::vector<std::string> every_frame;
  std::size_t line_number = 0;
  for (std::string line; std::getline(in, line); ++line_number) {
    const double ms = std::strtod(line.c_str(), nullptr) / 1000.0;
    if (line_number < from || ms < least) continue;
    auto& turn = raw.emplace_back(ms, std::vector<std::vector<std::string>>{});
    std::istringstream words(line);
    std::string word;
    words >> word;
    while (words >> word) {
      if (word == "@") {
        turn.second.emplace_back();
      } else if (!turn.second.empty()) {
        turn.second.back().push_back(word);
        every_frame.push_back(word);
      }
    }
  }
  const std::map<std::string, std::vector<std::string>> names = frame_names(every_frame);
  std::vector<std::pair<double, std::vector<std::string>>> out;
  for (const auto& [ms, samples] : raw) {
    std::vector<std::string> shown;
    for (const std::vector<std::string>& sample : samples) {
      std::string chain;
      std::string last;
      int depth = 0;
      bool outermost = false;  // the loop's own frames reached
      for (const std::string& frame : sample) {
        if (outermost) break;
        const auto found = names.find(frame.substr(0, frame.rfind("+0x")) + "+" + frame.substr(frame.rfind("+0x") + 1));
        const std::vector<std::string> here =
            found == names.end() ? std::vector<std::string>{fs::path(frame).filename().string()} : found->second;
        for (const std::string& name : here) {
          if (name == last || name.empty() || name == "??") continue;
          last = name;
          if (name == "Pavona::Core::run") {
            outermost = true;
            break;
          }
          // The innermost three, then the project's own code: the library frames between
          // say nothing of which handler ran.
          if (++depth > 3 && !own_code(name)) continue;
          chain += (chain.empty() ? "" : " < ") + name;
        }
      }
      shown.push_back(chain);
    }
    out.emplace_back(ms, std::move(shown));
  }
  return out;
}

// The programs measured: this build's server (or --program) and, with --reference, the other
// one, by the labels the output gives them.
struct Program {
  std::string label;
  std::string path;  // "": this build's
};

std::vector<Program> programs(const Options& options) {
  std::vector<Program> out = {{options.reference.empty() ? "server" : "program", options.program}};
  if (!options.reference.empty()) out.push_back({"reference", options.reference});
  return out;
}

struct ColdFigures {
  std::vector<double> latencies, longest_turns, over5, over20;
};

// One cold round on a fresh server of `program`: its printed line; the figures are added to `figures`.
void cold_round(const Options& options, bool pinned, const TestSupport::FakePlatform& platform,
                const std::vector<ColdTarget>& targets, const std::string& feed_channel, const Program& program,
                const fs::path& trace, int round, ColdFigures& figures) {
  StartupTest::use_server_program(program.path);
  StartupTest::EnvironmentOverrides environment = platform.environment();
  environment.emplace_back("NIMBREL_LOOP_TRACE", trace.string());
  // The refresh job goes round its channels without a pause while the round lasts.
  const bool refresh = chosen(options.cold_kinds, "refresh");
  const std::unique_ptr<StartupTest::ReadyServer> started =
      ready_server(platform, environment, refresh ? "channel_refresh_interval: 0\n" : "");
  StartupTest::ReadyServer& server = *started;
  if (pinned) {
    const std::string pid = std::to_string(server.process().pid());
    std::system(("taskset -a -cp " + options.load_cores + " " + pid + " >/dev/null").c_str());
    std::system(("taskset -cp " + options.server_core + " " + pid + " >/dev/null").c_str());
  }
  if (server.ask("GET", "/css/pure-min.css").status != 200) throw std::runtime_error("no static file");
  // The Atom feeds asked for are read once each, besides the refresh job's reads.
  const std::size_t feeds_before =
      platform.count("/feeds/videos.xml") +
      static_cast<std::size_t>(std::count_if(targets.begin(), targets.end(), [&](const ColdTarget& target) {
        return target.kind == "atom" && target.target != "/feed/channel/" + feed_channel;
      }));
  const std::size_t start_lines = traced_turns(trace, 0).size();
  const double cpu_before = loop_cpu_ms(server.process().pid());
  if (refresh)
    TestSupport::run([&]() -> Pavona::Core::Task<void> {
      Pavona::Pg::Pool pool = co_await Pavona::Pg::Pool::open(server.database().url());
      // Named: g++ 12 destroys a temporary made inside a co_await expression twice.
      const Pavona::PavonaChannel channel{feed_channel, "", {}, false, {}};
      co_await Pavona::Database::Channels::insert(pool, channel);
    });
  std::atomic<std::size_t> next = 0;
  std::map<std::string, int> failed;
  std::mutex failures;
  const auto start = std::chrono::steady_clock::now();
  // Beside the loop: its own wake-ups do not wait behind the load.
  Probe probe(server.port(), "/css/pure-min.css", std::chrono::milliseconds(2),
              pinned ? std::stoi(options.server_core) : -1);
  std::vector<std::thread> clients;
  clients.reserve(static_cast<std::size_t>(options.cold_connections));
  for (int c = 0; c < options.cold_connections; ++c)
    clients.emplace_back([&] {
      for (std::size_t i; (i = next++) < targets.size();)
        if (ask_once(server.port(), targets[i].target, options.cold_encoding) != 200) {
          const std::lock_guard lock(failures);
          ++failed[targets[i].kind];
        }
    });
  for (std::thread& client : clients) client.join();
  const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  const double cpu = loop_cpu_ms(server.process().pid()) - cpu_before;
  const std::vector<double> latencies = probe.stop();
  const std::vector<double> turns = traced_turns(trace, start_lines);
  double sum = 0;
  std::size_t five = 0, twenty = 0;
  for (double turn : turns) {
    if (turn >= 5) sum += turn, ++five;
    if (turn >= 20) ++twenty;
  }
  const double longest = turns.empty() ? 0 : *std::max_element(turns.begin(), turns.end());
  figures.longest_turns.push_back(longest);
  figures.over5.push_back(static_cast<double>(five));
  figures.over20.push_back(static_cast<double>(twenty));
  figures.latencies.insert(figures.latencies.end(), latencies.begin(), latencies.end());
  std::string not_200;
  for (const auto& [kind, count] : failed) not_200 += " " + kind + ":" + std::to_string(count);
  std::printf("%-10s %-6d %8.0f %12.1f %10zu %10zu %10.2f %12.1f %10.3f %10.3f %10.3f %8zu %s\n", program.label.c_str(),
              round, wall, cpu, five, twenty, longest, sum, percentile(latencies, 0.5), percentile(latencies, 0.99),
              percentile(latencies, 1.0), platform.count("/feeds/videos.xml") - feeds_before,
              not_200.empty() ? "-" : not_200.c_str());
  // Where each turn of 5 ms or more spent its time, from the stacks the server sampled in it.
  for (const auto& [ms, samples] : turn_stacks(trace, start_lines, 5)) {
    std::printf("  turn %.2f ms, %zu samples\n", ms, samples.size());
    for (const std::string& sample : samples) std::printf("    %s\n", sample.c_str());
  }
  std::fflush(stdout);
}

int cold_rounds(const Options& options, bool pinned) {
  std::vector<ColdTarget> targets = cold_targets(options.cold_kinds);
  // The loop alone on the server's core; everything else (the blocking pool, the fakes,
  // PostgreSQL, this program) on the load cores, as on a machine with cores to spare.
  if (pinned)
    std::system(("taskset -a -cp " + options.load_cores + " " + std::to_string(getpid()) + " >/dev/null").c_str());
  const fs::path work = fs::temp_directory_path() / ("cold_load_" + std::to_string(getpid()));
  fs::create_directories(work);
  const std::string feed_channel = write_cold_recordings(work / "recordings");
  // The recorded feed's channel's Atom feed: the server reads the platform's XML for it.
  if (chosen(options.cold_kinds, "atom")) {
    targets.push_back({"atom", "/feed/channel/" + feed_channel});
    for (const std::string& target : write_atom_copies(work / "recordings")) targets.push_back({"atom", target});
  }
  TestSupport::FakePlatform::Options platform_options;
  platform_options.case_folders = {TestSupport::PlatformFixtures::default_folder(), work / "recordings"};
  TestSupport::FakePlatform platform(platform_options);
  std::map<std::string, int> per_kind;
  for (const ColdTarget& target : targets) ++per_kind[target.kind];
  std::string kinds;
  for (const auto& [kind, count] : per_kind) kinds += " " + kind + " " + std::to_string(count) + ";";
  std::printf("cold: %zu targets (%s), %s%d connections, %d rounds, each on a fresh server; %s\n", targets.size(),
              kinds.c_str(), chosen(options.cold_kinds, "refresh") ? "the channel refresh job without pause, " : "",
              options.cold_connections, options.rounds,
              pinned ? ("the loop on core " + options.server_core + ", the rest on " + options.load_cores).c_str()
                     : "not pinned");
  std::printf("%-10s %-6s %8s %12s %10s %10s %10s %12s %10s %10s %10s %8s %s\n", "program", "round", "wall ms",
              "loop CPU ms", "turns>=5ms", "turns>=20", "longest", "sum>=5 ms", "probe p50", "p99", "longest",
              "refresh", "not 200");
  const std::vector<Program> measured = programs(options);
  std::vector<ColdFigures> figures(measured.size());
  for (int round = 1; round <= options.rounds; ++round)
    for (std::size_t k = 0; k < measured.size(); ++k) {
      // The order alternates, so that neither always meets the machine as the other left it.
      const std::size_t p = (k + static_cast<std::size_t>(round)) % measured.size();
      const fs::path trace = work / ("trace_" + std::to_string(round) + "_" + std::to_string(p));
      cold_round(options, pinned, platform, targets, feed_channel, measured[p], trace, round, figures[p]);
    }
  for (std::size_t p = 0; p < measured.size(); ++p) {
    const ColdFigures& f = figures[p];
    const Summary l = summary(f.longest_turns), o = summary(f.over5), t = summary(f.over20);
    std::printf(
        "%s, min / median / max over the rounds: longest turn ms %.2f / %.2f / %.2f; turns >= 5 ms %.0f / %.0f / "
        "%.0f; >= 20 ms %.0f / %.0f / %.0f; probe over all rounds (%zu answers): p50 %.3f ms, p99 %.3f ms, "
        "longest %.3f ms\n",
        measured[p].label.c_str(), l.min, l.median, l.max, o.min, o.median, o.max, t.min, t.median, t.max,
        f.latencies.size(), percentile(f.latencies, 0.5), percentile(f.latencies, 0.99), percentile(f.latencies, 1.0));
  }
  StartupTest::use_server_program({});
  fs::remove_all(work);
  return 0;
}

// The video JSON across the moment its stored copy's reuse window ends, for each program in
// turn: each round a fresh server builds and stores the video; the row's time is then moved
// back so that the window ends --stale-after seconds later, the server reads the row once (a
// server trusts its kept copy for the whole window, so it must not hold one made earlier), and
// wrk asks for the JSON for --seconds from then on, as for a hot video whose window ends.
// Prints wrk's p50, p99 and longest latency, the loop's longest turn and its turns of 5 ms or
// more, and the builds of the video in the round (its next-page answers asked of the platform).
int stale_rounds(const Options& options, bool pinned) {
  TestSupport::FakePlatform::Options platform_options;
  platform_options.delay_ms = options.platform_delay;
  TestSupport::FakePlatform platform(platform_options);
  const std::string id = VideosBench::largest_video();
  const std::string target = "/api/v1/videos/" + id;
  const int connections = options.connections.back();
  const fs::path work = fs::temp_directory_path() / ("stale_load_" + std::to_string(getpid()));
  fs::create_directories(work);
  struct Side {
    Program program;
    std::vector<double> p50, p99, longest, turn, over5;
  };
  std::vector<Side> sides;
  for (const Program& program : programs(options)) sides.push_back({program, {}, {}, {}, {}, {}});
  std::printf(
      "stale: %s on %d connections for %d s, the reuse window ending %d s in; the platform answering after %d ms; "
      "%d rounds, each on a fresh server; %s\n",
      target.c_str(), connections, options.seconds, options.stale_after, options.platform_delay, options.rounds,
      pinned ? ("the server on core " + options.server_core + ", wrk on " + options.load_cores).c_str() : "not pinned");
  std::printf("%-10s %5s %10s %10s %10s %10s %12s %10s %8s\n", "program", "round", "req/s", "p50 ms", "p99 ms",
              "longest", "longest turn", "turns>=5ms", "builds");
  for (int round = 1; round <= options.rounds; ++round)
    for (std::size_t k = 0; k < sides.size(); ++k) {
      Side& side = sides[(k + static_cast<std::size_t>(round)) % sides.size()];
      const fs::path trace = work / ("trace_" + std::to_string(round) + "_" + side.program.label);
      StartupTest::use_server_program(side.program.path);
      StartupTest::EnvironmentOverrides environment = platform.environment();
      environment.emplace_back("NIMBREL_LOOP_TRACE", trace.string());
      const std::unique_ptr<StartupTest::ReadyServer> started = ready_server(platform, environment);
      StartupTest::ReadyServer& server = *started;
      if (pinned)
        std::system(
            ("taskset -a -cp " + options.server_core + " " + std::to_string(server.process().pid()) + " >/dev/null")
                .c_str());
      if (server.ask("GET", target).status != 200) throw std::runtime_error("the video did not build");
      TestSupport::run([&]() -> Pavona::Core::Task<void> {
        Pavona::Pg::Pool pool = co_await Pavona::Pg::Pool::open(server.database().url());
        const std::int64_t age = std::chrono::seconds(Pavona::Videos::kReuseWindow).count() - options.stale_after;
        co_await pool.exec("UPDATE videos SET updated = now() - $2 * interval '1 second' WHERE id = $1", id, age);
      });
      if (server.ask("GET", target).status != 200) throw std::runtime_error("the stored video did not answer");
      const std::size_t builds_before = platform.count("/youtubei/v1/next");
      const std::size_t start_lines = traced_turns(trace, 0).size();
      const Load load = wrk(server.port(), target, connections, options.seconds);
      const std::vector<double> turns = traced_turns(trace, start_lines);
      const double longest = turns.empty() ? 0 : *std::max_element(turns.begin(), turns.end());
      const auto five = static_cast<double>(std::count_if(turns.begin(), turns.end(), [](double t) { return t >= 5; }));
      side.p50.push_back(load.p50);
      side.p99.push_back(load.p99);
      side.longest.push_back(load.max);
      side.turn.push_back(longest);
      side.over5.push_back(five);
      std::printf("%-10s %5d %10.0f %10.2f %10.2f %10.2f %12.2f %10.0f %8zu\n", side.program.label.c_str(), round,
                  load.rate, load.p50, load.p99, load.max, longest, five,
                  platform.count("/youtubei/v1/next") - builds_before);
      std::fflush(stdout);
    }
  StartupTest::use_server_program({});
  std::printf("\nmin / median / max over the rounds\n");
  for (const Side& side : sides) {
    const Summary a = summary(side.p50), b = summary(side.p99), c = summary(side.longest), d = summary(side.turn),
                  e = summary(side.over5);
    std::printf(
        "%-10s p50 ms %.2f / %.2f / %.2f   p99 ms %.2f / %.2f / %.2f   longest ms %.2f / %.2f / %.2f   longest turn "
        "ms %.2f / %.2f / %.2f   turns >= 5 ms %.0f / %.0f / %.0f\n",
        side.program.label.c_str(), a.min, a.median, a.max, b.min, b.median, b.max, c.min, c.median, c.max, d.min,
        d.median, d.max, e.min, e.median, e.max);
  }
  fs::remove_all(work);
  return 0;
}

// One request's start (seconds since the load began) and latency (ms).
struct Answered {
  double at;
  double ms;
};

// One --window-ends round of `program` on a fresh server: its lines; p99s added to `ends` and
// `between`.
void window_end_round(const Options& options, bool pinned, const TestSupport::FakePlatform& platform,
                      const std::vector<std::string>& targets, const Program& program, int round,
                      std::vector<double>& ends, std::vector<double>& between) {
  StartupTest::use_server_program(program.path);
  const std::unique_ptr<StartupTest::ReadyServer> started = ready_server(platform, platform.environment());
  StartupTest::ReadyServer& server = *started;
  const int pid = server.process().pid();
  if (pinned)
    std::system(("taskset -a -cp " + options.server_core + " " + std::to_string(pid) + " >/dev/null").c_str());
  for (const std::string& target : targets)
    if (ask_once(server.port(), target) != 200) throw std::runtime_error(target + " did not answer 200");
  const long rss_before = rss_kb(pid);
  long rss_peak = rss_before;
  const int connections = options.connections.back();
  const auto start = std::chrono::steady_clock::now();
  const auto until = start + std::chrono::seconds(options.seconds);
  std::vector<std::vector<Answered>> answered(static_cast<std::size_t>(connections));
  std::atomic<std::size_t> failures = 0;
  std::vector<std::thread> clients;
  clients.reserve(static_cast<std::size_t>(connections));
  for (int c = 0; c < connections; ++c)
    clients.emplace_back([&, c] {
      for (std::size_t i = static_cast<std::size_t>(c); std::chrono::steady_clock::now() < until; ++i) {
        const auto asked = std::chrono::steady_clock::now();
        if (ask_once(server.port(), targets[i % targets.size()]) != 200) ++failures;
        const auto done = std::chrono::steady_clock::now();
        answered[static_cast<std::size_t>(c)].push_back(
            {std::chrono::duration<double>(asked - start).count(),
             std::chrono::duration<double, std::milli>(done - asked).count()});
      }
    });
  // The platform's requests as counted at the end of each second.
  std::vector<std::pair<std::size_t, std::size_t>> counted;
  for (int second = 1; second <= options.seconds; ++second) {
    std::this_thread::sleep_until(start + std::chrono::seconds(second));
    counted.emplace_back(platform.count("/youtubei/v1/browse"), platform.count("/youtubei/v1/search"));
    rss_peak = std::max(rss_peak, rss_kb(pid));
  }
  for (std::thread& client : clients) client.join();
  std::this_thread::sleep_for(std::chrono::seconds(60));
  const long rss_after = rss_kb(pid);

  const auto seconds = static_cast<std::size_t>(options.seconds);
  std::vector<std::vector<double>> per_second(seconds + 1);
  for (const std::vector<Answered>& list : answered)
    for (const Answered& a : list) per_second[std::min(seconds, static_cast<std::size_t>(a.at))].push_back(a.ms);
  std::vector<bool> at_end(seconds + 1, false);
  std::printf("%-10s round %d: second, browse +, search +, answers, p99 ms (the seconds the platform was asked)\n",
              program.label.c_str(), round);
  for (std::size_t s = 1; s < counted.size(); ++s) {
    const std::size_t browse = counted[s].first - counted[s - 1].first,
                      search = counted[s].second - counted[s - 1].second;
    if (browse + search == 0) continue;
    // The requests asked in second s, and in the one after, met the reads that second s counted.
    at_end[s] = at_end[std::min(seconds, s + 1)] = true;
    std::printf("  %4zu %8zu %8zu %8zu %10.2f\n", s, browse, search, per_second[s].size(),
                percentile(per_second[s], 0.99));
  }
  std::vector<double> end_ms, between_ms;
  // The first second holds the warm-up's stragglers: neither.
  for (std::size_t s = 1; s < per_second.size(); ++s) {
    std::vector<double>& into = at_end[s] ? end_ms : between_ms;
    into.insert(into.end(), per_second[s].begin(), per_second[s].end());
  }
  const double end_p99 = percentile(end_ms, 0.99), between_p99 = percentile(between_ms, 0.99);
  ends.push_back(end_p99);
  between.push_back(between_p99);
  std::printf(
      "%-10s round %d: %zu answers at window ends p99 %.2f ms, %zu between p99 %.2f ms (ratio %.2f); not 200: %zu; "
      "RSS MB before %.1f, peak %.1f, 60 s after %.1f\n",
      program.label.c_str(), round, end_ms.size(), end_p99, between_ms.size(), between_p99,
      between_p99 > 0 ? end_p99 / between_p99 : 0.0, failures.load(), static_cast<double>(rss_before) / 1024,
      static_cast<double>(rss_peak) / 1024, static_cast<double>(rss_after) / 1024);
  std::fflush(stdout);
}

int window_end_rounds(const Options& options, bool pinned) {
  if (pinned)
    std::system(("taskset -a -cp " + options.load_cores + " " + std::to_string(getpid()) + " >/dev/null").c_str());
  const fs::path work = fs::temp_directory_path() / ("window_ends_" + std::to_string(getpid()));
  fs::create_directories(work);
  write_cold_recordings(work / "recordings");
  TestSupport::FakePlatform::Options platform_options;
  platform_options.case_folders = {TestSupport::PlatformFixtures::default_folder(), work / "recordings"};
  TestSupport::FakePlatform platform(platform_options);
  const std::vector<std::string> targets = {"/channel/" + first_recorded_channel(),
                                            "/feed/trending?region=" + kTrendingRegions.front(),
                                            "/search?q=" + form_encoded(recorded_search_text())};
  std::printf("window ends: %s, %s and %s in turn on %d connections for %d s, %d rounds, each on a fresh server; %s\n",
              targets[0].c_str(), targets[1].c_str(), targets[2].c_str(), options.connections.back(), options.seconds,
              options.rounds,
              pinned ? ("the server on core " + options.server_core + ", the load on " + options.load_cores).c_str()
                     : "not pinned");
  const std::vector<Program> measured = programs(options);
  std::vector<std::vector<double>> ends(measured.size()), between(measured.size());
  for (int round = 1; round <= options.rounds; ++round)
    for (std::size_t k = 0; k < measured.size(); ++k) {
      const std::size_t p = (k + static_cast<std::size_t>(round)) % measured.size();
      window_end_round(options, pinned, platform, targets, measured[p], round, ends[p], between[p]);
    }
  for (std::size_t p = 0; p < measured.size(); ++p) {
    const Summary e = summary(ends[p]), b = summary(between[p]);
    std::printf(
        "%s, min / median / max over the rounds: p99 ms at window ends %.2f / %.2f / %.2f, between %.2f / "
        "%.2f / %.2f\n",
        measured[p].label.c_str(), e.min, e.median, e.max, b.min, b.median, b.max);
  }
  StartupTest::use_server_program({});
  fs::remove_all(work);
  return 0;
}

// The requests the fake platform has answered for its web host (the companion's left out).
std::size_t platform_reads(const TestSupport::FakePlatform& platform) {
  std::size_t reads = 0;
  for (const TestSupport::RequestLogEntry& entry : platform.requests())
    if (!entry.target.starts_with("/companion")) ++reads;
  return reads;
}

// One row of the crowd rounds: a page that a shared link sends a crowd to, and what is asked
// for once before the crowd comes (a page that the crowd's page then finds read).
struct CrowdRow {
  std::string name;
  std::string target;
  std::string before;  // "": nothing
};

// The first target of `kind` among the cold targets whose target holds `part`.
std::string cold_target(const std::vector<ColdTarget>& targets, std::string_view kind, std::string_view part = {}) {
  for (const ColdTarget& target : targets)
    if (target.kind == kind && target.target.find(part) != std::string::npos) return target.target;
  throw std::runtime_error("no cold target of kind " + std::string(kind) + " with " + std::string(part));
}

std::vector<CrowdRow> crowd_rows(const std::string& feed_channel) {
  const std::vector<ColdTarget> targets =
      cold_targets({"watch", "channel", "tabs", "search", "trending", "playlist", "mix", "comments"});
  const std::string channel = "/channel/" + first_recorded_channel();
  std::string video_tab;
  for (const ColdTarget& target : targets)
    if (target.kind == "tabs" && (target.target.ends_with("/streams") || target.target.ends_with("/shorts")))
      video_tab = target.target;
  const std::string playlist = cold_target(targets, "playlist", "/playlist?list=");
  return {{"channel page", channel, ""},
          {"channel video tab", video_tab.empty() ? channel + "/videos" : video_tab, ""},
          {"trending", cold_target(targets, "trending"), ""},
          {"search", cold_target(targets, "search"), ""},
          {"watch", cold_target(targets, "watch"), ""},
          {"playlist page", playlist, ""},
          {"playlist JSON", cold_target(targets, "playlist", "/api/v1/playlists/"), ""},
          {"mix", cold_target(targets, "mix"), ""},
          {"channel playlists tab", cold_target(targets, "tabs", "/playlists"), ""},
          {"channel Atom feed", "/feed/channel/" + feed_channel, ""},
          {"channel JSON", "/api/v1/channels/" + first_recorded_channel(), channel},
          {"comments", cold_target(targets, "comments"), ""}};
}

struct CrowdFigures {
  std::size_t reads = 0, again = 0, failed = 0;
  double p50 = 0, longest = 0;
};

// `visitors` first visitors of `row` at once on a fresh server of `program`: the platform reads
// they caused, and those of one more request once they were answered.
CrowdFigures crowd_round(const Options& options, bool pinned, const TestSupport::FakePlatform& platform,
                         const CrowdRow& row, int visitors, const Program& program) {
  StartupTest::use_server_program(program.path);
  const std::unique_ptr<StartupTest::ReadyServer> started = ready_server(platform, platform.environment());
  StartupTest::ReadyServer& server = *started;
  if (pinned) {
    const std::string pid = std::to_string(server.process().pid());
    std::system(("taskset -a -cp " + options.load_cores + " " + pid + " >/dev/null").c_str());
    std::system(("taskset -cp " + options.server_core + " " + pid + " >/dev/null").c_str());
  }
  if (!row.before.empty() && ask_once(server.port(), row.before) != 200)
    throw std::runtime_error(row.before + " did not answer 200");
  CrowdFigures figures;
  const std::size_t before = platform_reads(platform);
  std::vector<double> latencies(static_cast<std::size_t>(visitors));
  std::atomic<std::size_t> failed = 0;
  std::atomic<int> ready = 0;
  std::atomic<bool> go = false;
  std::vector<std::thread> crowd;
  crowd.reserve(static_cast<std::size_t>(visitors));
  for (int v = 0; v < visitors; ++v)
    crowd.emplace_back([&, v] {
      ++ready;
      while (!go) std::this_thread::yield();
      const auto asked = std::chrono::steady_clock::now();
      if (ask_once(server.port(), row.target) != 200) ++failed;
      latencies[static_cast<std::size_t>(v)] =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count();
    });
  while (ready < visitors) std::this_thread::yield();
  go = true;
  for (std::thread& visitor : crowd) visitor.join();
  figures.reads = platform_reads(platform) - before;
  const std::size_t answered = platform_reads(platform);
  if (ask_once(server.port(), row.target) != 200) ++failed;
  figures.again = platform_reads(platform) - answered;
  figures.failed = failed;
  figures.p50 = percentile(latencies, 0.5);
  figures.longest = percentile(latencies, 1.0);
  return figures;
}

// The crowd rounds: for each row, --connections (32,128 by default) first visitors at once on a
// fresh server, this build's and the reference's alternating; the platform reads they cause,
// and those of one request after them.
int crowd_rounds(const Options& options, bool pinned) {
  if (pinned)
    std::system(("taskset -a -cp " + options.load_cores + " " + std::to_string(getpid()) + " >/dev/null").c_str());
  const fs::path work = fs::temp_directory_path() / ("crowd_load_" + std::to_string(getpid()));
  fs::create_directories(work);
  const std::string feed_channel = write_cold_recordings(work / "recordings");
  TestSupport::FakePlatform::Options platform_options;
  platform_options.case_folders = {TestSupport::PlatformFixtures::default_folder(), work / "recordings"};
  TestSupport::FakePlatform platform(platform_options);
  const std::vector<CrowdRow> rows = crowd_rows(feed_channel);
  const std::vector<Program> measured = programs(options);
  std::printf("crowd: first visitors of one page at once, each on a fresh server; %s\n",
              pinned
                  ? ("the server's loop on core " + options.server_core + ", the rest on " + options.load_cores).c_str()
                  : "not pinned");
  std::printf("%-22s %-10s %9s %8s %14s %10s %12s %8s  %s\n", "page", "program", "visitors", "reads", "reads after",
              "p50 ms", "longest ms", "not 200", "target");
  for (const CrowdRow& row : rows)
    for (int visitors : options.connections)
      for (int round = 1; round <= options.rounds; ++round)
        for (std::size_t k = 0; k < measured.size(); ++k) {
          const Program& program = measured[(k + static_cast<std::size_t>(round)) % measured.size()];
          const CrowdFigures f = crowd_round(options, pinned, platform, row, visitors, program);
          std::printf("%-22s %-10s %9d %8zu %14zu %10.1f %12.1f %8zu  %s\n", row.name.c_str(), program.label.c_str(),
                      visitors, f.reads, f.again, f.p50, f.longest, f.failed, row.target.c_str());
          std::fflush(stdout);
        }
  StartupTest::use_server_program({});
  fs::remove_all(work);
  return 0;
}

// One burst round on a fresh server of `program`: --burst-connections (1000) connections at once,
// each asking for one of the cold targets of every kind, twice, 60 s apart; the server's
// resident memory at the start, its peak and 60 s after each burst.
void burst_round(const Options& options, bool pinned, const TestSupport::FakePlatform& platform,
                 const std::vector<ColdTarget>& targets, const Program& program, int round) {
  StartupTest::use_server_program(program.path);
  const std::unique_ptr<StartupTest::ReadyServer> started = ready_server(platform, platform.environment());
  StartupTest::ReadyServer& server = *started;
  const int pid = server.process().pid();
  if (pinned) {
    std::system(("taskset -a -cp " + options.load_cores + " " + std::to_string(pid) + " >/dev/null").c_str());
    std::system(("taskset -cp " + options.server_core + " " + std::to_string(pid) + " >/dev/null").c_str());
  }
  if (ask_once(server.port(), "/css/pure-min.css") != 200) throw std::runtime_error("no static file");
  const long start = rss_kb(pid);
  std::printf("%-10s round %d: RSS MB at the start %.1f\n", program.label.c_str(), round,
              static_cast<double>(start) / 1024);
  for (int burst = 1; burst <= 2; ++burst) {
    std::atomic<std::size_t> failed = 0;
    std::atomic<bool> done = false;
    std::vector<std::thread> clients;
    clients.reserve(static_cast<std::size_t>(options.burst_connections));
    for (int c = 0; c < options.burst_connections; ++c)
      clients.emplace_back([&, c] {
        if (ask_once(server.port(), targets[static_cast<std::size_t>(c) % targets.size()].target) != 200) ++failed;
      });
    long peak = start;
    std::thread watch([&] {
      while (!done) {
        peak = std::max(peak, rss_kb(pid));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
    for (std::thread& client : clients) client.join();
    done = true;
    watch.join();
    std::this_thread::sleep_for(std::chrono::seconds(60));
    const long after = rss_kb(pid);
    std::printf(
        "%-10s round %d burst %d: %d requests, not 200 %zu; RSS MB peak %.1f, 60 s after %.1f (%.2fx the start)\n",
        program.label.c_str(), round, burst, options.burst_connections, failed.load(), static_cast<double>(peak) / 1024,
        static_cast<double>(after) / 1024, static_cast<double>(after) / static_cast<double>(start));
    std::fflush(stdout);
  }
}

int burst_rounds(const Options& options, bool pinned) {
  if (pinned)
    std::system(("taskset -a -cp " + options.load_cores + " " + std::to_string(getpid()) + " >/dev/null").c_str());
  const fs::path work = fs::temp_directory_path() / ("burst_load_" + std::to_string(getpid()));
  fs::create_directories(work);
  const std::string feed_channel = write_cold_recordings(work / "recordings");
  std::vector<ColdTarget> targets = cold_targets(options.cold_kinds);
  if (chosen(options.cold_kinds, "atom")) targets.push_back({"atom", "/feed/channel/" + feed_channel});
  TestSupport::FakePlatform::Options platform_options;
  platform_options.case_folders = {TestSupport::PlatformFixtures::default_folder(), work / "recordings"};
  TestSupport::FakePlatform platform(platform_options);
  std::printf(
      "burst: %d connections at once over %zu targets of every kind, twice, 60 s apart; %d rounds, each on a "
      "fresh server; %s\n",
      options.burst_connections, targets.size(), options.rounds,
      pinned ? ("the loop on core " + options.server_core + ", the rest on " + options.load_cores).c_str()
             : "not pinned");
  const std::vector<Program> measured = programs(options);
  for (int round = 1; round <= options.rounds; ++round)
    for (std::size_t k = 0; k < measured.size(); ++k)
      burst_round(options, pinned, platform, targets, measured[(k + static_cast<std::size_t>(round)) % measured.size()],
                  round);
  StartupTest::use_server_program({});
  fs::remove_all(work);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options options = parse(argc, argv);
    const bool pinned = std::thread::hardware_concurrency() >= 4;
    if (pinned) pin_load = "taskset -c " + options.load_cores + " ";
    const std::string pin_server = pinned ? "taskset -c " + options.server_core + " " : "";
    if (options.cold) return cold_rounds(options, pinned);
    if (options.stale) return stale_rounds(options, pinned);
    if (options.window_ends) return window_end_rounds(options, pinned);
    if (options.crowd) return crowd_rounds(options, pinned);
    if (options.burst) return burst_rounds(options, pinned);
    StartupTest::use_server_program(options.program);

    const fs::path copies = fs::temp_directory_path() / ("hot_load_feeds_" + std::to_string(getpid()));
    fs::remove_all(copies);
    // The cold rounds' recordings also answer the channel and trending pages.
    const std::string channel = write_cold_recordings(copies);
    TestSupport::FakePlatform::Options platform_options;
    platform_options.case_folders = {TestSupport::PlatformFixtures::default_folder(), copies};
    TestSupport::FakePlatform platform(platform_options);
    const std::unique_ptr<StartupTest::ReadyServer> started = ready_server(platform, platform.environment());
    StartupTest::ReadyServer& server = *started;
    auto asked = [&](std::string_view page) {
      return std::find(options.pages.begin(), options.pages.end(), page) != options.pages.end();
    };
    const bool historian = asked("history") || asked("playlists") || asked("playlist");
    const std::string id = VideosBench::largest_video();
    std::string sid, historian_sid;
    if (asked("feed") || historian)
      TestSupport::run([&]() -> Pavona::Core::Task<void> {
        Pavona::Pg::Pool pool = co_await Pavona::Pg::Pool::open(server.database().url());
        sid = co_await add_subscriber(pool, options.subscriptions);
        if (historian) historian_sid = co_await add_historian(pool, id);
      });
    const int pid = server.process().pid();
    if (pinned)
      std::system(("taskset -a -cp " + options.server_core + " " + std::to_string(pid) + " >/dev/null").c_str());

    const std::map<std::string, std::string> targets = {
        {"watch", "/watch?v=" + id},
        {"embed", "/embed/" + id + "?local=true&autoplay=1"},
        {"json", "/api/v1/videos/" + id},
        {"home", "/"},
        {"static", "/css/pure-min.css"},
        {"feed", "/feed/subscriptions"},
        {"atom", "/feed/channel/" + channel},
        {"history", "/feed/history"},
        {"playlists", "/feed/playlists"},
        {"playlist", "/playlist?list=PVPLbenchlist0000000000000000000000"},
        {"channel", "/channel/" + first_recorded_channel()},
        {"trending", "/feed/trending?region=" + kTrendingRegions.front()},
    };
    // The session cookie of the signed-in pages' requests (wrk sends it as a header line).
    auto cookie_of = [&](const std::string& page) {
      if (page == "feed") return "Cookie: SID=" + sid;
      if (page == "history" || page == "playlists" || page == "playlist") return "Cookie: SID=" + historian_sid;
      return std::string();
    };
    if (server.ask("GET", targets.at("json")).status != 200) throw std::runtime_error("the video did not build");
    if (!options.save_video.empty()) {
      fs::create_directories(options.save_video);
      std::ofstream(fs::path(options.save_video) / "id") << id;
      TestSupport::run([&]() -> Pavona::Core::Task<void> {
        Pavona::Pg::Pool pool = co_await Pavona::Pg::Pool::open(server.database().url());
        Pavona::Pg::Result row = co_await pool.query("SELECT info FROM videos WHERE id = $1", id);
        std::ofstream(fs::path(options.save_video) / "info.json", std::ios::binary) << row.one().get<std::string>(0);
      });
      if (options.rounds == 0) return 0;
    }

    const fs::path work = fs::temp_directory_path() / ("hot_load_" + std::to_string(getpid()));
    fs::create_directories(work / "pages" / "css");
    fs::permissions(work, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    fs::copy_file(fs::path(NIMBREL_ASSETS_DIR) / "css" / "pure-min.css", work / "pages" / "css" / "pure-min.css");
    fs::permissions(work / "pages", fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    for (const std::string& page : options.pages) {
      if (page == "static") continue;
      const std::string cookie = cookie_of(page);
      const HttpTest::Reply reply = server.ask("GET", targets.at(page), cookie.empty() ? cookie : cookie + "\r\n");
      if (reply.status != 200) throw std::runtime_error(page + " answered " + std::to_string(reply.status));
      std::ofstream(work / "pages" / (page + ".page"), std::ios::binary) << reply.body;
      std::printf("%-7s %-60s %8zu bytes\n", page.c_str(), targets.at(page).c_str(), reply.body.size());
    }
    if (options.hold) {
      std::printf("hold: server pid %d; session %s; historian %s;", pid, sid.c_str(), historian_sid.c_str());
      for (const std::string& page : options.pages) std::printf(" %s %s;", page.c_str(), targets.at(page).c_str());
      std::printf("\n");
      std::fflush(stdout);
      // The server's output is read meanwhile: a full pipe would be the server's trouble, not the
      // measured one's.
      for (bool open = true; open;) {
        server.process().wait_until([] { return false; }, std::chrono::milliseconds(100));
        pollfd input{0, POLLIN, 0};
        if (::poll(&input, 1, 0) > 0) open = std::getchar() != EOF;
      }
    }
    Nginx nginx(work, pin_server);
    if (!options.vary.empty()) {
      std::ofstream(work / "vary.lua") << varying_script(options.vary);
      wrk_script = "-s " + (work / "vary.lua").string();
      vary_kind = options.vary;
      vary_folder = work;
    }
    const std::string placement =
        pinned ? "both servers on core " + options.server_core + ", wrk on cores " + options.load_cores
               : std::string("not pinned");
    std::printf("video %s; server pid %d; %s; %d rounds of %d s; %s\n", id.c_str(), pid, placement.c_str(),
                options.rounds, options.seconds,
                options.vary.empty() ? "identical requests" : ("each request with its own " + options.vary).c_str());
    const long rss_start = rss_kb(pid);
    double served = 0;

    std::printf("\n%-7s %5s %5s %12s %12s %8s %10s %10s %12s\n", "page", "conns", "round", "server req/s",
                "nginx req/s", "ratio", "server p99", "nginx p99", "server us/req");
    std::vector<std::string> lines;
    for (const std::string& page : options.pages) {
      for (int connections : options.connections) {
        std::vector<double> ratios, p99s, costs;
        for (int round = 1; round <= options.rounds; ++round) {
          // The order alternates, so that neither always meets the machine as the other left it.
          Load ours, theirs;
          double cpu = 0;
          auto run_ours = [&] {
            const double before = cpu_us(pid);
            ours = wrk(server.port(), targets.at(page), connections, options.seconds, cookie_of(page));
            cpu = cpu_us(pid) - before;
          };
          if (round % 2) {
            run_ours();
            theirs = wrk(nginx.port(), targets.at(page), connections, options.seconds, cookie_of(page));
          } else {
            theirs = wrk(nginx.port(), targets.at(page), connections, options.seconds, cookie_of(page));
            run_ours();
          }
          served += ours.served;
          ratios.push_back(ours.rate / theirs.rate);
          p99s.push_back(ours.p99);
          costs.push_back(ours.served > 0 ? cpu / ours.served : 0);
          std::printf("%-7s %5d %5d %12.0f %12.0f %8.3f %10.2f %10.2f %12.1f\n", page.c_str(), connections, round,
                      ours.rate, theirs.rate, ratios.back(), ours.p99, theirs.p99, costs.back());
          std::fflush(stdout);
        }
        const Summary r = summary(ratios), p = summary(p99s), c = summary(costs);
        char line[256];
        std::snprintf(line, sizeof line,
                      "%-7s %5d   ratio %.3f / %.3f / %.3f   server p99 ms %.2f / %.2f / %.2f   server us/req %.0f / "
                      "%.0f / %.0f",
                      page.c_str(), connections, r.min, r.median, r.max, p.min, p.median, p.max, c.min, c.median,
                      c.max);
        lines.push_back(line);
      }
    }
    std::printf("\nmin / median / max over the rounds\n");
    for (const std::string& line : lines) std::printf("%s\n", line.c_str());

    if (options.probe) {
      const std::string search = "/search?q=" + form_encoded(recorded_search_text());
      const HttpTest::Reply page = server.ask("GET", search);
      if (page.status != 200) throw std::runtime_error("the search page did not answer 200");
      std::ofstream(work / "pages" / "search.page", std::ios::binary) << page.body;
      std::printf("\nprobe: %s every 2 ms during wrk -c%d on %s, and the same on nginx sending the page's bytes\n",
                  targets.at("static").c_str(), options.probe_connections, search.c_str());
      std::printf("%-6s %12s %10s %10s %10s %12s %10s %10s %10s\n", "round", "server req/s", "p50 ms", "p99 ms",
                  "longest", "nginx req/s", "p50 ms", "p99 ms", "longest");
      std::vector<double> ours_p99, theirs_p99;
      for (int round = 1; round <= options.rounds; ++round) {
        std::vector<double> latencies[2];
        Load loads[2];
        const int ports[2] = {server.port(), nginx.port()};
        for (int k = 0; k < 2; ++k) {
          const int side = (round + k) % 2;  // the order alternates
          Probe probe(ports[side], targets.at("static"), std::chrono::milliseconds(2));
          loads[side] = wrk(ports[side], search, options.probe_connections, options.seconds);
          latencies[side] = probe.stop();
        }
        served += loads[0].served + static_cast<double>(latencies[0].size());
        ours_p99.push_back(percentile(latencies[0], 0.99));
        theirs_p99.push_back(percentile(latencies[1], 0.99));
        std::printf("%-6d %12.0f %10.3f %10.3f %10.3f %12.0f %10.3f %10.3f %10.3f\n", round, loads[0].rate,
                    percentile(latencies[0], 0.5), ours_p99.back(), percentile(latencies[0], 1.0), loads[1].rate,
                    percentile(latencies[1], 0.5), theirs_p99.back(), percentile(latencies[1], 1.0));
        std::fflush(stdout);
      }
      const Summary p = summary(ours_p99), q = summary(theirs_p99);
      std::printf("probe p99 ms min / median / max: server %.3f / %.3f / %.3f, nginx %.3f / %.3f / %.3f\n", p.min,
                  p.median, p.max, q.min, q.median, q.max);
    }

    if (options.million) {
      std::printf("\nresident memory while the watch page is answered a million times\n");
      std::printf("%12s %12s\n", "requests", "VmRSS kB");
      std::printf("%12.0f %12ld\n", 0.0, rss_kb(pid));
      double answered = 0, mark = 250000;
      while (answered < 1e6) {
        answered += wrk(server.port(), targets.at("watch"), 64, options.seconds).served;
        if (answered >= mark || answered >= 1e6) {
          std::printf("%12.0f %12ld\n", answered, rss_kb(pid));
          std::fflush(stdout);
          while (mark <= answered) mark += 250000;
        }
      }
      served += answered;
    }
    std::printf("\nserver VmRSS: %ld kB at the start of the rounds, %ld kB after %.0f requests\n", rss_start,
                rss_kb(pid), served);
    fs::remove_all(work);
    fs::remove_all(copies);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "hot_load: %s\n", e.what());
    return 1;
  }
}
