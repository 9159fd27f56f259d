// Nimbrel Server: the web server program. Its whole top level is the start-up sequence.
#include <cstdio>
#include <cstdlib>

#include "server/startup/startup.hpp"

int main(int argc, char** argv) {
  const int status = Pavona::Startup::run(argc, argv);
  // Background jobs and open connections are still suspended on the loop and refer to the
  // process-wide values; the process ends without tearing them down (static destructors
  // would destroy the values under them), as an orderly stop waits for neither.
  std::fflush(nullptr);
  std::_Exit(status);
}
