/*
 * Sets up the process-wide state the platform client works with: logger, configuration, name
 * resolution and client pools. The constructor installs a capturing logger and a default
 * configuration; start_platform() then launches the TLS fake and redirects the host names to its
 * port. The destructor withdraws what was installed, so that nothing global refers to a finished
 * test. Beside the fixture stand two sockets that imitate unreachable hosts, and compressors for
 * response bodies.
 */
#include "tests/support/yt_backend/backend_fixture.hpp"

#include "server/base/core/log.hpp"
#include "server/platform/yt_backend/client_pools.hpp"
#include "server/platform/yt_backend/make_client.hpp"
#include "server/platform/yt_backend/random_source.hpp"
#include "server/web/helpers/log_handler.hpp"
#include "tests/support/test_ca.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <stdexcept>

namespace BackendTest {

namespace {

// The port stays zero, so the system picks a free one, which local_endpoint() reads back. The
// caller owns the descriptor and must close it.
int bound_socket(const char* ip) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  ::inet_pton(AF_INET, ip, &address.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    throw std::runtime_error("cannot bind a loopback socket");
  return fd;
}

Pavona::Net::Endpoint local_endpoint(int fd) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  char text[INET_ADDRSTRLEN];
  ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  return {text, ntohs(address.sin_port)};
}

// `window_bits` also selects the wrapper, by zlib's convention: 15 gives a zlib header, -15 raw
// deflate, and 31 gzip.
std::string compress(std::string_view data, int window_bits) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2 failed");
  // deflateBound covers the worst case, so a single deflate call with Z_FINISH can complete; the
  // string is cut to the real length afterwards.
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
  // zlib declares the input pointer non-const, but deflate only reads from it.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  ::deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

}  // namespace

// Both the certificate and the name overrides are made from this list, so a name added here is
// certified and redirected together.
const std::vector<std::string>& fake_host_names() {
  static const std::vector<std::string> names = {"www.youtube.com", "music.youtube.com", "i.ytimg.com",
                                                 "yt3.ggpht.com",   "companion.test",    "notyoutube.com",
                                                 "www.reddit.com"};
  return names;
}

Fixture::Fixture() {
  auto logger = std::make_shared<Pavona::LogHandler>(stdout, Pavona::Core::LogLevel::Trace, false);
  // The sink holds its own share of the vector, so a logger that outlives the fixture still has
  // somewhere to write.
  logger->set_line_sink([lines = log_lines_](std::string_view line) {
    // Drop the time: "2026-01-02 03:04:05 UTC [info] message" becomes "[info] message".
    const auto start = line.find(" UTC ");
    // Five is the length of " UTC "; a line without it is kept whole.
    lines->emplace_back(start == std::string_view::npos ? line : line.substr(start + 5));
  });
  Pavona::Core::install_logger(std::move(logger));
  configure(Pavona::Config{});
}

Fixture::~Fixture() {
  // The pools' clients refer to the overrides, which go with the fixture.
  platform_pool_.reset();
  companion_pool_.reset();
  Pavona::YtBackend::forget_image_subdomain_pools();
  // overrides_ is destroyed after this body ends, so the global pointer to it has to be cleared
  // here.
  Pavona::YtBackend::set_client_resolution(nullptr);
  Pavona::YtBackend::set_random_source({});
  Pavona::Core::install_logger(nullptr);
}

void Fixture::start_platform(FakeOrigin::Handler handler) {
  platform_ =
      std::make_unique<FakeOrigin>(std::move(handler), TestSupport::TestCA::instance().issue(fake_host_names()));
  // The port is known only once the fake has been created.
  resolve_names_to(platform_->port());
}

void Fixture::resolve_names_to(std::uint16_t port) {
  std::vector<Pavona::Net::HostOverride> entries;
  for (const std::string& name : fake_host_names()) entries.push_back({name, std::nullopt, {"127.0.0.1", port}});
  overrides_ =
      std::make_unique<Pavona::Net::HostOverrides>(std::move(entries), TestSupport::TestCA::instance().ca_file());
  Pavona::YtBackend::set_client_resolution(overrides_.get());
}

void Fixture::configure(Pavona::Config config) {
  // Read before `config` is moved from on the next line.
  const std::int32_t pool_size = config.pool_size;
  Pavona::set_config(std::move(config));
  Pavona::YtBackend::forget_image_subdomain_pools();
  // emplace() destroys the old pool and builds the new one inside the same optional, after the new
  // configuration is in place.
  platform_pool_.emplace(Pavona::YtBackend::make_platform_client_pool(pool_size));
  companion_pool_.emplace(Pavona::YtBackend::make_companion_pool(pool_size));
}

// Keeping the socket bound stops another program from taking the port and answering on it.
Refuser::Refuser() : fd_(bound_socket("127.0.0.1")) {}
Refuser::~Refuser() { ::close(fd_); }
std::uint16_t Refuser::port() const { return local_endpoint(fd_).port; }

Blackhole::Blackhole() {
  listener_ = bound_socket("127.0.0.2");
  filler_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  socklen_t size = sizeof address;
  // The order matters: the socket must listen before anything can connect, and its port must be
  // read before the filler can aim at it. The kernel completes the filler's connection without an
  // accept(), and as nothing here accepts, it keeps its place in the queue until the destructor
  // closes it.
  if (::listen(listener_, 0) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
      ::connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    throw std::runtime_error("the blackhole could not fill its queue");
}

Blackhole::~Blackhole() {
  ::close(filler_);
  ::close(listener_);
}

Pavona::Net::Endpoint Blackhole::endpoint() const { return local_endpoint(listener_); }

// Adding 16 to the largest window size, 15, asks zlib for a gzip header and trailer.
std::string gzip(std::string_view data) { return compress(data, 15 + 16); }
std::string deflate(std::string_view data, bool zlib_wrapper) { return compress(data, zlib_wrapper ? 15 : -15); }

}  // namespace BackendTest
