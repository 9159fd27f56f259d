#pragma once
// The server program's top level: brings the server from process start to listening, in a
// fixed order, then serves until SIGINT, SIGHUP or SIGTERM.
//
//  1. runtime: SIGPIPE ignored (a write to a closed pipe or socket is an error, not death),
//     standard output line-buffered (log lines reach a pipe or file as they are written)
//  2. MIGRATION_CLASSES            3. (the route filters: built with the handlers, 24-27)
//  4. LOCALE_TABLES from "locales/<code>.json" (working directory)
//  8. CONFIG
// 12. the instance list, the popular videos, the statistics document (updatedAt: now)
// 13. the signing key and whether cookies are Secure, in the services
// 14. the database pool, connected at once; the videos kept in
//     memory for their reuse window, failed builds for a few seconds (the services' video memory), the
//     platform's search answers for a minute (the services' kept searches), the playlist panels of
//     watch-next for the videos' reuse window (the services' kept list panels), the answers of the page
//     routes for repeats within a second (the services' kept answers)
// 15. the public address (the services' public_base_url)
// 18. the command line (framework and program options, the help showing the configured values;
//     -h, -v and --migrate end here)
// 19. the log output              20. the services' logger (colours from the terminal only)
// 21. the table check             22-23. the background jobs, registered and started
// 24-27. status handlers, framework settings and logger (web_setup.hpp)
// 28. the framework reads the command line again, binds, writes the ready line and serves
// (Steps 5 to 7 and 17 build tables and pools of modules that are not part of the server yet.)
//
// Every step runs on the loop thread; nothing that an earlier step built is rebuilt.
#include <string>
#include <vector>

#include "server/base/core/task.hpp"

namespace Pavona::Http {
class Server;
}

namespace Pavona::Startup {

// The sequence above with the program's arguments (without the program name). Returns the
// exit status: 0 after the orderly stop, after -v or --migrate, or in the environment "test";
// 1 after a refused configuration (its line on standard output), an unreachable database
// (two lines on standard output: "Failed to connect to PostgreSQL database: <cause>" and
// "Check your 'config.yml' database settings or PostgreSQL settings.") or a -c/-f that is not
// a number. Any other failure is thrown.
Core::Task<int> start(std::vector<std::string> args, Http::Server& server);

// Runs start() on the process's loop until it ends; an error it throws is reported as
// "Unhandled exception: <message> (<kind>)" on standard error and gives status 1. Returns the
// exit status. Jobs and connections may still be suspended on the loop afterwards.
int run(int argc, char** argv);

}  // namespace Pavona::Startup
