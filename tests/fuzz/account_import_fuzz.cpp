// libFuzzer target for the readers of uploaded account archives: the export document (first
// byte 0 mod 3), a zip archive's "newpipe.db" entry (1 mod 3) and the NewPipe SQLite database
// itself (2 mod 3). Whatever they hold, reading ends with a result or with the errors the
// readers name, and what is read stays within their bounds.
#include "lib/json/error.hpp"
#include "server/base/errors/exceptions.hpp"
#include "server/content/transfer/newpipe_database.hpp"
#include "server/content/transfer/pavona_document.hpp"
#include "server/content/transfer/temporary_file.hpp"
#include "server/content/transfer/zip_entry.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t kEntryCap = 256 * 1024;

void read_database(std::string_view bytes) {
  Pavona::Users::NewPipeDatabase::Limits limits;
  limits.rows = 100;
  limits.total_bytes = 4096;
  limits.value_bytes = 1024;
  limits.statement_time = std::chrono::milliseconds(500);
  const Pavona::Users::TemporaryFile file("fuzz", bytes);
  Pavona::Users::NewPipeDatabase database(file.path(), limits);
  for (const char* table : {"streams", "subscriptions"}) {
    try {
      const std::vector<std::string> urls = database.urls(table);
      std::size_t total = 0;
      for (const std::string& url : urls) total += url.size();
      if (urls.size() > limits.rows || total > limits.total_bytes) std::abort();
    } catch (const Pavona::Users::NewPipeDatabaseError&) {
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    switch (data[0] % 3) {
      case 0: {
        const Pavona::Users::PavonaDocument document = Pavona::Users::read_pavona_document(bytes);
        for (const Pavona::Users::ImportedPlaylist& playlist : document.playlists) {
          if (playlist.title.find_first_of("<>") != std::string::npos) std::abort();
          if (playlist.description.find('\r') != std::string::npos) std::abort();
        }
        break;
      }
      case 1: {
        const std::optional<std::string> entry = Pavona::Users::read_zip_entry(bytes, "newpipe.db", kEntryCap);
        if (entry && entry->size() > kEntryCap) std::abort();
        break;
      }
      default: read_database(bytes); break;
    }
  } catch (const Json::Error&) {
  } catch (const Pavona::InfoException&) {
  } catch (const Pavona::Users::NewPipeDatabaseError&) {
  }
  return 0;
}
