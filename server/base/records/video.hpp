#pragma once
// One video as the server caches it in the `videos` table.
#include "server/base/records/time.hpp"

#include <boost/json/object.hpp>

#include <string>

namespace Pavona {

struct Video {
  std::string id;            // 11 characters of letters, digits, '-' and '_'
  boost::json::object info;  // the information document; stored as its compact JSON text
  Time updated;              // when the document was built
};

}  // namespace Pavona
