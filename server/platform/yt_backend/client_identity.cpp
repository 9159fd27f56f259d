#include "server/platform/yt_backend/client_identity.hpp"

#include "server/platform/yt_backend/printed_form.hpp"

#include <string_view>

namespace YoutubeAPI {

namespace {

constexpr std::array<std::string_view, kClientTypeCount> kMemberNames = {"Web",
                                                                         "WebEmbeddedPlayer",
                                                                         "WebMobile",
                                                                         "WebScreenEmbed",
                                                                         "WebCreator",
                                                                         "Android",
                                                                         "AndroidEmbeddedPlayer",
                                                                         "AndroidScreenEmbed",
                                                                         "AndroidTestSuite",
                                                                         "IOS",
                                                                         "IOSEmbedded",
                                                                         "IOSMusic",
                                                                         "TvHtml5",
                                                                         "TvHtml5ScreenEmbed",
                                                                         "TvSimply"};

constexpr std::string_view kWebVersion = "2.20260722.01.00";
constexpr std::string_view kAndroidVersion = "21.29.366";
constexpr std::string_view kIosVersion = "20.11.6";
constexpr std::string_view kAndroidAgent =
    "com.google.android.youtube/21.29.366 (Linux; U; Android 16; en_US; SM-S908E "
    "Build/TP1A.220624.014) gzip";
constexpr std::string_view kIosAgent = "com.google.ios.youtube/20.11.6 (iPhone14,5; U; CPU iOS 18_5 like Mac OS X;)";

struct Os {
  std::string_view name, version, platform;
};
constexpr Os kWindows{"Windows", "10.0", "DESKTOP"};
constexpr Os kAndroid{"Android", "16", "MOBILE"};
constexpr Os kIphone{"iPhone", "18.5.0.22F76", "MOBILE"};

ClientIdentity row(std::string_view name, std::string_view number, std::string_view version) {
  ClientIdentity identity;
  identity.name = name;
  identity.name_proto = number;
  identity.version = version;
  return identity;
}

ClientIdentity& with_screen(ClientIdentity& identity, std::string_view screen) {
  identity.screen = std::string(screen);
  return identity;
}

ClientIdentity& with_os(ClientIdentity& identity, const Os& os) {
  identity.os_name = std::string(os.name);
  identity.os_version = std::string(os.version);
  identity.platform = std::string(os.platform);
  return identity;
}

ClientIdentity& with_android(ClientIdentity& identity, std::string_view agent) {
  identity.android_sdk_version = 33;
  identity.user_agent = std::string(agent);
  return with_os(identity, kAndroid);
}

ClientIdentity& with_iphone(ClientIdentity& identity, std::string_view agent) {
  identity.user_agent = std::string(agent);
  identity.device_make = "Apple";
  identity.device_model = "iPhone14,5";
  return with_os(identity, kIphone);
}

std::array<ClientIdentity, kClientTypeCount> build_table() {
  std::array<ClientIdentity, kClientTypeCount> t;
  auto at = [&t](ClientType type) -> ClientIdentity& { return t[static_cast<std::size_t>(type)]; };
  using enum ClientType;

  at(Web) = row("WEB", "1", kWebVersion);
  with_os(with_screen(at(Web), "WATCH_FULL_SCREEN"), kWindows);
  at(WebEmbeddedPlayer) = row("WEB_EMBEDDED_PLAYER", "56", kWebVersion);
  with_os(with_screen(at(WebEmbeddedPlayer), "EMBED"), kWindows);
  at(WebMobile) = row("MWEB", "2", kWebVersion);
  with_os(at(WebMobile), kAndroid);
  at(WebScreenEmbed) = row("WEB", "1", kWebVersion);
  with_os(with_screen(at(WebScreenEmbed), "EMBED"), kWindows);
  at(WebCreator) = row("WEB_CREATOR", "62", kWebVersion);
  with_os(at(WebCreator), kWindows);

  at(Android) = row("ANDROID", "3", kAndroidVersion);
  with_android(at(Android), kAndroidAgent);
  at(AndroidEmbeddedPlayer) = row("ANDROID_EMBEDDED_PLAYER", "55", kAndroidVersion);
  at(AndroidScreenEmbed) = row("ANDROID", "3", kAndroidVersion);
  with_android(with_screen(at(AndroidScreenEmbed), "EMBED"), kAndroidAgent);
  at(AndroidTestSuite) = row("ANDROID_TESTSUITE", "30", "1.9");
  with_android(at(AndroidTestSuite), "com.google.android.youtube/1.9 (Linux; U; Android 16; US) gzip");

  at(IOS) = row("IOS", "5", kIosVersion);
  with_iphone(at(IOS), kIosAgent);
  at(IOSEmbedded) = row("IOS_MESSAGES_EXTENSION", "66", kIosVersion);
  with_iphone(at(IOSEmbedded), kIosAgent);
  // The operating-system version and the agent's iOS version disagree; both are sent as the
  // platform's own app reports them.
  at(IOSMusic) = row("IOS_MUSIC", "26", "7.14");
  with_iphone(at(IOSMusic), "com.google.ios.youtubemusic/7.14 (iPhone14,5; U; CPU iOS 17_6 like Mac OS X;)");

  at(TvHtml5) = row("TVHTML5", "7", kWebVersion);
  at(TvHtml5ScreenEmbed) = row("TVHTML5_SIMPLY_EMBEDDED_PLAYER", "85", "2.0");
  with_screen(at(TvHtml5ScreenEmbed), "EMBED");
  at(TvSimply) = row("TVHTML5_SIMPLY", "74", "1.0");
  return t;
}

}  // namespace

std::string to_string(ClientType type) {
  const auto index = static_cast<std::size_t>(type);
  if (index < kMemberNames.size()) return "YoutubeAPI::ClientType::" + std::string(kMemberNames[index]);
  return "YoutubeAPI::ClientType[" + std::to_string(static_cast<int>(type)) + "]";
}

const std::array<ClientIdentity, kClientTypeCount>& CLIENT_TABLE() {
  static const std::array<ClientIdentity, kClientTypeCount> table = build_table();
  return table;
}

const ClientIdentity& client_identity(ClientType type) { return CLIENT_TABLE().at(static_cast<std::size_t>(type)); }

std::string to_string(const ClientConfig& config) {
  std::string out = "YoutubeAPI::ClientConfig(@client_type=" + to_string(config.client_type) + ", @region=";
  if (config.region) {
    Pavona::YtBackend::append_quoted_text(out, *config.region);
  } else {
    out += "nil";
  }
  out += ")";
  return out;
}

const ClientConfig& FALLBACK_CLIENT_CONFIG() {
  static const ClientConfig fallback{ClientType::Web, "US"};
  return fallback;
}

}  // namespace YoutubeAPI
