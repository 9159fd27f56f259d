/*
 * Turns YAML text into a node tree by pulling libyaml events one at a time. An opening event
 * pushes a frame onto a stack and a closing event pops it; each finished node goes into the frame
 * beneath or, with the stack empty, becomes the root. The stream is read to its end, so a syntax
 * error in a later document still fails the parse, although the first document alone is returned.
 */
#include "server/base/yaml/document.hpp"
#include "server/base/yaml/parse_error.hpp"

#include <yaml.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Pavona::Yaml {
namespace {

Mark mark_of(const yaml_mark_t& m) { return Mark{m.line + 1, m.column + 1, m.index}; }

std::string text_of(const yaml_char_t* chars) {
  return chars ? std::string(reinterpret_cast<const char*>(chars)) : std::string();
}

ScalarStyle scalar_style_of(yaml_scalar_style_t style) {
  switch (style) {
    case YAML_PLAIN_SCALAR_STYLE: return ScalarStyle::Plain;
    case YAML_SINGLE_QUOTED_SCALAR_STYLE: return ScalarStyle::SingleQuoted;
    case YAML_DOUBLE_QUOTED_SCALAR_STYLE: return ScalarStyle::DoubleQuoted;
    case YAML_LITERAL_SCALAR_STYLE: return ScalarStyle::Literal;
    case YAML_FOLDED_SCALAR_STYLE: return ScalarStyle::Folded;
    default: return ScalarStyle::Any;
  }
}

CollectionStyle collection_style_of(bool flow) { return flow ? CollectionStyle::Flow : CollectionStyle::Block; }

class Parser {
 public:
  explicit Parser(std::string_view text) {
    yaml_parser_initialize(&parser_);
    // libyaml keeps a pointer to the text, not a copy, so the text must outlive run().
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  }
  ~Parser() { yaml_parser_delete(&parser_); }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  Document run() {
    std::optional<Node> first;
    std::size_t documents = 0;
    for (;;) {
      Event event(parser_);
      switch (event.get().type) {
        case YAML_STREAM_END_EVENT: return first ? Document(std::move(*first)) : Document();
        case YAML_DOCUMENT_START_EVENT: root_.reset(); break;
        case YAML_DOCUMENT_END_EVENT:
          // Moving out leaves root_ engaged with an emptied node; the reset at the next document
          // start clears it.
          if (documents++ == 0) first = std::move(root_);
          break;
        case YAML_SCALAR_EVENT: scalar(event.get()); break;
        case YAML_SEQUENCE_START_EVENT:
          open(event.get(),
               Node::sequence(collection_style_of(event.get().data.sequence_start.style == YAML_FLOW_SEQUENCE_STYLE)),
               event.get().data.sequence_start.anchor, event.get().data.sequence_start.tag);
          break;
        case YAML_MAPPING_START_EVENT:
          open(event.get(),
               Node::mapping(collection_style_of(event.get().data.mapping_start.style == YAML_FLOW_MAPPING_STYLE)),
               event.get().data.mapping_start.anchor, event.get().data.mapping_start.tag);
          break;
        case YAML_SEQUENCE_END_EVENT:
        case YAML_MAPPING_END_EVENT: close(event.get()); break;
        case YAML_ALIAS_EVENT: {
          Node node = Node::alias(text_of(event.get().data.alias.anchor));
          node.set_marks(mark_of(event.get().start_mark), mark_of(event.get().end_mark));
          attach(std::move(node));
          break;
        }
        default: break;
      }
    }
  }

 private:
  // One parser event, released when it goes out of scope.
  class Event {
   public:
    explicit Event(yaml_parser_t& parser) {
      if (!yaml_parser_parse(&parser, &event_)) {
        std::string problem = parser.problem ? parser.problem : "YAML syntax error";
        // The context goes in front, as in "while parsing a block mapping, did not find expected
        // key".
        if (parser.context) problem = std::string(parser.context) + ", " + problem;
        throw ParseError(problem, mark_of(parser.problem_mark));
      }
    }
    ~Event() { yaml_event_delete(&event_); }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    const yaml_event_t& get() const { return event_; }

   private:
    yaml_event_t event_{};
  };

  // A collection still open. The key is a mapping key waiting for its value and stays empty for a
  // sequence.
  struct Frame {
    Node node;
    std::optional<Node> key;
  };

  void scalar(const yaml_event_t& event) {
    const auto& data = event.data.scalar;
    // Built from pointer and length, so a NUL character inside the scalar does not cut it short.
    Node node =
        Node::scalar(std::string(reinterpret_cast<const char*>(data.value), data.length), scalar_style_of(data.style));
    node.set_tag(text_of(data.tag)).set_anchor(text_of(data.anchor));
    node.set_marks(mark_of(event.start_mark), mark_of(event.end_mark));
    attach(std::move(node));
  }

  void open(const yaml_event_t& event, Node node, const yaml_char_t* anchor, const yaml_char_t* tag) {
    // Checked before the push, so at most kMaxDepth collections are open at once. This also bounds
    // the recursion when nested nodes are destroyed.
    if (stack_.size() >= kMaxDepth)
      throw ParseError("Nesting deeper than " + std::to_string(kMaxDepth) + " levels", mark_of(event.start_mark));
    node.set_tag(text_of(tag)).set_anchor(text_of(anchor));
    // For a collection this end mark is provisional: close() replaces it with the end of the
    // closing event.
    node.set_marks(mark_of(event.start_mark), mark_of(event.end_mark));
    stack_.push_back(Frame{std::move(node), std::nullopt});
  }

  void close(const yaml_event_t& event) {
    // The node must leave the stack before attach(), which takes the top frame as the parent.
    Node node = std::move(stack_.back().node);
    stack_.pop_back();
    node.set_marks(node.start(), mark_of(event.end_mark));
    attach(std::move(node));
  }

  // In a mapping, nodes alternate between key and value: for {a: 1, b: 2}, "a" is parked in the
  // frame, "1" completes the pair, and "b" is parked again.
  void attach(Node node) {
    if (stack_.empty()) {
      root_ = std::move(node);
      return;
    }
    Frame& top = stack_.back();
    if (top.node.is_sequence()) {
      top.node.push_back(std::move(node));
    } else if (!top.key) {
      top.key = std::move(node);
    } else {
      top.node.add(std::move(*top.key), std::move(node));
      // A moved-from optional still holds a value, so without the reset the next key would be
      // taken for a value.
      top.key.reset();
    }
  }

  yaml_parser_t parser_{};
  std::vector<Frame> stack_;
  std::optional<Node> root_;
};

}  // namespace

Document parse(std::string_view text) {
  if (text.size() > kMaxTextSize) throw ParseError("YAML text longer than " + std::to_string(kMaxTextSize) + " bytes");
  Parser parser(text);
  return parser.run();
}

}  // namespace Pavona::Yaml
