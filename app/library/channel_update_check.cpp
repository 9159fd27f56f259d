// The update check of the channel notification store: each subscribed channel in turn from the
// local server, its videos not seen before stored as notifications and posted to the desktop.
#include "app/library/channel_notifications.hpp"

#include "app/api/video_api.hpp"

#include <algorithm>
#include <unordered_set>

namespace Nimbrel::Library {

// Compares what each subscribed channel lists now with the video ids recorded at its last fetch,
// and turns the difference into notifications. A round gathers its results in local copies; one
// save at the end takes them over, and only after it succeeds does deliver post them. isChecking_
// stays set across the waits, so a second call meanwhile returns at once. Without a fetch function
// of its own, the store reads channels through this request.
Platform::Task<NativeChannel> ChannelNotificationStore::fetchFromLocalServer(
    std::string channelID, const Platform::Cancellation& cancellation) {
  return VideoAPI::fetch<NativeChannel>("api/v1/channels/" + channelID, {}, currentAppLanguage(), cancellation);
}

Platform::Task<void> ChannelNotificationStore::checkForUpdates(std::vector<ChannelSubscription> subscriptions,
                                                               std::chrono::duration<double> minimumInterval,
                                                               bool deliverSystemNotifications,
                                                               std::chrono::milliseconds interChannelDelay,
                                                               const Platform::Cancellation& cancellation) {
  if (!isLoaded() || isChecking_) co_return;
  std::set<std::string> subscribed;
  for (const auto& subscription : subscriptions) subscribed.insert(subscription.id);
  // Map and set are both sorted by id, so comparing them pair by pair is enough, and a difference
  // in length counts as unequal. A channel whose first fetch failed has no entry yet, so the next
  // call runs whatever the interval.
  const bool sameChannels =
      std::equal(knownVideoIDsByChannel().begin(), knownVideoIDsByChannel().end(), subscribed.begin(), subscribed.end(),
                 [](const auto& entry, const auto& id) { return entry.first == id; });
  // A clock set back puts the last check in the future: the interval then counts from there.
  if (sameChannels && hasCheckedThisSession_ && lastCheckedAt() && now() - *lastCheckedAt() < minimumInterval.count()) {
    co_return;
  }
  setChecking(true);
  // Channels no longer subscribed drop out here. One whose fetch fails below keeps its old ids, so
  // its new videos are still found next time.
  KnownVideoIDs working = pruned(knownVideoIDsByChannel(), subscribed);
  std::vector<ChannelUpdateNotification> found;
  std::optional<Date> lastSuccess;
  // With nothing to fetch the round still counts as done, so the emptied known ids get saved.
  if (subscriptions.empty()) lastSuccess = now();
  for (std::size_t index = 0; index < subscriptions.size(); ++index) {
    const std::string& channelID = subscriptions[index].id;
    if (index > 0 && interChannelDelay.count() > 0) {
      try {
        co_await Platform::sleepFor(interChannelDelay, cancellation);
      } catch (const Platform::CancelledError&) {
        break;
      }
    }
    NativeChannel channel;
    try {
      Platform::Task<NativeChannel> fetching =
          fetchChannel_ ? fetchChannel_(channelID, cancellation) : fetchFromLocalServer(channelID, cancellation);
      channel = co_await std::move(fetching);
    } catch (...) {
      // One failing channel does not end the round; it leaves lastSuccess alone.
      continue;
    }
    // Cut before comparing and recording: validate allows 30 ids per channel, so a list of 40
    // would make the document invalid.
    if (channel.latestVideos.size() > ChannelNotificationsJSON::kMaxKnownVideosPerChannel) {
      channel.latestVideos.resize(ChannelNotificationsJSON::kMaxKnownVideosPerChannel);
    }
    // No entry means a first fetch, which is only recorded. An entry with an empty list is known,
    // so all videos listed now count as new.
    if (const auto known = working.find(channelID); known != working.end()) {
      // A video can leave the channel's list and return while its notification is still stored;
      // making it again would repeat an id, which validate rejects.
      std::unordered_set<std::string> existing;
      for (const auto& notification : notifications()) existing.insert(notification.id);
      for (const auto& notification : found) existing.insert(notification.id);
      const Date detectedAt = now();
      std::vector<ChannelUpdateNotification> made;
      for (const auto& video : channel.latestVideos) {
        const std::string id = channelID + ":" + video.videoId;
        if (std::find(known->second.begin(), known->second.end(), video.videoId) != known->second.end() ||
            existing.contains(id)) {
          continue;
        }
        std::optional<Date> publishedAt;
        if (video.published) publishedAt = dateFromUnix(static_cast<double>(*video.published));
        made.push_back({id, video.videoId, video.title, channelID, channel.author, publishedAt, video.publishedText,
                        detectedAt, false});
      }
      found.insert(found.end(), made.begin(), made.end());
    }
    std::vector<std::string> ids;
    for (const auto& video : channel.latestVideos) ids.push_back(video.videoId);
    // Replaces the old ids rather than adding to them, and comes after the comparison, which needs
    // the old ones.
    working[channelID] = std::move(ids);
    lastSuccess = now();
  }
  if (!lastSuccess) {
    setChecking(false);
    co_return;
  }
  // New records go first, so the stable sort puts them ahead of stored ones with an equal date.
  // The cut follows the sort to drop the oldest publications: 195 stored and 10 new make 205, and
  // the last 5 go.
  std::vector<ChannelUpdateNotification> merged = found;
  merged.insert(merged.end(), notifications().begin(), notifications().end());
  sortNewestFirst(merged);
  if (merged.size() > ChannelNotificationsJSON::kMaxNotifications) {
    merged.resize(ChannelNotificationsJSON::kMaxNotifications);
  }
  if (save(std::move(merged), std::move(working), lastSuccess)) {
    hasCheckedThisSession_ = true;
    if (deliverSystemNotifications && !found.empty()) {
      try {
        co_await deliver(std::move(found));
      } catch (...) {
        // Without this reset the flag would stay set and every later check would return at its
        // first line.
        setChecking(false);
        throw;
      }
    }
  }
  setChecking(false);
}

Platform::Task<void> ChannelNotificationStore::deliver(std::vector<ChannelUpdateNotification> notifications) {
  const std::shared_ptr<SystemNotificationCenter> center = centerInUse();
  co_await refreshSystemAuthorization();
  if (systemAuthorization_ == NotificationAuthorization::notDetermined) {
    bool granted = false;
    try {
      granted = co_await center->requestAuthorization();
    } catch (const std::exception&) {
      granted = false;
    }
    // Read again because the user's answer may have changed the status tested below.
    co_await refreshSystemAuthorization();
    if (!granted) co_return;
  }
  if (systemAuthorization_ != NotificationAuthorization::authorized &&
      systemAuthorization_ != NotificationAuthorization::provisional) {
    co_return;
  }
  for (const auto& notification : notifications) {
    // A named request: g++ 12 destroys a braced temporary of a co_await expression twice.
    SystemNotificationRequest request{systemNotificationIdentifier(notification), notification.channelName,
                                      notification.videoTitle, notification.videoID};
    // A refused notification does not hold back the rest. An exception not derived from
    // std::exception passes on to checkForUpdates.
    try {
      co_await center->add(std::move(request));
    } catch (const std::exception&) {
    }
  }
}

}  // namespace Nimbrel::Library
