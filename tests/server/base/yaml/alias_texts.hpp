#pragma once
// YAML texts whose aliases reach far: chains and fans of anchored nodes, for the tests of the
// parser's bounds and of the programs that read YAML.
#include <string>

namespace YamlTests {

// "[<item>, <item>, ...]" with `count` items.
inline std::string flow_list(const std::string& item, int count) {
  std::string text = "[" + item;
  for (int i = 1; i < count; ++i) text += ", " + item;
  return text + "]";
}

// The line "<name>0: &<name>0 <first>", then for I from 1 to `levels` the line
// "<name>I: &<name>I <open>*<name>I-1, ...<close>" with `width` aliases of the line before.
inline std::string alias_lines(const std::string& name, int levels, int width, const std::string& first,
                               const std::string& open, const std::string& close) {
  std::string text = name + "0: &" + name + "0 " + first + "\n";
  for (int i = 1; i <= levels; ++i) {
    const std::string self = name + std::to_string(i);
    const std::string alias = "*" + name + std::to_string(i - 1);
    std::string aliases = alias;
    for (int k = 1; k < width; ++k) aliases += ", " + alias;
    text += self + ": &" + self + " " + open + aliases + close + "\n";
  }
  return text;
}

}  // namespace YamlTests
