#pragma once
// NewPipe databases made by the tests with SQLite itself: the two tables the import reads,
// beside others of the application's own shape, from statements the test gives.
#include <string>
#include <vector>

namespace TransferTest {

// Runs `statements` in a new SQLite database and returns the file's bytes.
std::string sqlite_file(const std::string& statements);

// A database with `streams` and `subscriptions` holding these URLs, and a `search_history`
// table the import ignores.
std::string newpipe_database(const std::vector<std::string>& stream_urls,
                             const std::vector<std::string>& subscription_urls);

}  // namespace TransferTest
