/*
 * Builds the placeholder for an unreadable entry: the constructor stores the exception and draws
 * an id, and the two accessors rethrow the stored exception to learn its message and type.
 */
#include "server/platform/extractors/problematic_timeline_item.hpp"

#include <cxxabi.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <typeinfo>

namespace Pavona {
namespace {

std::string random_id() {
  std::random_device source;
  std::uint64_t bits = (std::uint64_t{source()} << 32) | source();
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string id(16, '0');
  // Fills from the last digit backwards, four bits at a time, so leading zeros stay: 0x1f ends in
  // "1f" after fourteen zeros.
  for (int i = 15; i >= 0; --i) {
    id[static_cast<std::size_t>(i)] = kDigits[bits & 0xF];
    bits >>= 4;
  }
  return id;
}

std::string demangled(const char* name) {
  int status = 0;
  // The demangler allocates its result with malloc, hence std::free as the deleter.
  std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
  return status == 0 && readable ? std::string(readable.get()) : std::string(name);
}

}  // namespace

ProblematicTimelineItem::ProblematicTimelineItem(std::exception_ptr error)
    : parse_exception(std::move(error)), id(random_id()) {}

std::string ProblematicTimelineItem::message() const {
  try {
    // Rethrowing a null exception_ptr is undefined, so it is tested first.
    if (parse_exception) std::rethrow_exception(parse_exception);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
  }
  return {};
}

std::string ProblematicTimelineItem::error_kind() const {
  try {
    if (parse_exception) std::rethrow_exception(parse_exception);
  } catch (const std::exception& e) {
    return demangled(typeid(e).name());
  } catch (...) {
  }
  return "unknown";
}

}  // namespace Pavona
