#pragma once
// Parsed documents of `videos` rows, kept so that a row served again is not parsed again. An
// entry stands for one version of its row (Database::Videos::RowVersion): a reader asks the
// table whether the row is still at that version and uses the entry only when it is. Bounded
// in entries and in the length of the stored texts the entries were parsed from; the least
// recently used go first. Loop thread only.
//
// An entry may also be trusted without asking the table: for `trust` after the table last
// confirmed its version (none by default). A row rewritten elsewhere in that time is then seen
// only once the trust has run out; the server's own writes drop the entry at once.
#include "server/base/core/task.hpp"
#include "server/base/records/video.hpp"
#include "server/content/database/videos.hpp"

#include <cstddef>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace Pavona::Videos {

class StoredVideos {
 public:
  StoredVideos(std::size_t max_entries, std::size_t max_text_bytes);

  struct Kept {
    std::shared_ptr<const Video> video;
    Database::Videos::RowVersion version;
    Time checked{};  // when the table last said the row is at `version`
  };

  // The kept video of `id` and the row version it was read from, marked as just used; nothing
  // when none is kept.
  std::optional<Kept> find(const std::string& id);
  // Keeps `video`, parsed from version `version` of its row, a text of `text_bytes`, in place
  // of any other of its id. A text longer than the whole bound is not kept.
  void keep(std::shared_ptr<const Video> video, Database::Videos::RowVersion version, std::size_t text_bytes,
            Time checked = {});
  // The table has said at `now` that the row of `id` is still at the kept version.
  void confirm(const std::string& id, Time now);
  // The kept video of `id`, marked as just used, when the table confirmed its version less
  // than the trust ago; nothing otherwise.
  std::shared_ptr<const Video> trusted(const std::string& id, Time now);
  void forget(const std::string& id);
  void clear();

  std::size_t size() const { return index_.size(); }
  std::size_t text_bytes() const { return text_bytes_; }
  Core::Duration trust() const { return trust_; }
  void set_trust(Core::Duration trust) { trust_ = trust; }

 private:
  struct Entry {
    Kept kept;
    std::size_t text_bytes;
  };
  using Order = std::list<Entry>;  // most recently used first

  void drop(Order::iterator entry);

  std::size_t max_entries_;
  std::size_t max_text_bytes_;
  std::size_t text_bytes_ = 0;
  Core::Duration trust_{};
  Order order_;
  std::unordered_map<std::string_view, Order::iterator> index_;  // keys view the entries' ids
};

}  // namespace Pavona::Videos
