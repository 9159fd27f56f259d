/*
 * Writes the chosen exchanges into a temporary folder, starts a fake platform on that folder and
 * directs the platform clients to it. Construction goes in that order because each step needs the
 * one before, and destruction lets go of the clients before the overrides and the fake they depend
 * on.
 */
#include "tests/server/content/search/recorded_platform.hpp"

#include "server/base/config/config.hpp"
#include "server/platform/yt_backend/client_pools.hpp"
#include "server/platform/yt_backend/make_client.hpp"

#include <boost/json/value.hpp>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace ContentTest {

namespace {

std::filesystem::path temporary_folder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "recorded-platform-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so the string must be writable and afterwards
  // holds the real path.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
  return pattern;
}

}  // namespace

TestSupport::PlatformRequest api_request(const std::string& path, boost::json::value body) {
  return {"POST", "https://www.youtube.com" + path + "?prettyPrint=false", std::move(body)};
}

RecordedPlatform::RecordedPlatform(const std::vector<TestSupport::PlatformExchange>& exchanges, int delay_ms)
    : folder_(temporary_folder()) {
  const std::filesystem::path cases = folder_ / "cases" / "chosen";
  std::filesystem::create_directories(cases);
  for (std::size_t i = 0; i < exchanges.size(); ++i) {
    char name[32];
    // Zero-padded numbers from 001 make the order of file names the order of the exchanges.
    std::snprintf(name, sizeof name, "%03zu.json", i + 1);
    TestSupport::PlatformFixtures::write_exchange(cases / name, exchanges[i]);
  }
  TestSupport::FakePlatform::Options options;
  options.case_folders = {folder_};
  options.delay_ms = delay_ms;
  fake_ = std::make_unique<TestSupport::FakePlatform>(options);
  overrides_ = std::make_unique<Pavona::Net::HostOverrides>(fake_->host_overrides());
  Pavona::Config config;
  const std::int32_t pool_size = config.pool_size;
  Pavona::set_config(std::move(config));
  platform_.emplace(Pavona::YtBackend::make_platform_client_pool(pool_size));
  Pavona::YtBackend::set_client_resolution(overrides_.get());
}

RecordedPlatform::~RecordedPlatform() {
  // The pools' clients refer to the overrides, which go with this object.
  platform_.reset();
  Pavona::YtBackend::set_client_resolution(nullptr);
  fake_.reset();
  // Taking an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

}  // namespace ContentTest
