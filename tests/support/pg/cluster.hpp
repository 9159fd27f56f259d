#pragma once
// A throw-away PostgreSQL cluster for tests: initdb and postgres in a fresh temporary folder,
// listening on a free loopback port, with durability switched off for speed. PostgreSQL
// refuses to run as root, so a root process runs its programs as the user "postgres".
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace TestSupport {

class ChildProcess;

class PgCluster {
 public:
  enum class Lifetime {
    // The server is a child of this process and goes with it, however the process ends.
    this_process,
    // The server runs on its own (pg_ctl) until stop(): the cluster that the tests of one run
    // share, which outlives the program that started it.
    until_stopped,
  };

  // Creates and starts a new cluster; throws std::runtime_error with the programs' logs.
  static PgCluster start(Lifetime lifetime = Lifetime::this_process);
  // The cluster a state file written by save() describes, if the file exists (one that runs
  // until stopped). The file holds the cluster's URL, port and folder, one a line.
  static std::optional<PgCluster> load(const std::string& state_file);
  void save(const std::string& state_file) const;

  // Stops the server and removes the folder (quietly: it may be gone already).
  void stop() const;
  // Stops the server without waiting for its clients (their sessions are cut, as when an
  // administrator stops it) and keeps its data; start_again() brings it back on the same port
  // with the same databases, with the same lifetime. Both throw std::runtime_error with the
  // programs' logs when the server does not stop or start.
  void halt() const;
  void start_again() const;
  bool answers() const;

  int port() const { return port_; }
  const std::string& folder() const { return folder_; }
  // The URL of one of its databases, as the superuser "postgres" (trusted on loopback).
  std::string url(std::string_view database = "postgres") const;

 private:
  // The server that is a child of this process, shared by the copies of one cluster.
  struct OwnServer;

  PgCluster(int port, std::string folder, std::shared_ptr<OwnServer> own = nullptr);
  int port_;
  std::string folder_;
  std::shared_ptr<OwnServer> own_;  // nothing: a server that runs until stopped
};

// A cluster of one test's own (one it may halt and start again): started when made, stopped
// and removed when it dies.
struct ClusterOfItsOwn {
  ClusterOfItsOwn() : cluster(PgCluster::start()) {}
  ~ClusterOfItsOwn() { cluster.stop(); }
  ClusterOfItsOwn(const ClusterOfItsOwn&) = delete;
  ClusterOfItsOwn& operator=(const ClusterOfItsOwn&) = delete;

  PgCluster cluster;
};

}  // namespace TestSupport
