#pragma once
// A database pool on `url` with the server's migrations run, for tests that need the tables.
#include <memory>
#include <string>

namespace Pavona::Pg {
class Pool;
}

namespace TestSupport {

// Opens the pool and migrates the database quietly; runs the loop until both are done, so
// call it outside the loop. Throws what opening and migrating throw.
std::unique_ptr<Pavona::Pg::Pool> migrated_pool(const std::string& url);

}  // namespace TestSupport
