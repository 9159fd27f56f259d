#include "server/web/http/http_date.hpp"

#include <ctime>

namespace Pavona::Http {

std::string_view http_date_now() {
  // Only the loop thread formats dates; the cache needs no lock.
  static std::time_t cached_second = -1;
  static char text[32];
  static std::size_t length = 0;
  const std::time_t now = std::time(nullptr);
  if (now != cached_second) {
    std::tm parts{};
    gmtime_r(&now, &parts);
    length = std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
    cached_second = now;
  }
  return {text, length};
}

}  // namespace Pavona::Http
