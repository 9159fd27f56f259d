// libFuzzer target for the library's readers of files that anything on the machine may have
// written: the folders file, the subscriptions file, the channel notifications file, a browser
// request file of the inbox and a backup archive. The first byte picks the reader, the rest is
// the file. Any input must be refused or read within the bounds, and whatever reads must write
// back to bytes that read to the same records.
#include "app/library/channel_notifications.hpp"
#include "app/library/channel_subscription_store.hpp"
#include "app/library/favorites_document.hpp"
#include "app/library/local_data_transfer.hpp"
#include "app/platform/strict_json.hpp"
#include "bridge/protocol/bridge_error.hpp"
#include "bridge/protocol/browser_bridge_request.hpp"
#include "lib/json/error.hpp"
#include "lib/json/writer.hpp"

#include <boost/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace Nimbrel::Library;

namespace {

void readFolders(std::string_view input) {
  const auto read = parseFavoritesDocument(input);
  if (read.outcome == FavoritesReadResult::Outcome::unreadable) return;
  const auto again = parseFavoritesDocument(encodeFavoritesDocument(read.document));
  if (again.outcome != FavoritesReadResult::Outcome::loaded || again.document != read.document) {
    std::abort();
  }
}

void readSubscriptions(std::string_view input) {
  try {
    const auto channels = SubscriptionsJSON::parse(input);
    boost::json::array list;
    for (const auto& channel : channels) list.push_back(SubscriptionsJSON::encode(channel, false));
    const auto bytes = Json::write_pretty(boost::json::object{{"channels", std::move(list)}});
    if (SubscriptionsJSON::parse(bytes) != channels) std::abort();
  } catch (const DecodeError&) {
  }
}

void readNotifications(std::string_view input) {
  try {
    const auto document = ChannelNotificationsJSON::parse(input);
    for (const auto& notification : document.notifications) {
      (void)notification.publicationDate();
      (void)notification.videoURL();
    }
    const auto bytes = Json::write_pretty(ChannelNotificationsJSON::encode(document));
    if (!(ChannelNotificationsJSON::parse(bytes) == document)) std::abort();
  } catch (const DecodeError&) {
  }
}

void readRequest(std::string_view input) {
  using Orvel::Bridge::BrowserBridgeRequest;
  if (input.size() > BrowserBridgeRequest::maximumBytes) return;
  try {
    const auto request = BrowserBridgeRequest::decode(input);
    if (!(BrowserBridgeRequest::decode(request.toJSON()) == request)) std::abort();
  } catch (const Orvel::Bridge::BridgeError&) {
  } catch (const Json::Error&) {
  }
}

void readArchive(std::string_view input) {
  try {
    const auto archive = LocalDataTransfer::decodeBytes(input);
    LocalDataTransfer::validate(archive);
    // Dates are written to the millisecond, so the second reading is compared with a third.
    const auto again = LocalDataTransfer::decodeBytes(LocalDataTransfer::encode(archive));
    if (!(LocalDataTransfer::decodeBytes(LocalDataTransfer::encode(again)) == again)) std::abort();
  } catch (const DecodeError&) {
  } catch (const Nimbrel::Platform::JsonDecodeError&) {
  } catch (const LocalDataTransfer::TransferError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 5) {
    case 0: readFolders(input); break;
    case 1: readSubscriptions(input); break;
    case 2: readNotifications(input); break;
    case 3: readRequest(input); break;
    default: readArchive(input); break;
  }
  return 0;
}
