/*
 * Sends each info line to the installed function or, while that is empty, to standard output with
 * a flush.
 */
#include "server/database/info_log.hpp"

#include <iostream>
#include <utility>

namespace Pavona::Database {

namespace {

InfoLog& destination() {
  static InfoLog log;
  return log;
}

}  // namespace

void set_info_log(InfoLog log) { destination() = std::move(log); }

void log_info(std::string_view line) {
  if (const InfoLog& log = destination()) {
    log(line);
    return;
  }
  std::cout << line << std::endl;
}

}  // namespace Pavona::Database
