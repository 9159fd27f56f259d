/*
 * Parses the three configured ports, finds out through /proc whether a listening socket belongs to
 * a given process tree, and holds the web server's port from which its address is built. The
 * ownership check joins two lists: the inodes of the sockets listening on the port, and the
 * descriptor links of the process and its descendants. /proc is read afresh for each check, so an
 * answer holds only for that moment. The port is the one piece of shared state, and is atomic so
 * that threads may read and set it at once.
 */
#include "app/supervisor/service_ports.hpp"

#include <atomic>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <vector>

namespace Nimbrel {

namespace {

namespace fs = std::filesystem;

std::atomic<int> pavonaPort{ServicePorts{}.pavona};

// The entries of a folder of /proc, read while its processes come and go.
std::vector<fs::path> entriesOf(const fs::path& folder) {
  std::vector<fs::path> entries;
  std::error_code ec;
  // The error_code overloads keep a folder that vanishes or denies access from throwing: the loop
  // ends and what was gathered so far is returned.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
  return entries;
}

// The listening TCP sockets of `port` (IPv4 and IPv6), as their descriptors' links read:
// "socket:[INODE]".
std::set<std::string> listeningSockets(int port) {
  std::set<std::string> sockets;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
        continue;
      // "0100007F:9669": the address and the port in hexadecimal; state 0A is LISTEN.
      const std::size_t colon = local.rfind(':');
      // In the example the digits after the colon give 0x9669 = 38505. The address itself is not
      // compared, so a listener on any interface counts.
      if (state != "0A" || colon == std::string::npos) continue;
      int value = 0;
      const char* end = local.data() + local.size();
      const auto [at, ec] = std::from_chars(local.data() + colon + 1, end, value, 16);
      if (ec == std::errc() && at == end && value == port) sockets.insert("socket:[" + inode + "]");
    }
  }
  return sockets;
}

// `pid` and every process below it.
std::vector<pid_t> processTree(pid_t pid) {
  std::multimap<pid_t, pid_t> children;
  for (const fs::path& entry : entriesOf("/proc")) {
    const std::string name = entry.filename().string();
    pid_t child = 0;
    // Names that are not wholly digits, such as "self", are no processes.
    if (std::from_chars(name.data(), name.data() + name.size(), child).ptr != name.data() + name.size()) continue;
    std::ifstream stat(entry / "stat");
    std::string text;
    std::getline(stat, text);
    // "PID (NAME) STATE PPID ...": the name may itself hold spaces and parentheses.
    const std::size_t close = text.rfind(')');
    // A process that ended since the listing leaves the text empty and is passed over here.
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 1));
    char state = 0;
    pid_t parent = 0;
    if (rest >> state >> parent) children.emplace(parent, child);
  }
  std::vector<pid_t> tree{pid};
  // Goes by index because push_back may move the elements. Appended children are visited in turn:
  // 10 with child 11, whose child is 12, grows to {10, 11, 12}.
  for (std::size_t i = 0; i < tree.size(); ++i)
    for (auto [child, end] = children.equal_range(tree[i]); child != end; ++child) tree.push_back(child->second);
  return tree;
}

}  // namespace

std::optional<ServicePorts> parseServicePorts(std::string_view text) {
  int values[3] = {};
  for (int i = 0; i < 3; ++i) {
    const std::size_t comma = text.find(',');
    const std::string_view part = text.substr(0, comma);
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), values[i]);
    if (ec != std::errc() || end != part.data() + part.size() || values[i] < 1 || values[i] > 65535)
      return std::nullopt;
    // The comma must be missing at the third number and nowhere else: "1,2" fails at the second,
    // "1,2,3,4" at the third.
    if ((comma == std::string_view::npos) != (i == 2)) return std::nullopt;
    text.remove_prefix(comma == std::string_view::npos ? text.size() : comma + 1);
  }
  return ServicePorts{values[0], values[1], values[2]};
}

bool listensOnLocalPort(pid_t pid, int port) {
  const std::set<std::string> sockets = listeningSockets(port);
  if (sockets.empty()) return false;
  for (const pid_t process : processTree(pid)) {
    for (const fs::path& descriptor : entriesOf("/proc/" + std::to_string(process) + "/fd")) {
      std::error_code ec;
      const fs::path target = fs::read_symlink(descriptor, ec);
      if (!ec && sockets.contains(target.string())) return true;
    }
  }
  return false;
}

std::string pavonaAddress() { return "http://127.0.0.1:" + std::to_string(pavonaPort.load()); }

void setPavonaPort(int port) { pavonaPort.store(port); }

}  // namespace Nimbrel
