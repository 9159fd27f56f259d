#pragma once
// A file of its own in the system's temporary folder, readable only by this user, removed
// when its owner goes away, on every path.
#include <string>
#include <string_view>

namespace Pavona::Users {

class TemporaryFile {
 public:
  // Creates "<folder>/nimbrel-<stem>-XXXXXX" with mkstemp (mode 0600), the folder being
  // TMPDIR or "/tmp", and writes `content` into it. Throws std::system_error; nothing is left
  // behind then.
  TemporaryFile(std::string_view stem, std::string_view content);
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile();

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace Pavona::Users
