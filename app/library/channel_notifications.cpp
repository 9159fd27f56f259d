/*
 * Keeps the list of channel update notifications with the video ids known per channel, and turns
 * them to and from JSON. Reading the file runs from decodeDocument() through validate() to
 * sortNewestFirst(); writing validates again before encoding, so both directions hold to the same
 * limits. The mark methods copy the current list, change the copy and hand the whole document to
 * save(), passing on the parts they leave alone. Publication times may be exact or estimated from
 * a text such as "3 days ago", and publicationDate() settles which one sorting and display use.
 */
#include "app/library/channel_notifications.hpp"

#include "app/library/desktop_notification_center.hpp"
#include "app/platform/strict_json.hpp"
#include "app/translations/l10n.hpp"
#include "bridge/protocol/app_data_directory.hpp"
#include "lib/json/writer.hpp"

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>
#include <boost/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_set>
#include <utility>

namespace Nimbrel::Library {

namespace json = boost::json;

namespace {

// A month counts as 30 days (2'592'000 seconds) and a year as 365 (31'536'000), so ages from these
// words are approximate.
struct UnitWord {
  std::string_view word;
  double seconds;
};

// Searched in this order; the first word the text holds gives the unit, so a text naming
// both minutes and hours counts minutes.
constexpr std::array<UnitWord, 20> kUnitWords{{
    {"second", 1},        {"秒", 1},          {"minute", 60},  {"分钟", 60},    {"分鐘", 60},         {"分前", 60},
    {"hour", 3'600},      {"小时", 3'600},    {"小時", 3'600}, {"時間", 3'600}, {"day", 86'400},      {"天", 86'400},
    {"日前", 86'400},     {"week", 604'800},  {"周", 604'800}, {"週", 604'800}, {"month", 2'592'000}, {"月", 2'592'000},
    {"year", 31'536'000}, {"年", 31'536'000},
}};

// The first maximal run of characters that Unicode counts as numbers; empty when none.
std::string firstNumberRun(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t offset = 0;
  std::int32_t runStart = -1;
  while (offset < length) {
    const std::int32_t start = offset;
    UChar32 c = 0;
    // U8_NEXT moves offset past one whole character, so start must be saved before it. Malformed
    // bytes give a negative c, which counts as no number and ends a run.
    U8_NEXT(bytes, offset, length, c);
    // The numeric type also covers characters such as "½", so "1½" stays one run that
    // decimalValue() refuses, instead of being read as 1.
    const bool number = c >= 0 && u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
    if (number && runStart < 0) runStart = start;
    if (!number && runStart >= 0) {
      return std::string(text.substr(static_cast<std::size_t>(runStart), static_cast<std::size_t>(start - runStart)));
    }
  }
  // A run that reaches the end of the text has no following character to close it in the loop, so
  // it is cut here.
  if (runStart < 0) return {};
  return std::string(text.substr(static_cast<std::size_t>(runStart)));
}

// A run of ASCII digits as a decimal number; nothing for digits of any other kind.
std::optional<double> decimalValue(std::string_view run) {
  if (run.empty()) return std::nullopt;
  double value = 0;
  for (const char c : run) {
    if (c < '0' || c > '9') return std::nullopt;
    // For "12" the value goes 1, then 1 * 10 + 2 = 12. A double can't wrap around on a long run,
    // as an integer could.
    value = value * 10 + (c - '0');
  }
  return value;
}

bool withinLength(std::string_view text, std::size_t limit) { return characterCount(text, limit) <= limit; }

}  // namespace

std::optional<std::string> ChannelUpdateNotification::videoURL() const { return watchURL(videoID); }

std::optional<double> ChannelUpdateNotification::estimatedPublicationAge() const {
  if (!publishedText) return std::nullopt;
  // The words in kUnitWords are lower case, so "3 Days ago" matches only after this step: the run
  // "3" times 86'400 gives 259'200 seconds.
  const std::string text = lowercased(*publishedText);
  const auto number = decimalValue(firstNumberRun(text));
  if (!number) return std::nullopt;
  for (const auto& unit : kUnitWords) {
    if (text.find(unit.word) != std::string::npos) return *number * unit.seconds;
  }
  return std::nullopt;
}

// An estimated age is counted back from detectedAt, not from now, so the result stays the same
// however often it is asked: detected at 1'000'000 with "2 hours ago" gives 992'800.
Date ChannelUpdateNotification::publicationDate() const {
  if (publishedAt) return *publishedAt;
  if (const auto age = estimatedPublicationAge()) return detectedAt - *age;
  return detectedAt;
}

std::string ChannelUpdateNotification::publicationTimeText(Date relativeTo, AppLanguage language) const {
  // Negative for a publication before relativeTo; the sign is set aside for choosing the unit and
  // put back in formatNumeric().
  const double offset = publicationDate() - relativeTo;
  const double distance = std::fabs(offset);
  // The largest unit of which the distance holds at least one, counted in whole units.
  struct Unit {
    double seconds;
    URelativeDateTimeUnit unit;
  };
  static constexpr std::array<Unit, 6> kUnits{{{31'536'000, UDAT_REL_UNIT_YEAR},
                                               {2'592'000, UDAT_REL_UNIT_MONTH},
                                               {604'800, UDAT_REL_UNIT_WEEK},
                                               {86'400, UDAT_REL_UNIT_DAY},
                                               {3'600, UDAT_REL_UNIT_HOUR},
                                               {60, UDAT_REL_UNIT_MINUTE}}};
  // Under a minute no candidate matches and this count of whole seconds stands: 45.9 gives 45.
  double count = std::isfinite(distance) ? std::floor(distance) : 0;
  URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
  // The units run from largest to smallest and the first fit wins. 5'400 seconds pass over year to
  // day, then give floor(1.5) = 1 hour; in the reverse order they would give 90 minutes.
  for (const auto& candidate : kUnits) {
    if (distance >= candidate.seconds) {
      count = std::floor(distance / candidate.seconds);
      unit = candidate.unit;
      break;
    }
  }
  // ICU calls do nothing once status holds a failure, so one check at the end covers the locale,
  // the formatter and the phrase; on failure the text is empty. A negative count gives the past
  // form, such as "1 hour ago".
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale locale = icu::Locale::forLanguageTag(languageCode(language), status);
  icu::RelativeDateTimeFormatter formatter(locale, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE, status);
  icu::UnicodeString phrase;
  formatter.formatNumeric(offset < 0 ? -count : count, unit, phrase, status);
  std::string out;
  if (U_SUCCESS(status)) phrase.toUTF8String(out);
  return out;
}

namespace ChannelNotificationsJSON {

json::value encode(const ChannelUpdateNotification& notification) {
  json::object out{{"id", notification.id},
                   {"videoID", notification.videoID},
                   {"videoTitle", notification.videoTitle},
                   {"channelID", notification.channelID},
                   {"channelName", notification.channelName},
                   {"detectedAt", notification.detectedAt},
                   {"isRead", notification.isRead}};
  if (notification.publishedAt) out["publishedAt"] = *notification.publishedAt;
  if (notification.publishedText) out["publishedText"] = *notification.publishedText;
  return out;
}

ChannelUpdateNotification decodeNotification(const json::value& value) {
  const auto& object = Member::asObject(value);
  // The values go by position, so two swapped texts would still compile and land in the wrong
  // members.
  return {Member::text(object, "id"),
          Member::text(object, "videoID"),
          Member::text(object, "videoTitle"),
          Member::text(object, "channelID"),
          Member::text(object, "channelName"),
          Member::optionalDate(object, "publishedAt"),
          Member::optionalText(object, "publishedText"),
          Member::date(object, "detectedAt"),
          Member::flag(object, "isRead")};
}

json::value encode(const ChannelNotificationsDocument& document) {
  json::array notifications;
  for (const auto& notification : document.notifications) {
    notifications.push_back(encode(notification));
  }
  json::object known;
  for (const auto& [channel, ids] : document.knownVideoIDsByChannel) {
    json::array list;
    for (const auto& id : ids) list.push_back(json::string(id));
    known[channel] = std::move(list);
  }
  json::object out{{"notifications", std::move(notifications)}, {"knownVideoIDsByChannel", std::move(known)}};
  if (document.lastCheckedAt) out["lastCheckedAt"] = *document.lastCheckedAt;
  return out;
}

ChannelNotificationsDocument decodeDocument(const json::value& value) {
  const auto& object = Member::asObject(value);
  ChannelNotificationsDocument document;
  for (const auto& entry : Member::array(object, "notifications")) {
    document.notifications.push_back(decodeNotification(entry));
  }
  const auto known = object.find("knownVideoIDsByChannel");
  // encode() writes this member even when the map is empty, so a document without it did not come
  // from there.
  if (known == object.end()) throw DecodeError("missing member knownVideoIDsByChannel");
  for (const auto& [channel, list] : Member::asObject(known->value())) {
    if (!list.is_array()) throw DecodeError("known video ids are not a list");
    std::vector<std::string> ids;
    for (const auto& id : list.get_array()) ids.push_back(Member::textElement(id));
    document.knownVideoIDsByChannel.emplace(std::string(channel), std::move(ids));
  }
  document.lastCheckedAt = Member::optionalDate(object, "lastCheckedAt");
  return document;
}

// Decodes and validates as ChannelNotificationsFile::read() does, but leaves the notifications in
// the order of the bytes. JSON faults are rethrown as DecodeError, so callers meet one type for
// bad syntax and bad content.
ChannelNotificationsDocument parse(std::string_view bytes) {
  try {
    auto document = decodeDocument(Platform::decodeJson(bytes, {.maxBytes = kMaxFileBytes, .maxDepth = 32}));
    ChannelNotificationStore::validate(document);
    return document;
  } catch (const Platform::JsonDecodeError& error) {
    throw DecodeError(error.what());
  }
}

}  // namespace ChannelNotificationsJSON

std::string systemNotificationIdentifier(const ChannelUpdateNotification& notification) {
  // Ids are unique within a valid document, so these identifiers are too.
  return "channel-update-" + notification.id;
}

const std::filesystem::path& ChannelNotificationStore::defaultFileURL() {
  static const std::filesystem::path path = Orvel::Bridge::AppDataDirectory::rootURL() / "channel-notifications.json";
  return path;
}

ChannelNotificationStore::ChannelNotificationStore(std::filesystem::path fileURL,
                                                   std::shared_ptr<SystemNotificationCenter> notificationCenter,
                                                   FetchChannel fetchChannel)
    : DocumentStore(std::move(fileURL)),
      notificationCenter_(std::move(notificationCenter)),
      fetchChannel_(std::move(fetchChannel)) {}

std::shared_ptr<SystemNotificationCenter> ChannelNotificationStore::centerInUse() const {
  // A center given to the constructor wins; without one the current desktop center is asked for at
  // each call, not kept.
  if (notificationCenter_) return notificationCenter_;
  return DesktopNotificationCenter::current();
}

void ChannelNotificationStore::setChecking(bool checking) {
  // The flag is set before the signal, so listeners that read it see the new value; the signal
  // goes out even when the flag did not change.
  isChecking_ = checking;
  changed.emit();
}

bool ChannelNotificationStore::isValid(const ChannelUpdateNotification& notification) {
  const auto filled = [](std::string_view text, std::size_t limit) {
    // Trimming only detects blank text; the limit applies to the text with its outer spaces.
    return !trimmed(text).empty() && withinLength(text, limit);
  };
  return !notification.id.empty() && withinLength(notification.id, 300) && !notification.channelID.empty() &&
         withinLength(notification.channelID, 128) && filled(notification.channelName, 200) &&
         filled(notification.videoTitle, 500) && validVideoID(notification.videoID);
}

void ChannelNotificationStore::validate(const ChannelNotificationsDocument& document) {
  using namespace ChannelNotificationsJSON;
  if (document.notifications.size() > kMaxNotifications) {
    throw DecodeError("too many notifications");
  }
  std::unordered_set<std::string_view> ids;
  for (const auto& notification : document.notifications) {
    if (!ids.insert(notification.id).second) throw DecodeError("repeated notification id");
  }
  for (const auto& notification : document.notifications) {
    if (!isValid(notification)) throw DecodeError("invalid notification");
  }
  if (document.knownVideoIDsByChannel.size() > kMaxKnownChannels) {
    throw DecodeError("too many known channels");
  }
  for (const auto& [channel, videoIDs] : document.knownVideoIDsByChannel) {
    if (channel.empty() || !withinLength(channel, 128)) throw DecodeError("invalid channel id");
    if (videoIDs.size() > kMaxKnownVideosPerChannel) throw DecodeError("too many known videos");
    std::unordered_set<std::string_view> seen;
    for (const auto& videoID : videoIDs) {
      // insert() reports false for an id already seen under this channel; the same id under two
      // channels is allowed.
      if (!validVideoID(videoID) || !seen.insert(videoID).second) {
        throw DecodeError("invalid known video id");
      }
    }
  }
}

KnownVideoIDs ChannelNotificationStore::pruned(const KnownVideoIDs& known, const std::set<std::string>& subscribed) {
  KnownVideoIDs out;
  for (const auto& [channel, ids] : known) {
    // Channels outside the subscriptions lose their known ids; an empty set of subscriptions gives
    // an empty map.
    if (subscribed.contains(channel)) out.emplace(channel, ids);
  }
  return out;
}

void ChannelNotificationStore::sortNewestFirst(std::vector<ChannelUpdateNotification>& notifications) {
  // A stable sort keeps notifications with equal dates in their former order.
  std::stable_sort(notifications.begin(), notifications.end(),
                   [](const auto& a, const auto& b) { return a.publicationDate() > b.publicationDate(); });
}

DocumentRead<ChannelNotificationsDocument> ChannelNotificationsFile::read(const std::filesystem::path& file) {
  return readStrictDocument<Document>(file, ChannelNotificationsJSON::kMaxFileBytes, [](const json::value& value) {
    auto document = ChannelNotificationsJSON::decodeDocument(value);
    ChannelNotificationStore::validate(document);
    ChannelNotificationStore::sortNewestFirst(document.notifications);
    return document;
  });
}

std::string ChannelNotificationsFile::encode(const Document& document) {
  // Throws DecodeError before any text is made, so an invalid document does not become file
  // content that read() would refuse.
  ChannelNotificationStore::validate(document);
  return Json::write_pretty(ChannelNotificationsJSON::encode(document));
}

std::string ChannelNotificationsFile::unreadableMessage(const std::filesystem::path&) {
  return L10n::t("无法读取频道通知，原文件已保留。");
}

std::string ChannelNotificationsFile::saveFailedMessage() { return L10n::t("频道通知保存失败，此次更改未生效。"); }

bool ChannelNotificationStore::save(std::vector<ChannelUpdateNotification> notifications, KnownVideoIDs known,
                                    std::optional<Date> lastCheckedAt) {
  // The three parts are saved as one document, so a caller must pass the current value of any part
  // it does not change.
  return DocumentStore::save({std::move(notifications), std::move(known), lastCheckedAt});
}

void ChannelNotificationStore::markRead(std::string_view id) {
  if (!isLoaded()) return;
  const auto found = std::find_if(notifications().begin(), notifications().end(),
                                  [&](const auto& notification) { return notification.id == id; });
  if (found == notifications().end() || found->isRead) return;
  auto copy = notifications();
  // found points into the live list, so its distance from the beginning finds the same entry in
  // the copy.
  copy[static_cast<std::size_t>(found - notifications().begin())].isRead = true;
  save(std::move(copy), knownVideoIDsByChannel(), lastCheckedAt());
}

void ChannelNotificationStore::markVideoRead(std::string_view videoID) {
  const auto found = std::find_if(notifications().begin(), notifications().end(),
                                  [&](const auto& notification) { return notification.videoID == videoID; });
  if (found != notifications().end()) markRead(std::string(found->id));
}

void ChannelNotificationStore::markAllRead() {
  if (!isLoaded()) return;
  // all_of is true for an empty list, so that too ends here without a save.
  if (std::all_of(notifications().begin(), notifications().end(),
                  [](const auto& notification) { return notification.isRead; })) {
    return;
  }
  auto copy = notifications();
  for (auto& notification : copy) notification.isRead = true;
  save(std::move(copy), knownVideoIDsByChannel(), lastCheckedAt());
}

Platform::Task<void> ChannelNotificationStore::refreshSystemAuthorization() {
  // The local shared pointer keeps the center alive while the coroutine is suspended, whatever its
  // other owners do meanwhile.
  const std::shared_ptr<SystemNotificationCenter> center = centerInUse();
  const NotificationAuthorization status = co_await center->authorizationStatus();
  systemAuthorization_ = status;
  changed.emit();
}

}  // namespace Nimbrel::Library
