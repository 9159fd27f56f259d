/*
 * Checks that trees built by hand come out of emit as the expected YAML. One test compares the
 * exact text; others parse the output again and look at the nodes, so they depend on the parser
 * and on classify as well. The last one covers text that emit must refuse.
 */
#include "server/base/yaml/emitter.hpp"

#include "server/base/yaml/core_schema.hpp"
#include "server/base/yaml/document.hpp"
#include "server/base/yaml/parse_error.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using Pavona::Yaml::CollectionStyle;
using Pavona::Yaml::Node;
using Pavona::Yaml::ScalarStyle;

class TextScalars : public testing::TestWithParam<std::string> {};

TEST_P(TextScalars, ReadBackAsTheSameText) {
  Node root = Node::mapping(CollectionStyle::Block);
  root.add(Node::scalar("k"), Pavona::Yaml::text_scalar(GetParam()));
  const std::string text = Pavona::Yaml::emit(root);
  const auto doc = Pavona::Yaml::parse(text);
  const Node& value = doc.root()->value(0);
  EXPECT_EQ(value.value(), GetParam()) << text;
  // Equal text is not enough: 123 written without quotes would read back as the same characters
  // but as an Int.
  EXPECT_EQ(Pavona::Yaml::classify(value), Pavona::Yaml::ScalarKind::String) << text;
}

// Words such as null, on or 0x1F would change their kind if written plain, while texts such as
// #hash or *star would be taken for YAML syntax.
INSTANTIATE_TEST_SUITE_P(Texts, TextScalars,
                         testing::Values("", "~", "null", "NULL", "true", "on", "No", "123", "-1_000", "0x1F", "1.5",
                                         ".inf", "2001-12-14", "plain words", "with: colon", "- dash", "#hash",
                                         "two\nlines", "\xC3\xBCn\xC3\xAF", " padded ", "'quote", "\"double\"", "[x]",
                                         "a=1; b=2", "*star", "<<"));

TEST(Emitter, WritesOneDocumentWithAStartMarkerAndNoEndMarker) {
  Node root = Node::mapping(CollectionStyle::Block);
  root.add(Node::scalar("name"), Pavona::Yaml::text_scalar("\xC3\xA9t\xC3\xA9"));
  root.add(Node::scalar("empty"), Node::sequence(CollectionStyle::Flow));
  Node list = Node::sequence(CollectionStyle::Block);
  list.push_back(Node::scalar("a"));
  list.push_back(Pavona::Yaml::text_scalar(""));
  root.add(Node::scalar("list"), std::move(list));
  Node nested = Node::mapping(CollectionStyle::Block);
  // An empty plain scalar leaves nothing after the colon, whereas the empty text_scalar in the
  // list above is written as a pair of quotes.
  nested.add(Node::scalar("x"), Node::scalar("", ScalarStyle::Plain));
  root.add(Node::scalar("nested"), std::move(nested));
  EXPECT_EQ(Pavona::Yaml::emit(root),
            "---\n"
            "name: \xC3\xA9t\xC3\xA9\n"
            "empty: []\n"
            "list:\n"
            "- a\n"
            "- \"\"\n"
            "nested:\n"
            "  x:\n");
}

TEST(Emitter, WritesTagsAnchorsAndAliases) {
  Node root = Node::sequence(CollectionStyle::Block);
  Node anchored = Node::scalar("5");
  anchored.set_anchor("n").set_tag(std::string(Pavona::Yaml::kStrTag));
  root.push_back(std::move(anchored));
  root.push_back(Node::alias("n"));
  const auto doc = Pavona::Yaml::parse(Pavona::Yaml::emit(root));
  const auto& items = doc.root()->items();
  EXPECT_EQ(items[0].tag(), Pavona::Yaml::kStrTag);
  // Compares addresses, so the alias must lead to the very node in the list and not to an equal
  // copy.
  EXPECT_EQ(items[1].target(), &items[0]);
}

TEST(Emitter, RefusesTextThatIsNotUtf8) {
  Node root = Node::mapping();
  // The bytes FF and FE occur in no valid UTF-8 sequence.
  root.add(Node::scalar("k"), Node::scalar("\xFF\xFE"));
  EXPECT_THROW(Pavona::Yaml::emit(root), Pavona::Yaml::ParseError);
}

}  // namespace
