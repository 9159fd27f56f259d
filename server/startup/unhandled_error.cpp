/*
 * Turns an exception into one line on standard error. The text comes from rethrowing the exception
 * to learn its message and type, so the pointer must not be null.
 */
#include "server/startup/unhandled_error.hpp"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace Pavona::Startup {

namespace {

std::string type_name(const std::type_info& type) {
  int status = 0;
  // The demangler allocates with malloc, hence std::free; if it fails, the raw name is used.
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

}  // namespace

std::string unhandled_error_text(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    // typeid on the reference gives the thrown type, not std::exception.
    return "Unhandled exception: " + std::string(e.what()) + " (" + type_name(typeid(e)) + ")";
  } catch (...) {
    const std::type_info* type = abi::__cxa_current_exception_type();
    return "Unhandled exception: (" + (type ? type_name(*type) : std::string("unknown")) + ")";
  }
}

void report_unhandled(std::exception_ptr error) {
  const std::string text = unhandled_error_text(error) + "\n";
  // Flushed first so that earlier log lines come out before the error.
  std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace Pavona::Startup
