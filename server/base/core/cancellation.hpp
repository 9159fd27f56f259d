#pragma once
// Whether an error is a coroutine's cancellation (operation_aborted), which ends the work of
// one request and is no outcome of the work itself.
#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include <exception>

namespace Pavona::Core {

inline bool is_cancellation(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const boost::system::system_error& e) {
    return e.code() == boost::asio::error::operation_aborted;
  } catch (...) {
    return false;
  }
}

}  // namespace Pavona::Core
