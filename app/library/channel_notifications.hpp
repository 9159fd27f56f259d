#pragma once
// New videos of subscribed channels: the notification record, the document of
// channel-notifications.json that keeps them with the video ids last seen on each channel, and
// the store that owns that file while a window lives. The store writes every change before it
// publishes it; a file it cannot read is left untouched and every change is refused until a
// reload reads it.
#include "app/library/channel_subscription_store.hpp"
#include "app/library/document_store.hpp"
#include "app/library/library_files.hpp"
#include "app/library/native_channel.hpp"
#include "app/platform/main_loop_task.hpp"
#include "app/translations/app_language.hpp"

#include <sigc++/signal.h>
#include <boost/json/fwd.hpp>
#include <chrono>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Nimbrel::Library {

struct ChannelUpdateNotification {
  // The channel id, a colon and the video id.
  std::string id;
  std::string videoID;
  std::string videoTitle;
  std::string channelID;
  std::string channelName;
  std::optional<Date> publishedAt;
  // The server's relative phrase for the publication ("3 days ago"), when it gave one.
  std::optional<std::string> publishedText;
  // When the check found the video; shared by every video one check found on one channel.
  Date detectedAt = 0;
  bool isRead = false;

  bool operator==(const ChannelUpdateNotification&) const = default;

  // The local server's watch page of the video; nothing for an invalid video id.
  std::optional<std::string> videoURL() const;
  // How long ago the video was published, read from `publishedText`: the first number in it
  // times the first unit word found in it, in seconds; nothing without both.
  std::optional<double> estimatedPublicationAge() const;
  // `publishedAt`, else `detectedAt` less the estimated age, else `detectedAt`.
  Date publicationDate() const;
  // The localized relative phrase with full unit names ("3 hours ago") of the publication
  // date seen from `relativeTo`.
  std::string publicationTimeText(Date relativeTo, AppLanguage language) const;
};

using KnownVideoIDs = std::map<std::string, std::vector<std::string>>;

struct ChannelNotificationsDocument {
  std::vector<ChannelUpdateNotification> notifications;
  KnownVideoIDs knownVideoIDsByChannel;
  std::optional<Date> lastCheckedAt;

  bool operator==(const ChannelNotificationsDocument&) const = default;
};

namespace ChannelNotificationsJSON {
inline constexpr std::size_t kMaxNotifications = 200;
inline constexpr std::size_t kMaxKnownChannels = 10'000;
inline constexpr std::size_t kMaxKnownVideosPerChannel = 30;
// Far above the largest valid document (about 7 MB of known ids at the bounds above).
inline constexpr std::size_t kMaxFileBytes = 32u << 20;

boost::json::value encode(const ChannelUpdateNotification& notification);
ChannelUpdateNotification decodeNotification(const boost::json::value& json);
boost::json::value encode(const ChannelNotificationsDocument& document);
// Strict: every required member with its JSON type; unknown members are ignored. Throws
// DecodeError. Does not apply the validity rules.
ChannelNotificationsDocument decodeDocument(const boost::json::value& json);
// Decodes and validates the bytes of a file. Throws DecodeError.
ChannelNotificationsDocument parse(std::string_view bytes);
}  // namespace ChannelNotificationsJSON

// What the platform's notification service reports of the user's permission.
enum class NotificationAuthorization { notDetermined, denied, authorized, provisional, ephemeral };

// One notification to show at once, with the default sound.
struct SystemNotificationRequest {
  std::string identifier;
  std::string title;
  std::string body;
  // The one user-info value: the video to open when the notification is clicked.
  std::string videoID;
};

// The platform's notification service as the channel notifications use it.
class SystemNotificationCenter {
 public:
  virtual ~SystemNotificationCenter() = default;
  virtual Platform::Task<NotificationAuthorization> authorizationStatus() = 0;
  // Asks the user for permission to show alerts with sound; true when granted. Throws when
  // the service cannot be asked.
  virtual Platform::Task<bool> requestAuthorization() = 0;
  // Shows `request`; throws when the service refused it.
  virtual Platform::Task<void> add(SystemNotificationRequest request) = 0;
};

// The "channel-update-" identifier of a notification record's system notification.
std::string systemNotificationIdentifier(const ChannelUpdateNotification& notification);

// channel-notifications.json: the notifications, newest publication first, with the video ids
// last seen on each channel. Only a valid document is read or written.
struct ChannelNotificationsFile {
  using Document = ChannelNotificationsDocument;
  static DocumentRead<Document> read(const std::filesystem::path& file);
  static std::string encode(const Document& document);
  static std::string unreadableMessage(const std::filesystem::path& file);
  static std::string saveFailedMessage();
};

class ChannelNotificationStore : public DocumentStore<ChannelNotificationsFile> {
 public:
  // How a check reads a channel; throws for any failure.
  using FetchChannel =
      std::function<Platform::Task<NativeChannel>(std::string channelID, const Platform::Cancellation& cancellation)>;

  static const std::filesystem::path& defaultFileURL();
  // The local server's api/v1/channels/<id> in the interface language of the user defaults.
  static Platform::Task<NativeChannel> fetchFromLocalServer(std::string channelID,
                                                            const Platform::Cancellation& cancellation);

  // Without `notificationCenter` the desktop's serves; without `fetchChannel`, the local server.
  ChannelNotificationStore(std::filesystem::path fileURL, std::shared_ptr<SystemNotificationCenter> notificationCenter,
                           FetchChannel fetchChannel = {});

  // Newest publication first; equal dates keep their order.
  const std::vector<ChannelUpdateNotification>& notifications() const { return document().notifications; }
  bool isChecking() const { return isChecking_; }
  const std::optional<Date>& lastCheckedAt() const { return document().lastCheckedAt; }
  NotificationAuthorization systemAuthorization() const { return systemAuthorization_; }
  const KnownVideoIDs& knownVideoIDsByChannel() const { return document().knownVideoIDsByChannel; }
  const std::shared_ptr<SystemNotificationCenter>& notificationCenter() const { return notificationCenter_; }

  void markRead(std::string_view id);
  // Marks the first notification of the video read.
  void markVideoRead(std::string_view videoID);
  void markAllRead();
  Platform::Task<void> refreshSystemAuthorization();

  // Fetches each subscribed channel in turn, `interChannelDelay` apart, and stores a
  // notification for each of its newest 30 videos not seen at its last fetch (a channel
  // fetched for the first time is only recorded); posts them when `deliverSystemNotifications`.
  // Does nothing while unloaded or checking, or within `minimumInterval` of the last saved
  // check of this store's life while the recorded channels are the subscribed ones. A
  // cancelled wait ends the round with what was fetched so far. Never throws but for
  // cancellation of a post.
  Platform::Task<void> checkForUpdates(std::vector<ChannelSubscription> subscriptions,
                                       std::chrono::duration<double> minimumInterval, bool deliverSystemNotifications,
                                       std::chrono::milliseconds interChannelDelay,
                                       const Platform::Cancellation& cancellation);

  // Throws DecodeError at the first broken rule: over 200 notifications, a repeated id, a
  // record with an empty or too long text or an invalid video id, over 10,000 known channels,
  // a channel id empty or over 128 characters, or a list of over 30 ids, repeated or invalid.
  static void validate(const ChannelNotificationsDocument& document);
  static bool isValid(const ChannelUpdateNotification& notification);
  // The entries of `known` whose channel is among `subscribed`.
  static KnownVideoIDs pruned(const KnownVideoIDs& known, const std::set<std::string>& subscribed);
  // Newest publication first, stable.
  static void sortNewestFirst(std::vector<ChannelUpdateNotification>& notifications);

 protected:
  // Writes the whole document and takes it over; on any failure sets the save message and
  // changes nothing.
  bool save(std::vector<ChannelUpdateNotification> notifications, KnownVideoIDs known,
            std::optional<Date> lastCheckedAt);
  void setChecking(bool checking);
  // The centre given at creation, else the desktop's.
  std::shared_ptr<SystemNotificationCenter> centerInUse() const;

  bool hasCheckedThisSession_ = false;

 private:
  Platform::Task<void> deliver(std::vector<ChannelUpdateNotification> notifications);

  std::shared_ptr<SystemNotificationCenter> notificationCenter_;
  FetchChannel fetchChannel_;
  bool isChecking_ = false;
  NotificationAuthorization systemAuthorization_ = NotificationAuthorization::notDetermined;
};

}  // namespace Nimbrel::Library
