/*
 * Writes a node tree as YAML text by feeding libyaml's emitter one event after another. emit()
 * makes an Emitter for a single run, which opens the stream and the document, walks the tree depth
 * first, closes both and flushes. libyaml hands its output to a callback that collects it in a
 * string, which run() returns at the end. A refused event or a failed write ends the run with a
 * ParseError. text_scalar() is separate: it builds a node whose text will read back as a string.
 */
#include "server/base/yaml/emitter.hpp"

#include "server/base/yaml/core_schema.hpp"
#include "server/base/yaml/parse_error.hpp"

#include <yaml.h>

#include <utility>

namespace Pavona::Yaml {
namespace {

// To libyaml null means that there is no anchor or tag, whereas a pointer to empty text would name
// one without characters.
const yaml_char_t* chars(const std::string& text) {
  return text.empty() ? nullptr : reinterpret_cast<const yaml_char_t*>(text.c_str());
}

yaml_scalar_style_t libyaml_style(ScalarStyle style) {
  switch (style) {
    case ScalarStyle::Plain: return YAML_PLAIN_SCALAR_STYLE;
    case ScalarStyle::SingleQuoted: return YAML_SINGLE_QUOTED_SCALAR_STYLE;
    case ScalarStyle::DoubleQuoted: return YAML_DOUBLE_QUOTED_SCALAR_STYLE;
    case ScalarStyle::Literal: return YAML_LITERAL_SCALAR_STYLE;
    case ScalarStyle::Folded: return YAML_FOLDED_SCALAR_STYLE;
    case ScalarStyle::Any: break;
  }
  return YAML_ANY_SCALAR_STYLE;
}

// Good for one run: run() ends the stream and moves the collected text out.
class Emitter {
 public:
  Emitter() {
    yaml_emitter_initialize(&emitter_);
    yaml_emitter_set_output(&emitter_, &Emitter::append, &out_);
    yaml_emitter_set_unicode(&emitter_, 1);
    yaml_emitter_set_indent(&emitter_, 2);
    yaml_emitter_set_width(&emitter_, 80);
  }
  ~Emitter() { yaml_emitter_delete(&emitter_); }
  // libyaml holds the address of out_ from the constructor on, so a copied emitter would write
  // into the other object's string, and both destructors would free the same buffers.
  Emitter(const Emitter&) = delete;
  Emitter& operator=(const Emitter&) = delete;

  std::string run(const Node& root) {
    yaml_event_t event;
    yaml_stream_start_event_initialize(&event, YAML_UTF8_ENCODING);
    send(event);
    // The last argument, 0, makes the document start explicit, so the text begins with "---". The
    // 1 at the document's end leaves its marker implicit.
    yaml_document_start_event_initialize(&event, nullptr, nullptr, nullptr, 0);
    send(event);
    node(root);
    yaml_document_end_event_initialize(&event, 1);
    send(event);
    yaml_stream_end_event_initialize(&event);
    send(event);
    // libyaml buffers its output, so out_ may lack the tail until this flush has run; it must come
    // before the move.
    if (!yaml_emitter_flush(&emitter_)) fail();
    return std::move(out_);
  }

 private:
  static int append(void* data, unsigned char* buffer, size_t size) {
    static_cast<std::string*>(data)->append(reinterpret_cast<const char*>(buffer), size);
    // 1 reports success; libyaml takes 0 as a write error.
    return 1;
  }

  void node(const Node& n) {
    yaml_event_t event;
    // Without a tag the flag tells libyaml that none need be written; with a tag, 0 has it written
    // out. A scalar takes the flag twice, for its plain and its quoted form.
    const int implicit = n.tag().empty() ? 1 : 0;
    switch (n.kind()) {
      case Kind::Scalar:
        // The value is passed by data() and size, not through chars(): libyaml demands a non-null
        // pointer even for empty text, and the size keeps any zero bytes inside it.
        made(yaml_scalar_event_initialize(
            &event, chars(n.anchor()), chars(n.tag()), reinterpret_cast<const yaml_char_t*>(n.value().data()),
            static_cast<int>(n.value().size()), implicit, implicit, libyaml_style(n.scalar_style())));
        send(event);
        return;
      case Kind::Alias:
        // An alias is written by name and its target is not visited, so the recursion follows the
        // tree alone.
        made(yaml_alias_event_initialize(&event, chars(n.anchor())));
        send(event);
        return;
      case Kind::Sequence:
        made(yaml_sequence_start_event_initialize(&event, chars(n.anchor()), chars(n.tag()), implicit,
                                                  sequence_style(n)));
        send(event);
        for (const Node& item : n.items()) node(item);
        yaml_sequence_end_event_initialize(&event);
        send(event);
        return;
      case Kind::Mapping:
        made(
            yaml_mapping_start_event_initialize(&event, chars(n.anchor()), chars(n.tag()), implicit, mapping_style(n)));
        send(event);
        // libyaml tells keys from values only by their order, so each key must be sent directly
        // before its value.
        for (std::size_t i = 0; i < n.pair_count(); ++i) {
          node(n.key(i));
          node(n.value(i));
        }
        yaml_mapping_end_event_initialize(&event);
        send(event);
        return;
    }
  }

  static yaml_sequence_style_t sequence_style(const Node& n) {
    switch (n.collection_style()) {
      case CollectionStyle::Block: return YAML_BLOCK_SEQUENCE_STYLE;
      case CollectionStyle::Flow: return YAML_FLOW_SEQUENCE_STYLE;
      case CollectionStyle::Any: break;
    }
    return YAML_ANY_SEQUENCE_STYLE;
  }

  static yaml_mapping_style_t mapping_style(const Node& n) {
    switch (n.collection_style()) {
      case CollectionStyle::Block: return YAML_BLOCK_MAPPING_STYLE;
      case CollectionStyle::Flow: return YAML_FLOW_MAPPING_STYLE;
      case CollectionStyle::Any: break;
    }
    return YAML_ANY_MAPPING_STYLE;
  }

  // The event initialisers refuse text that is not valid UTF-8 and leave the event unset.
  static void made(int ok) {
    if (!ok) throw ParseError("YAML text must be valid UTF-8");
  }

  // yaml_emitter_emit takes the event over, also when it fails.
  void send(yaml_event_t& event) {
    if (!yaml_emitter_emit(&emitter_, &event)) fail();
  }

  [[noreturn]] void fail() { throw ParseError(emitter_.problem ? emitter_.problem : "YAML emitter failed"); }

  yaml_emitter_t emitter_{};
  std::string out_;
};

}  // namespace

std::string emit(const Node& root) {
  Emitter emitter;
  return emitter.run(root);
}

Node text_scalar(std::string text) {
  // Must be computed before the text is moved from below. "true", "12" and "" would read back as
  // other kinds and get double quotes; for "hello" the style is left to libyaml.
  const bool reads_otherwise = classify_plain(text) != ScalarKind::String;
  return Node::scalar(std::move(text), reads_otherwise ? ScalarStyle::DoubleQuoted : ScalarStyle::Any);
}

}  // namespace Pavona::Yaml
