/*
 * Builds the `context` of a request body from a client configuration: the identity of its client
 * type gives the client's name, version and device fields, and the configuration gives the region.
 * Members go in the order in which they will be written as JSON.
 */
#include "server/platform/yt_backend/request_context.hpp"

#include "server/base/addresses/outside_addresses.hpp"

namespace YoutubeAPI {

namespace {

// The platform asks embedded clients for the page they are embedded in; any public video
// serves.
constexpr std::string_view kEmbeddedVideoId = "dQw4w9WgXcQ";

// An absent value leaves its member out altogether; no null or empty text takes its place.
void add_text(ContextFields& fields, const char* key, const std::optional<std::string>& value) {
  if (value) fields.emplace_back(key, *value);
}

}  // namespace

RequestContext make_context(const std::optional<ClientConfig>& config) {
  const ClientConfig& chosen = config ? *config : FALLBACK_CLIENT_CONFIG();
  const ClientIdentity& identity = client_identity(chosen.client_type);

  ContextFields client;
  // Room for the four members present in every context, the screen, the SDK version and the five
  // optional texts: 4 + 1 + 1 + 5 = 11.
  client.reserve(11);
  client.emplace_back("hl", std::string("en"));
  client.emplace_back("gl", chosen.region.value_or("US"));
  client.emplace_back("clientName", identity.name);
  client.emplace_back("clientVersion", identity.version);

  RequestContext context;
  // An empty screen counts as none.
  if (identity.screen && !identity.screen->empty()) client.emplace_back("clientScreen", *identity.screen);
  if (identity.android_sdk_version) client.emplace_back("androidSdkVersion", *identity.android_sdk_version);
  add_text(client, "deviceMake", identity.device_make);
  add_text(client, "deviceModel", identity.device_model);
  add_text(client, "osName", identity.os_name);
  add_text(client, "osVersion", identity.os_version);
  add_text(client, "platform", identity.platform);
  // `client` is moved from here, so its fields must all be added before this line.
  context.emplace_back("client", std::move(client));

  if (identity.screen && *identity.screen == "EMBED") {
    std::string embed_url{Pavona::Addresses::kPlatformWebOrigin};
    embed_url.append("/embed/").append(kEmbeddedVideoId);
    context.push_back({"thirdParty", ContextFields{{"embedUrl", std::move(embed_url)}}});
  }
  return context;
}

}  // namespace YoutubeAPI
