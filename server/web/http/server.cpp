/*
 * Takes the HTTP server from its command line to shutdown. Options and the program fill settings_,
 * assemble() links the handlers into one chain held by a Service, listen() binds and hands that
 * Service to the listeners, and run() waits for a signal and then calls stop(). The logger and the
 * added handlers must be in place before assemble(), which reads them once, while the TLS context
 * and the addresses are read later, at binding. Running keeps what run() and stop() share.
 */
#include "server/web/http/server.hpp"

#include "server/base/core/log.hpp"
#include "server/base/core/loop.hpp"
#include "server/web/http/detail/listener.hpp"
#include "server/web/http/detail/service.hpp"
#include "server/web/http/head_handler.hpp"
#include "server/web/http/init_handler.hpp"
#include "server/web/http/option_parser.hpp"
#include "server/web/http/route_handler.hpp"
#include "server/web/http/tls_context.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace Pavona::Http {

namespace asio = boost::asio;

// signals points at a local of run() and is null unless run() is binding or waiting, so it must be
// checked before use.
struct Server::Running {
  std::shared_ptr<Service> service;
  std::vector<std::unique_ptr<Listener>> listeners;
  asio::signal_set* signals = nullptr;
};

namespace {

// The whole text must be a number: "3000" gives 3000, "80x" stops at the x and throws, and so does
// a value too large for int.
int parse_port(const std::string& text) {
  int port = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (ec != std::errc{} || end != text.data() + text.size() || text.empty())
    throw std::invalid_argument("Invalid Int32: " + text);
  return port;
}

std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

}  // namespace

Server::Server()
    : router_(std::make_shared<Router>()),
      filters_(std::make_shared<FilterHandler>()),
      running_(std::make_unique<Running>()) {}

Server::~Server() {
  if (running_)
    for (auto& listener : running_->listeners) listener->close();
}

void Server::route(std::string method, std::string path, RouteAction action, RequestBody body,
                   FailureAnswer answer_failure) {
  router_->add(std::move(method), std::move(path), std::move(action), body, answer_failure);
}

void Server::before(std::string method, std::string path, Filter filter) {
  filters_->add_before(std::move(method), std::move(path), std::move(filter));
}

void Server::error(int status, StatusHandler handler) { status_handlers_[status] = std::move(handler); }

void Server::excluded_error(int status, StatusHandler handler) { excluded_handlers_[status] = std::move(handler); }

void Server::add_handler(std::shared_ptr<Handler> handler) { custom_handlers_.push_back(std::move(handler)); }

void Server::register_options(OptionParser& parser) {
  parser.on("-b HOST", "--bind HOST", "Host to bind (defaults to 0.0.0.0)",
            [this](const std::string& host) { settings_.host_binding = host; });
  parser.on("-p PORT", "--port PORT", "Port to listen for connections (defaults to 3000)",
            [this](const std::string& port) { settings_.port = parse_port(port); });
  // Just a flag, as the key and certificate options may still follow -s on the command line.
  parser.on("-s", "--ssl", "Enables SSL", [this](const std::string&) { ssl_requested_ = true; });
  parser.on("", "--ssl-key-file FILE", "SSL key file", [this](const std::string& file) { ssl_key_file_ = file; });
  parser.on("", "--ssl-cert-file FILE", "SSL certificate file",
            [this](const std::string& file) { ssl_cert_file_ = file; });
  parser.on("-h", "--help", "Shows this help", [&parser](const std::string&) {
    const std::string help = parser.help() + "\n";
    std::fwrite(help.data(), 1, help.size(), stdout);
    // std::_Exit need not flush stdio buffers, so without this the help could be lost.
    std::fflush(stdout);
    // Called from inside the running loop: leave without running static destructors, which
    // would tear the loop down under its own feet.
    std::_Exit(0);
  });
  if (settings_.extra_options) settings_.extra_options(parser);
}

void Server::parse_command_line(const std::vector<std::string>& args) {
  OptionParser parser;
  // Reset, so that an earlier parse with -s does not carry over. Without -s, a TLS context that
  // the program set itself stays.
  ssl_requested_ = false;
  register_options(parser);
  parser.parse(args);
  if (ssl_requested_) settings_.tls = std::make_shared<TlsContext>(ssl_key_file_, ssl_cert_file_);
}

void Server::assemble() {
  if (running_->service) return;
  auto service = std::make_shared<Service>(settings_.limits);
  service->router = router_;
  service->services = settings_.services;

  auto& chain = service->chain;
  chain.push_back(std::make_shared<InitHandler>(settings_.powered_by_header, "Pavona"));
  if (settings_.logger) chain.push_back(settings_.logger);
  chain.push_back(std::make_shared<HeadHandler>());
  chain.push_back(
      std::make_shared<ExceptionHandler>(status_handlers_, exception_exclude_, excluded_handlers_, unavailable_));
  for (const auto& handler : custom_handlers_) chain.push_back(handler);
  chain.push_back(filters_);
  chain.push_back(std::make_shared<RouteHandler>());
  // The links are raw pointers; the shared_ptrs in the chain keep the handlers alive. Without a
  // logger or added handlers there are five entries and four links.
  for (std::size_t i = 0; i + 1 < chain.size(); ++i) chain[i]->set_next(chain[i + 1].get());
  chain.back()->set_next(nullptr);
  // Stored last: if building throws, service stays null and a later call starts afresh.
  running_->service = std::move(service);
}

void Server::bind_tcp(const std::string& host, int port) {
  running_->listeners.push_back(listen_tcp(host, port, settings_.tls));
}

void Server::bind_unix(const std::string& path, const std::string& permissions) {
  running_->listeners.push_back(listen_unix(path, permissions));
}

std::vector<std::string> Server::listen() {
  assemble();
  // Runs after assemble(), so a logger or services pointer set here no longer reaches the Service.
  // A listener added here turns off both defaults below.
  if (settings_.before_bind) settings_.before_bind(*this);
  if (running_->listeners.empty() && settings_.socket_binding)
    bind_unix(settings_.socket_binding->path, settings_.socket_binding->permissions);
  if (running_->listeners.empty()) bind_tcp(settings_.host_binding, settings_.port);
  // All addresses are bound before the first listener is started, so a bind that fails above
  // throws before this loop starts any.
  for (auto& listener : running_->listeners) listener->start(running_->service);
  return addresses();
}

std::vector<std::string> Server::addresses() const {
  std::vector<std::string> out;
  for (const auto& listener : running_->listeners) out.push_back(listener->address());
  return out;
}

int Server::port() const {
  for (const auto& listener : running_->listeners)
    if (listener->port() != 0) return listener->port();
  return 0;
}

Pavona::Core::Task<void> Server::run(std::vector<std::string> args) {
  parse_command_line(args);
  assemble();
  if (settings_.env == "test") {
    Pavona::Core::write_plain_log("[test] " + settings_.app_name + " is running in test mode. Server not listening");
    co_return;
  }
  // Registered before binding: a signal that arrives once the ready line is out must already
  // find the handler in place.
  asio::signal_set signals(Pavona::Core::io(), SIGINT, SIGHUP, SIGTERM);
  running_->signals = &signals;
  std::vector<std::string> bound;
  try {
    bound = listen();
  } catch (...) {
    // The signal set dies with this coroutine, so stop() must not find the pointer afterwards.
    running_->signals = nullptr;
    throw;
  }
  Pavona::Core::write_plain_log("[" + settings_.env + "] " + settings_.app_name + " is ready to lead at " +
                                joined(bound, ", "));
  // as_tuple delivers the cancel() made by stop() as an error code instead of an exception. ec
  // thus tells a stop() call from a signal, and the farewell line follows a signal only.
  auto [ec, signal_number] = co_await signals.async_wait(asio::as_tuple(asio::use_awaitable));
  running_->signals = nullptr;
  if (!ec && settings_.shutdown_message)
    Pavona::Core::write_plain_log(settings_.app_name + " is going to take a rest!");
  stop();
}

// When called while run() waits, the cancel makes run() resume and call stop() again, so each step
// here must bear being done twice.
void Server::stop() {
  if (running_->signals) running_->signals->cancel();
  for (auto& listener : running_->listeners) listener->close();
  if (running_->service) {
    // Set before the wake-up, so that whoever waits for a place can see it on waking.
    running_->service->stopping = true;
    running_->service->place_freed.notify_all();
    running_->service->watchdog.expire_idle();
  }
}

}  // namespace Pavona::Http
