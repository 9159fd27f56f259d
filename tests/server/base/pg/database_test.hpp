#pragma once
// Base of the tests that talk to PostgreSQL: each test gets a fresh database of its own.
#include "server/base/pg/database_url.hpp"
#include "tests/support/pg/test_database.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace PgTests {

class DatabaseTest : public ::testing::Test {
 protected:
  Pavona::Pg::ConnectionSettings settings(std::string_view query = {}) const {
    return Pavona::Pg::DatabaseUrl::parse(database_.url(query)).connection;
  }

  TestSupport::TestDatabase database_;
};

}  // namespace PgTests
