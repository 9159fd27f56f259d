#pragma once
// Writes a node tree as YAML text of one document: an explicit "---" start, no end marker,
// characters outside ASCII written as they are, indentation 2 and line width 80. Each node's
// style is honoured where YAML allows it (Any lets the emitter choose); tags and anchors are
// written as the nodes carry them and aliases as "*anchor".
#include "server/base/yaml/node.hpp"

#include <string>

namespace Pavona::Yaml {

// Throws ParseError with the emitter's problem when the tree cannot be written (an alias
// to an anchor not yet written, for example).
std::string emit(const Node& root);

// A text scalar that reads back as the same text: double-quoted when the core schema would
// read it plain as something else (null, Bool, number, timestamp), else in a style the
// emitter chooses.
Node text_scalar(std::string text);

}  // namespace Pavona::Yaml
