// Stands in for the desktop application in the bridge's tests: it only records that it was
// started, one line per start with its arguments, in "started" beside its own executable.
#include <filesystem>
#include <fstream>

int main(int argc, char** argv) {
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  std::ofstream record(self.parent_path() / "started", std::ios::app);
  record << "started";
  for (int i = 1; i < argc; ++i) record << ' ' << argv[i];
  record << '\n';
  return 0;
}
