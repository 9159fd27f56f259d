/*
 * Loops over read_some() until the asked size is filled, taking a zero-byte read as an early end
 * that throws IoError; write_all() passes an empty second piece.
 */
#include "server/http_client/detail/stream.hpp"

#include "server/http_client/errors.hpp"

namespace Pavona::HttpClient::detail {

Pavona::Core::Task<void> read_exact(Stream& stream, char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    std::size_t n = co_await stream.read_some(data + done, size - done);
    if (n == 0) throw IoError("End of file reached");
    done += n;
  }
}

Pavona::Core::Task<void> write_all(Stream& stream, std::string_view data) {
  co_await stream.write(data, {});
}

}  // namespace Pavona::HttpClient::detail
