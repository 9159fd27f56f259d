/*
 * Turns an exception and the exceptions nested in it into text. exception_report hands an empty
 * string to append_report, which adds one entry and calls itself for the nested cause, taking the
 * shown name of each from exception_class_name. A cause is held only as an exception_ptr, so it
 * has to be rethrown and caught before its message and type can be read.
 */
#include "server/base/errors/exception_report.hpp"

#include "lib/json/utf8.hpp"
#include "server/base/errors/exceptions.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <string_view>
#include <typeinfo>

namespace Pavona {

namespace {

// Bounds the chain of causes that a report follows.
constexpr int kMaxCauses = 16;

void append_report(std::string& out, const std::exception& error, int depth) {
  out.append(Json::valid_utf8(error.what())).append(" (").append(exception_class_name(error)).append(")\n");
  // The entry for this depth is already written, so depths 0 to 16 give at most 17 entries; deeper
  // causes are left out without a mark.
  if (depth >= kMaxCauses) return;
  const auto* nested = dynamic_cast<const std::nested_exception*>(&error);
  // The pointer is null when the nested_exception was made while no exception was being handled,
  // and rethrow_exception must not be given a null pointer.
  if (!nested || !nested->nested_ptr()) return;
  try {
    std::rethrow_exception(nested->nested_ptr());
  } catch (const std::exception& cause) {
    out.append("Caused by: ");
    append_report(out, cause, depth + 1);
  } catch (...) {
    out.append("Caused by: unknown exception\n");
  }
}

}  // namespace

std::string exception_report(const std::exception& error) {
  std::string out;
  append_report(out, error, 0);
  return out;
}

std::string exception_class_name(const std::exception& error) {
  // An error wrapped by std::throw_with_nested still derives from its own class, so this cast
  // finds it before any demangling.
  if (const auto* own = dynamic_cast<const ServerException*>(&error)) return std::string(own->type_name());
  const char* mangled = typeid(error).name();
  int status = 0;
  // The demangler returns a malloc buffer, hence std::free as the deleter, or null on failure,
  // when the mangled name is used.
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  std::string name = status == 0 && demangled ? std::string(demangled.get()) : std::string(mangled);
  // std::throw_with_nested wraps the thrown type; the name shown is the thrown one.
  constexpr std::string_view kWrapper = "std::_Nested_exception<";
  // "std::_Nested_exception<std::runtime_error>" has 42 characters: dropping the 23 of the prefix
  // and the closing bracket leaves the 18 of "std::runtime_error".
  if (name.starts_with(kWrapper) && name.ends_with('>'))
    name = name.substr(kWrapper.size(), name.size() - kWrapper.size() - 1);
  return name;
}

}  // namespace Pavona
