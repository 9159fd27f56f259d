#pragma once
// The application's side of the browser hand-off: request files that the native-messaging host
// drops into <root>/Inbox are carried out (open a video, synchronise a playlist into a
// folder), answered in <root>/Replies and then removed.
#include <filesystem>
#include <functional>
#include <string>

namespace Nimbrel::Library {

class FavoritesStore;

namespace BrowserExtensionInbox {

// The most entries looked at in one pass.
inline constexpr std::size_t kEntriesPerPass = 20;

// One pass: the 20 oldest inbox entries (by creation time, then name); each `<UUID>.json`
// regular file is read without following links, within the request size bound, acted on,
// answered (the reply written atomically, mode 0600, in a 0700 folder) and only then deleted.
// A request whose reply already exists is deleted without being carried out again. Replies
// older than a day are deleted. Nothing is thrown; a missing inbox ends the pass at once.
void process(FavoritesStore& favorites, const std::filesystem::path& root,
             const std::function<void(const std::string& url)>& openVideo);

}  // namespace BrowserExtensionInbox
}  // namespace Nimbrel::Library
