// libFuzzer target for the payload a folder drag carries into the sidebar: any input is
// refused or read as a UUID that writes and reads back the same.
#include "app/window/folder_drag_payload.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  using namespace Nimbrel::Window;
  if (const auto id = decodeFolderDragPayload(input)) {
    if (id->size() != 36 || decodeFolderDragPayload(encodeFolderDragPayload(*id)) != id) std::abort();
  }
  return 0;
}
