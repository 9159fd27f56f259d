/*
 * Reads a video's list of caption tracks and rewrites two layouts of timed-text XML as WebVTT.
 * Both converters take the same path: refuse an oversized text, parse the XML, gather the cue
 * nodes in document order, read their times and hand each cue to a WebVTT::Builder. All times pass
 * through scaled_span as whole nanoseconds, so a malformed number fails in the same way in both.
 * Failures leave as exceptions, so a caller never gets a half-converted text.
 */
#include "server/content/videos/captions.hpp"

#include "lib/json/lookup.hpp"
#include "lib/regex/match.hpp"
#include "lib/regex/pattern.hpp"
#include "lib/xml/document.hpp"
#include "server/content/videos/webvtt.hpp"

#include <libxml/tree.h>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <charconv>
#include <cmath>

namespace Pavona::Videos::Captions {

namespace {

// A JSON text prints without its quotes; any other value as JSON.
std::string printed(const boost::json::value& value) {
  if (value.is_string()) return std::string(value.get_string());
  return boost::json::serialize(value);
}

// Parses the whole text as one decimal number and multiplies it by the unit: "2.5" with 1e6 gives
// 2500000 ns. Trailing characters, as in "1500ms", stop the parser before `end` and are refused.
std::chrono::nanoseconds scaled_span(std::string_view text, double ns_per_unit) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
  const double ns = value * ns_per_unit;
  // from_chars also accepts "inf" and "nan", and a NaN would pass the size comparison, hence the
  // isfinite test. The 1e18 bound keeps the rounded value well inside a 64-bit integer, which ends
  // near 9.22e18.
  if (text.empty() || ec != std::errc{} || ptr != end || !std::isfinite(value) || std::fabs(ns) > 1e18) {
    throw TimedTextError("Invalid Float64: \"" + std::string(text) + "\"");
  }
  return std::chrono::nanoseconds{std::llround(ns)};
}

// A <p> that holds nothing but the line feed between two cues.
bool blank_line(xmlNode* p) {
  // A <p> with no child at all is not blank here: it stays a cue, and its start still ends the cue
  // before it.
  xmlNode* child = p->children;
  if (!child || child->next) return false;
  // libxml2 returns an allocated copy, so the comparison has to be finished before xmlFree
  // releases it.
  xmlChar* content = xmlNodeGetContent(child);
  const bool blank = content && std::string_view(reinterpret_cast<const char*>(content)) == "\n";
  xmlFree(content);
  return blank;
}

std::string name_of(xmlNode* node) { return reinterpret_cast<const char*>(node->name); }

// Appends one code point in one to four bytes, for instance 0xE9 as C3 A9. Zero, surrogates and
// values past U+10FFFF are written as U+FFFD, so a numeric reference cannot put an invalid
// character into the output.
void append_utf8(std::string& out, unsigned long code) {
  if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The transcript's texts carry HTML character references inside the XML text (&amp;#39;):
// numeric ones and the five XML names are decoded, anything else is kept as it stands.
std::string decode_references(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t semicolon = text[i] == '&' ? text.find(';', i) : std::string_view::npos;
    // An '&' with no semicolon within the next ten characters is plain text. The limit leaves room
    // for names of up to nine characters, enough for "#1114111", the highest code point in
    // decimal.
    if (semicolon == std::string_view::npos || semicolon - i > 10) {
      out += text[i++];
      continue;
    }
    const std::string_view name = text.substr(i + 1, semicolon - i - 1);
    static constexpr std::pair<std::string_view, char> kNamed[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    bool decoded = false;
    for (const auto& [entity, c] : kNamed) {
      if (name == entity) {
        out += c;
        decoded = true;
      }
    }
    if (!decoded && name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x' || name[1] == 'X';
      const std::string_view digits = name.substr(hex ? 2 : 1);
      unsigned long code = 0;
      const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
      // The digits must be consumed to the last one: "&#x27;" yields 39, an apostrophe, while
      // "&#x;" and "&#12a;" are left as they are.
      if (!digits.empty() && ec == std::errc{} && ptr == digits.data() + digits.size()) {
        append_utf8(out, code);
        decoded = true;
      }
    }
    if (decoded) {
      // Decoded output is not scanned again, so "&amp;lt;" becomes "&lt;" and not '<'.
      i = semicolon + 1;
    } else {
      // Only the '&' is copied before scanning resumes, so a reference further on is still found:
      // "&x&lt;" becomes "&x<".
      out += text[i++];
    }
  }
  return out;
}

const Regex::Pattern& font_tag() {
  static const Regex::Pattern pattern(R"(<font color="#[a-fA-F0-9]{6}">|</font>)");
  return pattern;
}

// The first group is greedy, so the split falls at the last " : " of a line: "A : B : C" gives the
// name "A : B" and the text "C".
const Regex::Pattern& voice_line() {
  static const Regex::Pattern pattern(R"((?<name>.*) : (?<text>.*))");
  return pattern;
}

}  // namespace

std::chrono::nanoseconds milliseconds_span(std::string_view text) { return scaled_span(text, 1e6); }
std::chrono::nanoseconds seconds_span(std::string_view text) { return scaled_span(text, 1e9); }

std::vector<Metadata> captions(const Video& video) {
  std::vector<Metadata> tracks;
  const boost::json::value* captions = video.info.if_contains("captions");
  if (!captions) return tracks;
  const boost::json::value* list = Json::dig(*captions, {"playerCaptionsTracklistRenderer", "captionTracks"});
  if (!list) return tracks;
  for (const boost::json::value& track : Json::as_array(*list)) {
    const boost::json::value& name = Json::at(track, "name");
    const boost::json::value* simple = Json::find(name, "simpleText");
    // The name comes either as one "simpleText" or as a list of runs, of which the first is used.
    // The cut below turns "English - Default" into "English".
    std::string text = printed(simple ? *simple : Json::at(name, {"runs", 0, "text"}));
    if (std::size_t cut = text.find(" - "); cut != std::string::npos) text.resize(cut);
    Metadata metadata{std::move(text), printed(Json::at(track, "languageCode")), printed(Json::at(track, "baseUrl")),
                      false};
    const boost::json::value* kind = Json::find(track, "kind");
    metadata.auto_generated = kind && kind->is_string() && kind->get_string() == "asr";
    tracks.push_back(std::move(metadata));
  }
  return tracks;
}

std::string Metadata::timedtext_to_vtt(std::string_view xml, const std::optional<std::string>& translation) const {
  // Checked before parsing, so that no tree is built for an oversized text.
  if (xml.size() > kMaxTimedTextBytes) throw TimedTextError("Timed text too large");
  const Xml::Document document = Xml::Document::parse_xml(xml);
  xmlNode* root = document.node().raw()->children;
  if (!root) throw TimedTextError("Empty enumerable");

  // These are borrowed pointers into the tree of `document`, which must outlive the last use of
  // them below.
  std::vector<xmlNode*> cues;
  for (xmlNode* child = root->children; child; child = child->next) {
    // Only the first <body> counts, and only its direct <p> children. Without one the list stays
    // empty, and the result is a WebVTT text with no cues instead of an error.
    if (child->type != XML_ELEMENT_NODE || name_of(child) != "body") continue;
    for (xmlNode* p = child->children; p; p = p->next) {
      if (p->type == XML_ELEMENT_NODE && name_of(p) == "p" && !blank_line(p)) cues.push_back(p);
    }
    break;
  }

  WebVTT::Builder vtt({{"Kind", "captions"}, {"Language", translation ? *translation : language_code}});
  // Empty means that the attribute is absent; one that is present but malformed throws from
  // milliseconds_span.
  const auto time_of = [](xmlNode* p, std::string_view attribute) -> std::optional<std::chrono::nanoseconds> {
    std::optional<std::string> value = Xml::Node(p).attribute(attribute);
    if (!value) return std::nullopt;
    return milliseconds_span(*value);
  };
  const auto start_of = [&](xmlNode* p) {
    std::optional<std::chrono::nanoseconds> start = time_of(p, "t");
    if (!start) throw TimedTextError("Missing attribute: t");
    return *start;
  };
  for (std::size_t i = 0; i < cues.size(); ++i) {
    const std::chrono::nanoseconds start = start_of(cues[i]);
    std::chrono::nanoseconds end;
    // With starts of 0 and 1500 the first cue runs from 0 to 1.5 s whatever its own "d" says; that
    // attribute is read for the last cue alone.
    if (i + 1 < cues.size()) {
      end = start_of(cues[i + 1]);
    } else {
      end = start + time_of(cues[i], "d").value_or(start);
    }
    vtt.cue(start, end, Xml::Node(cues[i]).text());
  }
  return vtt.take();
}

std::string transcript_xml_to_vtt(std::string_view xml, const std::string& language) {
  if (xml.size() > kMaxTimedTextBytes) throw TimedTextError("Timed text too large");
  const Xml::Document document = Xml::Document::parse_xml(xml);
  const std::vector<Xml::Node> nodes = document.xpath_nodes("//transcript/text");

  const auto start_of = [](const Xml::Node& node) {
    std::optional<std::string> start = node.attribute("start");
    if (!start) throw TimedTextError("Missing attribute: start");
    return seconds_span(*start);
  };
  WebVTT::Builder vtt({{"Kind", "captions"}, {"Language", language}});
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const std::chrono::nanoseconds start = start_of(nodes[i]);
    const std::optional<std::string> dur = nodes[i].attribute("dur");
    // Unlike "d" in timedtext_to_vtt, "dur" is parsed for each node, so a malformed one throws
    // even where the next node's start decides the end.
    const std::chrono::nanoseconds duration = dur ? seconds_span(*dur) : start;
    const std::chrono::nanoseconds end = i + 1 < nodes.size() ? start_of(nodes[i + 1]) : start + duration;

    // References are decoded first because the font tags may themselves be written with them; in
    // the other order such tags would stay in the text.
    const std::string text = font_tag().replace_all(decode_references(nodes[i].text()), "");
    if (const std::optional<Regex::Match> voice = voice_line().match(text, 0, Regex::Anchor::kFull)) {
      // The name and the words are escaped separately, since the <v> tag around them has to reach
      // the builder as markup.
      std::string markup = "<v ";
      WebVTT::append_escaped(markup, voice->group("name").value_or(std::string_view{}));
      markup += '>';
      WebVTT::append_escaped(markup, voice->group("text").value_or(std::string_view{}));
      markup += "</v>";
      vtt.cue_markup(start, end, markup);
    } else {
      vtt.cue(start, end, text);
    }
  }
  return vtt.take();
}

}  // namespace Pavona::Videos::Captions
