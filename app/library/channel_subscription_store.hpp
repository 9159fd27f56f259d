#pragma once
// The one owner of subscriptions.json while a window lives: the subscribed channels, newest
// first, each change written before it is published. A file it cannot read is left untouched
// and every change is refused until a reload reads it.
#include "app/library/document_store.hpp"
#include "app/library/library_files.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Nimbrel::Library {

struct ChannelSubscription {
  std::string id;
  std::string name;
  std::optional<std::string> avatarSource;
  Date subscribedAt = 0;

  bool operator==(const ChannelSubscription&) const = default;
};

// What subscribing needs of a channel page's channel.
struct ChannelToSubscribe {
  std::string authorId;
  std::string author;
  // The channel's avatar images, smallest first.
  std::vector<std::string> authorThumbnailURLs;
};

// subscriptions.json: {"channels": [...]}, newest first.
struct SubscriptionsFile {
  using Document = std::vector<ChannelSubscription>;
  static DocumentRead<Document> read(const std::filesystem::path& file);
  static std::string encode(const Document& channels);
  static std::string unreadableMessage(const std::filesystem::path& file);
  static std::string saveFailedMessage();
};

class ChannelSubscriptionStore : public DocumentStore<SubscriptionsFile> {
 public:
  static const std::filesystem::path& defaultFileURL();

  explicit ChannelSubscriptionStore(std::filesystem::path fileURL);

  const std::vector<ChannelSubscription>& channels() const { return document(); }

  bool contains(std::string_view id) const;
  bool toggle(const ChannelToSubscribe& channel);
  bool replaceAll(const std::vector<ChannelSubscription>& channels);

  // Throws DecodeError at the first entry with a bad id (empty, over 128 characters, other than
  // ASCII letters, digits, "_" and "-") or a name empty or over 200 characters once trimmed,
  // or when two entries share an id.
  static void validate(const std::vector<ChannelSubscription>& channels);
  static bool isValid(const ChannelSubscription& channel);
};

namespace SubscriptionsJSON {
boost::json::value encode(const ChannelSubscription& channel, bool isoDates);
ChannelSubscription decode(const boost::json::value& json, bool isoDates);
// The subscriptions of a file's document, or of its bytes, decoded strictly and validated.
// Throw DecodeError.
std::vector<ChannelSubscription> decodeDocument(const boost::json::value& document);
std::vector<ChannelSubscription> parse(std::string_view bytes);
}  // namespace SubscriptionsJSON

}  // namespace Nimbrel::Library
