#pragma once
// The statement calls that a connection and the pool both offer, written once: a class derives
// from Statements<itself> and defines
//   Core::Task<Result> query_params(std::string sql, std::vector<Param> params);
// the one call that runs a statement.
#include "server/base/core/task.hpp"
#include "server/base/pg/param.hpp"
#include "server/base/pg/result.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Pavona::Pg {

template <class Runner>
class Statements {
 public:
  // Runs a statement with `args` as its values ($1, $2, ...); its rows.
  template <class... Args>
  Core::Task<Result> query(std::string_view sql, Args&&... args) {
    return runner().query_params(std::string(sql), make_params(std::forward<Args>(args)...));
  }
  // Runs a command; the number of rows it inserted, updated or deleted.
  template <class... Args>
  Core::Task<std::uint64_t> exec(std::string_view sql, Args&&... args) {
    return exec_params(std::string(sql), make_params(std::forward<Args>(args)...));
  }
  Core::Task<std::uint64_t> exec_params(std::string sql, std::vector<Param> params) {
    Result result = co_await runner().query_params(std::move(sql), std::move(params));
    co_return result.affected();
  }

 private:
  Statements() = default;
  friend Runner;

  Runner& runner() { return static_cast<Runner&>(*this); }
};

}  // namespace Pavona::Pg
