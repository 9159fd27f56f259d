#pragma once
// What a channel page shows and keeps for one channel in one interface language: the channel
// with its whole accumulated list of videos and the paging state, and the merge rules that
// refresh it with fresh metadata and append older pages of videos.
#include "app/library/library_files.hpp"
#include "app/library/native_channel.hpp"
#include "app/translations/app_language.hpp"

#include <boost/json/fwd.hpp>

#include <optional>
#include <string>
#include <vector>

namespace Nimbrel::Pages {

using Library::NativeChannel;
using Library::NativeVideo;

// One page of a channel's older videos (api/v1/channels/<id>/videos).
struct ChannelVideoPage {
  std::vector<NativeVideo> videos;
  std::optional<std::string> continuation;

  static ChannelVideoPage fromJson(const boost::json::value& value, const std::string& path = {});
};

struct CachedChannelPage {
  int version = 1;
  // The AppLanguage raw value the page was fetched in.
  std::string language;
  // Its latestVideos is the whole accumulated list in display order.
  NativeChannel channel;
  std::optional<std::string> continuation;
  // The last appended page had no continuation: the history has been read to its end.
  bool historyComplete = false;
  Library::Date refreshedAt = 0;

  // A first page for a freshly fetched channel.
  static CachedChannelPage first(const NativeChannel& fresh, AppLanguage language);
  // This page with fresh metadata: fresh videos first, then the kept ones. Without a video in
  // common the paging starts again from the newest page.
  CachedChannelPage refreshing(const NativeChannel& fresh) const;
  // This page with one more page of older videos at the end.
  CachedChannelPage appending(const ChannelVideoPage& page) const;
  // Existing and incoming videos merged by id: each keeps its first place in the sequence
  // (incoming first when `prepend`), with the incoming fields over the existing ones; empty
  // ids are dropped.
  static std::vector<NativeVideo> merge(const std::vector<NativeVideo>& existing,
                                        const std::vector<NativeVideo>& incoming, bool prepend);

  static CachedChannelPage fromJson(const boost::json::value& value);
  boost::json::value toJson() const;
  bool operator==(const CachedChannelPage&) const = default;
};

}  // namespace Nimbrel::Pages
