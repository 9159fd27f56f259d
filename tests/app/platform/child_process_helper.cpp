// Starts `sleep 600` through ChildProcess, prints its process id and waits to be killed:
// the test kills this helper and watches the grandchild go with it.
#include "app/platform/child_process.hpp"

#include <unistd.h>

#include <cstdio>

int main() {
  Nimbrel::Platform::LaunchOptions options;
  options.executable = "/bin/sleep";
  options.arguments = {"600"};
  const auto child = Nimbrel::Platform::ChildProcess::spawn(options);
  std::printf("%d\n", static_cast<int>(child->pid()));
  std::fflush(stdout);
  for (;;) ::pause();
}
