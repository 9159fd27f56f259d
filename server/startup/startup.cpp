#include "server/startup/startup.hpp"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>

#include "server/base/addresses/outside_addresses.hpp"
#include "server/base/config/config.hpp"
#include "server/base/config/config_refusal.hpp"
#include "server/base/core/log.hpp"
#include "server/base/core/loop.hpp"
#include "server/base/core/memory_return.hpp"
#include "server/base/core/time.hpp"
#include "server/base/core/turns.hpp"
#include "server/base/i18n/locale_tables.hpp"
#include "server/base/pg/error.hpp"
#include "server/base/pg/pool.hpp"
#include "server/base/process/services.hpp"
#include "server/base/statistics/instance_statistics.hpp"
#include "server/base/text/clock.hpp"
#include "server/content/database/migrations.hpp"
#include "server/content/database/migrator.hpp"
#include "server/content/database/table_check.hpp"
#include "server/content/jobs/job_list.hpp"
#include "server/content/users/captcha_pictures.hpp"
#include "server/content/users/sign_in_throttle.hpp"
#include "server/content/users/signed_in_memory.hpp"
#include "server/content/videos/formats.hpp"
#include "server/content/videos/kept_videos.hpp"
#include "server/content/videos/video_cache.hpp"
#include "server/content/videos/video_memory.hpp"
#include "server/platform/http_client/content_decoder.hpp"
#include "server/platform/yt_backend/client_pools.hpp"
#include "server/platform/yt_backend/companion_wrapper.hpp"
#include "server/startup/derived_values.hpp"
#include "server/startup/fixed_lists.hpp"
#include "server/startup/job_registration.hpp"
#include "server/startup/log_output.hpp"
#include "server/startup/program_options.hpp"
#include "server/startup/unhandled_error.hpp"
#include "server/startup/web_setup.hpp"
#include "server/web/helpers/log_handler.hpp"
#include "server/web/http/kept_answers.hpp"
#include "server/web/http/option_parser.hpp"
#include "server/web/http/server.hpp"

namespace Pavona::Startup {

namespace {

// How often the memory a burst of reads left free is looked for and given back: a burst's
// memory is back within seconds of its end, and the heap is walked rarely.
constexpr auto kFreeMemoryCheck = std::chrono::seconds(10);
// How long a connection to the platform or the companion may stay idle before it is closed.
constexpr auto kIdleConnectionLife = std::chrono::seconds(30);

void write_to_stdout(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Loads CONFIG; a refusal prints its line and gives nullptr.
Config* load_configuration() {
  try {
    return &CONFIG();
  } catch (const ConfigRefusal& refusal) {
    write_to_stdout(refusal.line() + "\n");
    return nullptr;
  }
}

// Opens the database pool into `opened`; a failure prints the two lines and gives false.
Core::Task<bool> open_database_pool(const Config& config, std::unique_ptr<Pg::Pool>& opened) {
  std::string cause;
  try {
    Pg::Pool pool = co_await Pg::Pool::open(config.database_url.text());
    opened = std::make_unique<Pg::Pool>(std::move(pool));
    co_return true;
  } catch (const Pg::Error& e) {
    cause = e.what();
  } catch (const Core::TimeoutError& e) {
    cause = e.what();
  }
  while (!cause.empty() && (cause.back() == '\n' || cause.back() == ' ')) cause.pop_back();
  write_to_stdout("Failed to connect to PostgreSQL database: " + cause + "\n" +
                  "Check your 'config.yml' database settings or PostgreSQL settings.\n");
  co_return false;
}

// Reads the command line for the first time. Gives the early exit an option asked for.
std::optional<EarlyExit> read_command_line(Http::Server& server, Config& config, const std::vector<std::string>& args) {
  server.settings().extra_options = [&config](Http::OptionParser& parser) { register_program_options(parser, config); };
  try {
    server.parse_command_line(args);
  } catch (const EarlyExit& early) {
    return early;
  }
  return std::nullopt;
}

void start_logging(const Config& config, Process::Services& services) {
  services.logger = std::make_shared<LogHandler>(open_log_output(config.output), config.log_level,
                                                 LogHandler::colors_from_environment());
  Core::install_logger(services.logger);
}

// The services the route actions and the jobs are handed, and what they point to; they last as
// long as the process.
struct ProgramServices {
  Process::Services services;
  std::unique_ptr<Pg::Pool> database;
  std::vector<ChannelVideo> popular_videos;
  Process::InstanceList instances;
  Users::SignInThrottle sign_in_throttle;
  Users::SignedInMemory signed_in;
  Users::Captcha::PicturePool captcha_pictures;
  // One upload read and imported at a time: each holds its whole body while it is.
  Core::Turns upload_turns{1};
  Process::ListenerQueue listener_queue{Process::kNotificationQueueCapacity};
  Process::NotificationQueue notification_queue{Process::kNotificationQueueCapacity};
  std::optional<YtBackend::YoutubeConnectionPool> platform_pool;
  std::optional<YtBackend::YoutubeConnectionPool> image_pool;
  std::optional<YtBackend::CompanionPool> companion_pool;
  Jobs::JobList jobs;
  Http::KeptAnswers kept_answers{Http::kKeptAnswerCount, Http::kKeptAnswerBytes};
  Videos::VideoMemory video_memory;
  Videos::KeptVideos kept_videos;
  Statistics::InstanceStatistics statistics{0};
};

ProgramServices& program_services() {
  static ProgramServices built;
  return built;
}

Core::Task<void> top_level(std::vector<std::string> args, Http::Server& server, int& status) {
  try {
    const int result = co_await start(std::move(args), server);
    status = result;
  } catch (...) {
    report_unhandled(std::current_exception());
    status = 1;
  }
  Core::stop();
}

}  // namespace

Core::Task<int> start(std::vector<std::string> args, Http::Server& server) {
  std::signal(SIGPIPE, SIG_IGN);
  // Log and request lines go to standard output without a flush of their own; a pipe or
  // file would otherwise hold them back until its buffer fills.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  Database::MIGRATION_CLASSES();
  LOCALE_TABLES = LocaleTables::load("locales");

  Config* loaded = load_configuration();
  if (!loaded) co_return 1;
  Config& config = *loaded;
  // The command line, which may bring a TLS context, is read only later: cookies and the
  // public address follow `https_only` alone.
  const bool tls = server.settings().tls != nullptr;
  ProgramServices& owned = program_services();
  owned.instances = Process::initial_instance_list();
  owned.popular_videos.clear();
  owned.statistics = Statistics::InstanceStatistics(now_seconds());

  const bool connected = co_await open_database_pool(config, owned.database);
  if (!connected) co_return 1;
  Process::Services& services = owned.services;
  services.database = owned.database.get();
  services.hmac_key = config.hmac_key;
  services.secure_cookies = secure_cookies(config, tls);
  services.statistics = &owned.statistics;
  services.popular_videos = &owned.popular_videos;
  services.instances = &owned.instances;
  services.sign_in_throttle = &owned.sign_in_throttle;
  owned.signed_in = Users::SignedInMemory();
  services.signed_in = &owned.signed_in;
  services.captcha_pictures = &owned.captcha_pictures;
  services.upload_turns = &owned.upload_turns;
  services.listener_queue = &owned.listener_queue;
  services.notification_queue = &owned.notification_queue;
  services.public_base_url = public_base_url(config, tls, server.settings().port);
  services.platform_pool = &owned.platform_pool.emplace(YtBackend::make_platform_client_pool(config.pool_size));
  services.image_pool = &owned.image_pool.emplace(YtBackend::make_image_client_pool(config.pool_size));
  services.companion_pool = &owned.companion_pool.emplace(YtBackend::make_companion_pool(config.pool_size));
  owned.video_memory.players.companion = services.companion_pool;
  owned.video_memory.platform = services.platform_pool;
  owned.video_memory.keep({.trust = Videos::kReuseWindow});
  owned.video_memory.statistics = &owned.statistics;
  services.video_memory = &owned.video_memory;
  services.kept_videos = &owned.kept_videos;
  owned.kept_answers.set_enabled(true);
  services.kept_answers = &owned.kept_answers;

  const std::optional<EarlyExit> early = read_command_line(server, config, args);
  services.listens_with_tls = server.settings().tls != nullptr;
  if (early && early->action() == EarlyExit::Action::Migrate) {
    Database::Migrator migrator(services.database_pool());
    co_await migrator.migrate();
    co_return 0;
  }
  if (early) co_return early->status();

  start_logging(config, services);
  co_await Database::check_integrity(config, services.database_pool());
  register_jobs(owned.jobs, config, services);
  owned.jobs.start_all();
  // Answers kept for repeats within a second are no use once it has passed, nor are the
  // connections a burst opened once they have been idle a while: they go before the free memory
  // is given back.
  auto let_go = [&kept = owned.kept_answers, &services] {
    kept.forget_before(current_second());
    services.platform_pool->close_idle(kIdleConnectionLife);
    services.image_pool->close_idle(kIdleConnectionLife);
    YtBackend::close_idle_image_subdomain_connections(kIdleConnectionLife);
    YtBackend::close_idle_companion_connections(*services.companion_pool, kIdleConnectionLife);
  };
  Core::spawn(Core::return_free_memory_every(kFreeMemoryCheck, std::move(let_go),
                                             &HttpClient::ContentDecoder::let_go_kept_states),
              "return of free memory");

  // Made now rather than on first use, in the middle of a burst, where they would lie strewn
  // among its freed pages and keep them resident: the table of formats, and the reactor's
  // records of a connection for each place and one to the platform for each client of its pool.
  Videos::Formats::FORMATS();
  Core::reserve_socket_records(static_cast<std::size_t>(config.max_connections) +
                               static_cast<std::size_t>(config.pool_size));
  configure_web_server(server, config, services);
  co_await server.run(std::move(args));
  co_return 0;
}

int run(int argc, char** argv) {
  Core::tune_allocation();
  std::vector<std::string> args(argv + 1, argv + argc);
  Http::Server server;
  int status = 1;
  Core::spawn(top_level(std::move(args), server, status), "start-up");
  Core::run();
  // The request and level lines still in the logger's batch, while the loop still exists.
  if (const auto& logger = program_services().services.logger) logger->finish(std::chrono::milliseconds(1000));
  return status;
}

}  // namespace Pavona::Startup
