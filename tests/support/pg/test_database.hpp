#pragma once
// Databases for tests that need PostgreSQL (label "db"). A ctest run shares one cluster,
// started by the fixture "pg_cluster" (nimbrel_test(... FIXTURES pg_cluster)); a test run by
// hand, without that fixture's state file, starts a cluster for its own process and stops it
// when the process ends. Each test takes a database of its own, so tests run in parallel
// never see each other's tables.
#include "tests/support/pg/cluster.hpp"

#include <string>
#include <string_view>

namespace TestSupport {

// The cluster this test process uses (started on first use).
const PgCluster& pg_cluster();

// A new empty database on that cluster, dropped (with its open sessions) when this dies.
class TestDatabase {
 public:
  TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;
  ~TestDatabase();

  const std::string& name() const { return name_; }
  // Its URL; `query`, when given, is appended after a "?".
  std::string url(std::string_view query = {}) const;

 private:
  std::string name_;
};

}  // namespace TestSupport
