#pragma once
// The anchors of one document as a reader meets them: each anchored node that is read
// records the value it gave, keyed by anchor and by the type it was read as, and a later
// alias read as the same type yields that value. An alias whose anchor was never read as
// that type has nothing to yield.
#include "server/base/yaml/node.hpp"

#include <any>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace Pavona::Yaml {

class ParseContext {
 public:
  // The value recorded for the alias's anchor as `type`, or null.
  template <class T>
  const T* recalled(const Node& alias, std::string_view type) const {
    auto found = anchors_.find(Key(alias.anchor(), type));
    if (found == anchors_.end()) return nullptr;
    return std::any_cast<T>(&found->second);
  }

  // Records `value` for the node's anchor as `type`; nothing when the node has no anchor.
  template <class T>
  void record(const Node& node, std::string_view type, const T& value) {
    if (node.anchor().empty() || node.is_alias()) return;
    anchors_[Key(node.anchor(), type)] = value;
  }

 private:
  using Key = std::pair<std::string, std::string>;
  std::map<Key, std::any> anchors_;
};

}  // namespace Pavona::Yaml
