/*
 * Drives the server's command line parsing and checks the settings it changes, the messages for
 * bad input and the exact help text. Programs add their own options through a callback in the
 * settings, which receives the parser and registers handlers on it.
 */
#include "server/web/http/option_parser.hpp"

#include "server/web/http/errors.hpp"
#include "server/web/http/server.hpp"
#include "server/web/http/tls_context.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Pavona::Http::OptionError;
using Pavona::Http::OptionParser;
using Pavona::Http::Server;

// Gives the message of whatever was thrown, or an empty string when the arguments were accepted.
std::string error_of(Server& server, const std::vector<std::string>& args) {
  try {
    server.parse_command_line(args);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

TEST(OptionParser, FrameworkOptionsChangeTheSettings) {
  Server server;
  // A stray word is skipped and does not end the parsing, and a repeated option overwrites the
  // earlier value: 8080, then 9090.
  server.parse_command_line({"-b", "127.0.0.1", "--port=8080", "ignored", "-p", "9090"});
  EXPECT_EQ(server.settings().host_binding, "127.0.0.1");
  EXPECT_EQ(server.settings().port, 9090);
  // Shows a value attached to its short option; "--" ends the options, so the port stays 4000 and
  // 5000 is not read.
  server.parse_command_line({"--bind", "::1", "-p4000", "--", "-p", "5000"});
  EXPECT_EQ(server.settings().host_binding, "::1");
  EXPECT_EQ(server.settings().port, 4000);
  EXPECT_EQ(server.settings().tls, nullptr);
}

TEST(OptionParser, ReportsBadCommandLines) {
  Server server;
  EXPECT_EQ(error_of(server, {"-x"}), "Invalid option: -x");
  EXPECT_EQ(error_of(server, {"--nope=1"}), "Invalid option: --nope=1");
  // A switch that takes no value is refused when given one.
  EXPECT_EQ(error_of(server, {"--ssl=yes"}), "Invalid option: --ssl=yes");
  EXPECT_EQ(error_of(server, {"-b"}), "Missing option: -b");
  EXPECT_EQ(error_of(server, {"--port"}), "Missing option: --port");
  EXPECT_EQ(error_of(server, {"-p", "x"}), "Invalid Int32: x");
  // Only some error is required here, as the wording is not pinned.
  EXPECT_NE(error_of(server, {"-s", "--ssl-key-file", "/nonexistent/key", "--ssl-cert-file", "/nonexistent/c"}), "");
}

TEST(OptionParser, ProgramOptionsFollowTheFrameworksAndActInOrder) {
  Server server;
  int threads = 1;
  server.settings().extra_options = [&](OptionParser& parser) {
    parser.set_banner("Usage: pavona [arguments]");
    parser.on("-c THREADS", "--channel-threads=THREADS",
              "Number of threads for refreshing channels (default: " + std::to_string(threads) + ")",
              [&](const std::string& v) { threads = std::stoi(v); });
    parser.on("-o OUTPUT", "--output=OUTPUT", "Redirect output (default: STDOUT)", [](const std::string&) {});
    parser.on("", "--migrate", "Run any migrations (beta, use at your own risk!!", [](const std::string&) {});
  };
  // Handlers run in command line order, so the short form sets 4 and the long form then sets 2.
  server.parse_command_line({"-c", "4", "--channel-threads=2"});
  EXPECT_EQ(threads, 2);
  server.parse_command_line({"--channel-threads", "7"});
  EXPECT_EQ(threads, 7);

  OptionParser parser;
  // The callback builds the description from the current value, so threads must be back at 1
  // before registering or the help would show 7 as the default.
  threads = 1;
  server.register_options(parser);
  // Descriptions start at column 37; the flags of -c are too long for that, so its description
  // moves to the next line.
  const std::string want =
      "Usage: pavona [arguments]\n"
      "    -b HOST, --bind HOST             Host to bind (defaults to 0.0.0.0)\n"
      "    -p PORT, --port PORT             Port to listen for connections (defaults to 3000)\n"
      "    -s, --ssl                        Enables SSL\n"
      "        --ssl-key-file FILE          SSL key file\n"
      "        --ssl-cert-file FILE         SSL certificate file\n"
      "    -h, --help                       Shows this help\n"
      "    -c THREADS, --channel-threads=THREADS\n"
      "                                     Number of threads for refreshing channels (default: "
      "1)\n"
      "    -o OUTPUT, --output=OUTPUT       Redirect output (default: STDOUT)\n"
      "        --migrate                    Run any migrations (beta, use at your own risk!!";
  EXPECT_EQ(parser.help(), want);
}

}  // namespace
