#include "server/base/tables/vtt_escapes.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct EscapeCase {
  std::string cue;
  std::string want;
};

// Test names stay ASCII: bytes outside it are written as \xNN.
std::string printable(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else {
      const char* hex = "0123456789ABCDEF";
      out += {'\\', 'x', hex[c >> 4], hex[c & 0xF]};
    }
  }
  return out;
}

std::ostream& operator<<(std::ostream& out, const EscapeCase& c) {
  return out << printable(c.cue) << " -> " << printable(c.want);
}

class VttEscaping : public testing::TestWithParam<EscapeCase> {};

TEST_P(VttEscaping, ReplacesEachCharacterOnce) {
  EXPECT_EQ(Pavona::Tables::escape_vtt(GetParam().cue), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(Cues, VttEscaping,
                         testing::Values(EscapeCase{"", ""}, EscapeCase{"plain text", "plain text"},
                                         EscapeCase{"Tom\u00A0&\u00A0Jerry", "Tom&nbsp;&amp;&nbsp;Jerry"},
                                         EscapeCase{"<b>bold</b>", "&lt;b&gt;bold&lt;/b&gt;"},
                                         EscapeCase{"&lt;", "&amp;lt;"},
                                         EscapeCase{"\u200Eleft\u200Fright", "&lrm;left&rlm;right"},
                                         EscapeCase{"\"quoted\" and 'single'", "\"quoted\" and 'single'"},
                                         EscapeCase{"caf\u00E9 \u00A1hola!", "caf\u00E9 \u00A1hola!"},
                                         EscapeCase{"\u2010 hyphen", "\u2010 hyphen"},
                                         EscapeCase{"bad \xC2 byte & \xA0", "bad \xC2 byte &amp; \xA0"}));

}  // namespace
