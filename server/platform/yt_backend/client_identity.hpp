#pragma once
// The platform's own client programs that the server can present itself as, and the choice
// of one with a region that callers pass to the API requests.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace YoutubeAPI {

enum class ClientType {
  Web,
  WebEmbeddedPlayer,
  WebMobile,
  WebScreenEmbed,
  WebCreator,
  Android,
  AndroidEmbeddedPlayer,
  AndroidScreenEmbed,
  AndroidTestSuite,
  IOS,
  IOSEmbedded,
  IOSMusic,
  TvHtml5,
  TvHtml5ScreenEmbed,
  TvSimply,
};

inline constexpr std::size_t kClientTypeCount = 15;

// "YoutubeAPI::ClientType::Web"; a number outside the members prints as
// "YoutubeAPI::ClientType[15]".
std::string to_string(ClientType type);

// One identity. The optional fields are absent (not empty) where the identity has none.
struct ClientIdentity {
  std::string name;        // clientName of the context
  std::string name_proto;  // the client's number, header x-youtube-client-name
  std::string version;     // clientVersion, header x-youtube-client-version
  std::optional<std::string> screen;
  std::optional<std::int64_t> android_sdk_version;
  std::optional<std::string> user_agent;  // a request header, never part of the context
  std::optional<std::string> device_make;
  std::optional<std::string> device_model;
  std::optional<std::string> os_name;
  std::optional<std::string> os_version;
  std::optional<std::string> platform;
};

// Every identity, indexed by its ClientType. Built before first use, read-only afterwards.
const std::array<ClientIdentity, kClientTypeCount>& CLIENT_TABLE();
const ClientIdentity& client_identity(ClientType type);

struct ClientConfig {
  ClientType client_type = ClientType::Web;
  std::optional<std::string> region;  // `gl`; absent means "US"

  bool operator==(const ClientConfig&) const = default;
};

// YoutubeAPI::ClientConfig(@client_type=YoutubeAPI::ClientType::Web, @region="US")
std::string to_string(const ClientConfig& config);

// Client Web in region "US": what a caller that passes no configuration gets.
const ClientConfig& FALLBACK_CLIENT_CONFIG();

}  // namespace YoutubeAPI
