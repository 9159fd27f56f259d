// libFuzzer target for the readers of the data-control upload: the multipart body and the
// field that leads it (first byte 0 mod 4), the CSV reader (1), the subscription and history files of other services
// (2) and NewPipe's and FreeTube's files (3). Whatever they hold, reading ends with a result or with the errors the
// readers name, and what is read stays within the body and the bounds.
#include "lib/json/error.hpp"
#include "lib/xml/error.hpp"
#include "server/base/web/multipart.hpp"
#include "server/content/transfer/csv_reader.hpp"
#include "server/content/transfer/outside_exports.hpp"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

namespace Import = Pavona::Users::Import;

void check_channels(const std::vector<std::string>& ids) {
  for (const std::string& id : ids)
    if (!Import::is_channel_id(id)) std::abort();
}

// Reads `body` as multipart with `boundary`: whatever it holds, no more parts than allowed, each
// a view into the body.
void check_multipart(std::string_view body, std::string_view boundary) {
  try {
    const auto parts = Pavona::Web::read_multipart(body, boundary);
    if (parts.size() > Pavona::Web::kMaxMultipartParts) std::abort();
    for (const auto& part : parts) {
      if (part.body.data() < body.data() || part.body.data() + part.body.size() > body.data() + body.size())
        std::abort();
    }
  } catch (const Pavona::Web::MultipartError&) {
  }
  // The field that leads a body's start: never more than the start holds, and never a throw.
  if (const auto token = Pavona::Web::leading_multipart_field(body, boundary, "csrf_token");
      token && token->size() > body.size())
    std::abort();
}

// The input repeated to 128 KiB: a body of one pattern over and over, what makes a search of
// the delimiter slow where anything does. With the smoke run's time limit per input, a reading
// that grows faster than the body fails it.
std::string repeated(std::string_view unit) {
  constexpr std::size_t kSize = 128 * 1024;
  std::string body;
  if (unit.empty()) return body;
  body.reserve(kSize + unit.size());
  while (body.size() < kSize) body += unit;
  return body;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    switch (data[0] % 4) {
      case 0: {
        check_multipart(bytes, "XyZ");
        const std::string body = repeated(bytes);
        check_multipart(body, "XyZ");
        check_multipart(body, "XyZ" + std::string(67, 'z'));  // the longest boundary admitted
        break;
      }
      case 1: {
        const auto rows = Pavona::Users::read_csv(bytes, 50);
        if (rows.size() > 50) std::abort();
        break;
      }
      case 2:
        check_channels(Import::csv_channel_ids(bytes));
        check_channels(Import::json_channel_ids(bytes));
        check_channels(Import::opml_channel_ids(bytes));
        break;
      default: {
        check_channels(Import::freetube_channel_ids(bytes));
        check_channels(Import::newpipe_subscriptions(bytes).channel_ids);
        for (const std::string& id : Import::watch_history_video_ids(bytes))
          if (id.size() != 11) std::abort();
        break;
      }
    }
  } catch (const Pavona::Web::MultipartError&) {
  } catch (const Pavona::Users::CsvError&) {
  } catch (const Json::Error&) {
  } catch (const Xml::Error&) {
  } catch (const std::invalid_argument&) {
  }
  return 0;
}
