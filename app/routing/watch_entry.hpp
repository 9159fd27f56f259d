#pragma once
// One entry of the watch history: a video, its title as recorded, and when.
#include "app/platform/url.hpp"
#include "app/routing/date.hpp"
#include "app/supervisor/service_error.hpp"
#include "app/translations/app_language.hpp"

#include <boost/json/fwd.hpp>

#include <optional>
#include <string>
#include <vector>

namespace Nimbrel {

struct WatchEntry {
  std::string id;
  std::string title;
  Date watchedAt;

  // The local watch page of the entry's video; nothing for an id the video rule refuses.
  std::optional<Platform::Url> url() const;

  // How long before `reference` the moment `date` lies, in the interface language: the first
  // of years, months, weeks of the month, days, hours and minutes that counts at least one
  // whole unit ("3 days ago", "vor 3 Tagen", "3天前"), else "刚刚" ("Just now") through
  // `translate` (a date after the reference included). Reads the language afresh from the
  // standard user defaults; the calendar is the user's, in the system's time zone.
  static std::string relativeTimeText(Date date, Date reference, const Translate& translate = untranslated);
  static std::string relativeTimeText(Date date, Date reference, AppLanguage language,
                                      const Translate& translate = untranslated);

  // {"id": ..., "title": ..., "watchedAt": <seconds since 2001>}.
  boost::json::value toJson() const;
  // Strict: the three keys with their types, a finite date within a few thousand years.
  // Throws VideoAPI::DecodingError.
  static WatchEntry fromJson(const boost::json::value& value, const std::string& path = {});

  bool operator==(const WatchEntry&) const = default;
};

// The entries of a stored list; throws VideoAPI::DecodingError when it is not one.
std::vector<WatchEntry> decodeWatchEntries(const boost::json::value& value);
boost::json::value encodeWatchEntries(const std::vector<WatchEntry>& entries);

}  // namespace Nimbrel
