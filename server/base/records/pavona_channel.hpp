#pragma once
// A channel the server has fetched: one row of `channels`.
#include "server/base/records/time.hpp"

#include <optional>
#include <string>

namespace Pavona {

struct PavonaChannel {
  std::string id;      // "UC" and 22 characters
  std::string author;  // the channel's name as its feed gives it
  Time updated;        // last refresh from the platform
  bool deleted = false;
  std::optional<Time> subscribed;  // last renewal of the push subscription

  bool operator==(const PavonaChannel&) const = default;
};

}  // namespace Pavona
