// libFuzzer target for the readers of the data-control upload: the multipart body (first byte
// 0 mod 4), the CSV reader (1), the subscription and history files of other services (2) and
// NewPipe's and FreeTube's files (3). Whatever they hold, reading ends with a result or with
// the errors the readers name, and what is read stays within the body and the bounds.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    switch (data[0] % 4) {
      case 0: {
        const auto parts = Pavona::Web::read_multipart(bytes, "XyZ");
        if (parts.size() > Pavona::Web::kMaxMultipartParts) std::abort();
        for (const auto& part : parts) {
          if (part.body.data() < bytes.data() || part.body.data() + part.body.size() > bytes.data() + bytes.size())
            std::abort();
        }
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
