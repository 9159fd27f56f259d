/*
 * Turns the subscribed channels into JSON and back, and changes the list through the base store's
 * save. Bytes pass through decodeDocument to validate, so one bad entry rejects the whole list.
 * toggle and replaceAll refuse to work before the document is loaded; each hands save a complete
 * new list and leaves the held one unedited.
 */
#include "app/library/channel_subscription_store.hpp"

#include "app/library/favorites_document.hpp"
#include "app/library/iso_date.hpp"
#include "app/platform/strict_json.hpp"
#include "app/translations/l10n.hpp"
#include "bridge/protocol/app_data_directory.hpp"
#include "lib/json/writer.hpp"

#include <boost/json.hpp>

#include <algorithm>
#include <unordered_set>

namespace Nimbrel::Library {

namespace json = boost::json;

namespace {
constexpr std::size_t kMaxBytes = 64u << 20;
}

namespace SubscriptionsJSON {

// `isoDates` picks the form of the date: ISO text when true, the plain number when false. The
// avatar member is left out, not written as null, when there is none.
json::value encode(const ChannelSubscription& channel, bool isoDates) {
  json::object out{{"id", channel.id}, {"name", channel.name}};
  if (channel.avatarSource) out["avatarSource"] = *channel.avatarSource;
  if (isoDates) {
    out["subscribedAt"] = IsoDate::format(channel.subscribedAt);
  } else {
    out["subscribedAt"] = channel.subscribedAt;
  }
  return out;
}

ChannelSubscription decode(const json::value& value, bool isoDates) {
  const auto& object = Member::asObject(value);
  // Looked up by hand because the value goes to decodeDate, which reads either date form; the end
  // iterator must be ruled out before at->value() is used.
  const auto at = object.find("subscribedAt");
  if (at == object.end()) throw DecodeError("missing member subscribedAt");
  return {Member::text(object, "id"), Member::text(object, "name"), Member::optionalText(object, "avatarSource"),
          FavoritesJSON::decodeDate(at->value(), "subscribedAt",
                                    isoDates ? DateForm::iso8601 : DateForm::referenceSeconds)};
}

std::vector<ChannelSubscription> decodeDocument(const json::value& document) {
  std::vector<ChannelSubscription> channels;
  for (const auto& entry : Member::array(Member::asObject(document), "channels")) {
    // The false here must match the one in SubscriptionsFile::encode, or the store could not read
    // back the dates it wrote.
    channels.push_back(decode(entry, false));
  }
  ChannelSubscriptionStore::validate(channels);
  return channels;
}

std::vector<ChannelSubscription> parse(std::string_view bytes) {
  try {
    return decodeDocument(Platform::decodeJson(bytes, {.maxBytes = kMaxBytes, .maxDepth = 32}));
  } catch (const Platform::JsonDecodeError& error) {
    // Rethrown as DecodeError, so callers handle bad JSON and a broken rule with one catch.
    throw DecodeError(error.what());
  }
}

}  // namespace SubscriptionsJSON

const std::filesystem::path& ChannelSubscriptionStore::defaultFileURL() {
  static const std::filesystem::path path = Orvel::Bridge::AppDataDirectory::rootURL() / "subscriptions.json";
  return path;
}

ChannelSubscriptionStore::ChannelSubscriptionStore(std::filesystem::path fileURL) : DocumentStore(std::move(fileURL)) {}

bool ChannelSubscriptionStore::isValid(const ChannelSubscription& channel) {
  // size() counts bytes, which equals characters for an id that passes, since the loop below
  // admits ASCII only.
  if (channel.id.empty() || channel.id.size() > 128) return false;
  for (const char c : channel.id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  // Trimmed for the check alone: a name of spaces fails, while " News " passes and is kept with
  // its spaces.
  const std::string name = trimmed(channel.name);
  return !name.empty() && characterCount(name, 200) <= 200;
}

// Two passes, so an invalid entry is reported before a repeated one: ids A, A and an empty id give
// "invalid subscription".
void ChannelSubscriptionStore::validate(const std::vector<ChannelSubscription>& channels) {
  std::unordered_set<std::string> ids;
  for (const auto& channel : channels) {
    if (!isValid(channel)) throw DecodeError("invalid subscription");
  }
  for (const auto& channel : channels) {
    if (!ids.insert(channel.id).second) throw DecodeError("repeated subscription");
  }
}

DocumentRead<SubscriptionsFile::Document> SubscriptionsFile::read(const std::filesystem::path& file) {
  return readStrictDocument<Document>(file, kMaxBytes, SubscriptionsJSON::decodeDocument);
}

std::string SubscriptionsFile::encode(const Document& channels) {
  json::array array;
  for (const auto& channel : channels) array.push_back(SubscriptionsJSON::encode(channel, false));
  return Json::write_pretty(json::object{{"channels", std::move(array)}});
}

std::string SubscriptionsFile::unreadableMessage(const std::filesystem::path& file) {
  return L10n::t("无法读取本地订阅，原文件已保留。请检查文件后重新读取。\n" + file.string());
}

std::string SubscriptionsFile::saveFailedMessage() {
  return L10n::t("订阅保存失败，此次更改未生效。请检查磁盘空间和文件权限后重试。");
}

bool ChannelSubscriptionStore::contains(std::string_view id) const {
  return std::any_of(channels().begin(), channels().end(), [&](const auto& channel) { return channel.id == id; });
}

// Returns whether the change was saved, not whether the channel is now subscribed: removing a
// channel also gives true.
bool ChannelSubscriptionStore::toggle(const ChannelToSubscribe& channel) {
  if (!isLoaded()) return false;
  if (contains(channel.authorId)) {
    auto copy = channels();
    std::erase_if(copy, [&](const auto& entry) { return entry.id == channel.authorId; });
    return save(std::move(copy));
  }
  ChannelSubscription entry{channel.authorId, channel.author, std::nullopt, now()};
  // The images run from smallest to largest, so the last one is the largest.
  if (!channel.authorThumbnailURLs.empty()) entry.avatarSource = channel.authorThumbnailURLs.back();
  if (!isValid(entry)) return false;
  // The new entry goes in front of the old ones, which keeps the list newest first without a sort.
  std::vector<ChannelSubscription> copy{std::move(entry)};
  copy.insert(copy.end(), channels().begin(), channels().end());
  return save(std::move(copy));
}

bool ChannelSubscriptionStore::replaceAll(const std::vector<ChannelSubscription>& channels) {
  if (!isLoaded()) return false;
  try {
    // Checked before save so that a bad backup gets its own message. The order of the given list
    // is kept as it is.
    validate(channels);
  } catch (const DecodeError&) {
    setMessage(L10n::t("备份中的频道订阅无效，未修改本地数据。"));
    return false;
  }
  return save(channels);
}

}  // namespace Nimbrel::Library
