/*
 * Cleans and rewrites the HTML of comments on trees parsed by libxml2. sanitize_html walks the
 * tree and writes a new text from the elements it accepts, while fill_links and replace_links
 * change link attributes inside the tree and then serialise it. fill_links makes links without a
 * host absolute; replace_links turns platform links into local ones and time links into player
 * calls. All three parse through the same bounded helper, and each call owns its tree, so no state
 * passes between calls.
 */
#include "server/content/comments/comment_links.hpp"

#include "server/base/addresses/outside_addresses.hpp"
#include "server/base/text/html_escape.hpp"
#include "server/base/text/lengths.hpp"
#include "server/base/web/url.hpp"
#include "server/content/videos/video_preferences.hpp"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <climits>
#include <memory>
#include <stdexcept>
#include <vector>

namespace Pavona::Comments {

namespace {

// Frees the whole tree with its nodes, so node pointers taken from a Doc must not outlive it.
struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;

// Recover from bad markup, print nothing; never touch the network.
constexpr int kParseOptions = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET;

// The size is checked before the cast, because libxml2 takes the length as an int. The result can
// be null, which each caller tests.
Doc parse(std::string_view html) {
  if (html.size() > kMaxHtmlText) throw std::length_error("HTML text too long");
  return Doc(htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8", kParseOptions));
}

// The cast to unsigned char is needed: bytes of UTF-8 text may be negative as char, and
// std::tolower is undefined for those.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The view points into the node and is valid only while its tree lives.
std::string_view name_of(const xmlNode* node) { return reinterpret_cast<const char*>(node->name); }

std::string serialize(xmlNode* node) {
  if (!node) return {};
  std::unique_ptr<xmlBuffer, decltype(&xmlBufferFree)> buffer(xmlBufferCreate(), &xmlBufferFree);
  xmlSaveCtxt* save = xmlSaveToBuffer(buffer.get(), "UTF-8", XML_SAVE_NO_DECL);
  if (!save) throw std::runtime_error("XML writer unavailable");
  if (node->type == XML_DOCUMENT_NODE || node->type == XML_HTML_DOCUMENT_NODE) {
    xmlSaveDoc(save, reinterpret_cast<xmlDoc*>(node));
  } else {
    xmlSaveTree(save, node);
  }
  // Closing the writer flushes it, so the buffer may be read only after this.
  xmlSaveClose(save);
  return std::string(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())),
                     static_cast<std::size_t>(xmlBufferLength(buffer.get())));
}

// Walks siblings in a loop and children by recursion, which lists the links in document order.
// Gathering them first lets the callers change attributes without walking the tree at the same
// time.
void collect_links(xmlNode* node, std::vector<xmlNode*>& links) {
  for (xmlNode* child = node; child; child = child->next) {
    if (child->type == XML_ELEMENT_NODE && lower(name_of(child)) == "a") links.push_back(child);
    if (child->children) collect_links(child->children, links);
  }
}

std::vector<xmlNode*> links_of(xmlDoc* doc) {
  std::vector<xmlNode*> links;
  if (doc && doc->children) collect_links(doc->children, links);
  return links;
}

// Throws for a link without an href, which ends the whole fill_links or replace_links call.
// xmlGetProp hands back a copy that has to be released with xmlFree.
std::string href_of(xmlNode* link) {
  xmlChar* value = xmlGetProp(link, reinterpret_cast<const xmlChar*>("href"));
  if (!value) throw std::runtime_error("Missing attribute: href");
  std::string out(reinterpret_cast<const char*>(value));
  xmlFree(value);
  return out;
}

// Copied for the terminating NUL that libxml2 expects and a string_view does not promise. An
// existing attribute of that name is replaced.
void set_attribute(xmlNode* node, const char* name, std::string_view value) {
  const std::string text(value);
  xmlSetProp(node, reinterpret_cast<const xmlChar*>(name), reinterpret_cast<const xmlChar*>(text.c_str()));
}

// Joins the text of all descendants, so a time inside a nested bold element is still found.
std::string text_of(xmlNode* node) {
  xmlChar* content = xmlNodeGetContent(node);
  std::string out = content ? reinterpret_cast<const char*>(content) : "";
  xmlFree(content);
  return out;
}

// False for a URL without a host; replace_links tests for that case separately.
bool host_ends_with(const Web::Url& url, std::string_view domain) {
  return url.host && lower(*url.host).ends_with(domain);
}

// "1:30" as 90 by the length reader; what that refuses ("1:2:3:4") by the time reader, which
// may give a fraction. "" unless the time is above 0.
std::string seek_seconds(const std::string& text) {
  // A length of 0 returns "" at once; only a text that makes this reader throw goes on to the
  // second.
  try {
    const std::int32_t seconds = decode_length_seconds(text);
    return seconds > 0 ? std::to_string(seconds) : std::string();
  } catch (const std::exception&) {
  }
  const Videos::Seconds time = Videos::decode_time(text);
  if (const auto* whole = std::get_if<std::int32_t>(&time)) return *whole > 0 ? std::to_string(*whole) : "";
  const double real = std::get<double>(time);
  // Written as a negation so that NaN is refused too.
  if (!(real > 0)) return {};
  std::array<char, 64> buffer{};
  // to_chars ignores the locale, so 90.5 comes out as "90.5" with a point, as the script call
  // needs.
  const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), real);
  return error == std::errc() ? std::string(buffer.data(), end) : std::string();
}

// Scheme, host and fragment are left out, which makes the link local: path "/watch" with query
// "v=a" gives "/watch?v=a". A bare "#" has neither path nor scheme and gives "/".
std::string request_target_of(const Web::Url& url) {
  std::string out = url.path;
  if (out.empty() && url.scheme.empty()) out = "/";
  if (url.query && !url.query->empty()) out += "?" + *url.query;
  return out;
}

bool is_http_address(std::string_view text) {
  const std::string low = lower(text.substr(0, 8));
  return low.starts_with("http://") || low.starts_with("https://");
}

// --- the sanitiser ---

constexpr std::array<std::string_view, 30> kKept = {
    "p",   "br",         "hr", "a",  "b",  "strong", "i",  "em", "s",  "del", "strike", "u",  "sup",   "sub", "code",
    "pre", "blockquote", "ul", "ol", "li", "span",   "h1", "h2", "h3", "h4",  "h5",     "h6", "table", "tr",  "td"};
constexpr std::array<std::string_view, 3> kKeptTable = {"thead", "tbody", "th"};
// These vanish with their contents. An element in none of the three lists loses only its tags, and
// its children are still visited, which is how the html and body elements added by the parser
// disappear.
constexpr std::array<std::string_view, 11> kDropped = {"script",   "style", "iframe", "object", "embed", "template",
                                                       "noscript", "svg",   "math",   "head",   "title"};

template <std::size_t N>
bool among(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The depth past which the sanitiser writes only text: libxml2 stops nesting at 256 levels
// already; this keeps the recursion below well short of the stack's end.
constexpr int kMaxSanitizeDepth = 300;

void sanitize_children(const xmlNode* node, std::string& out, int depth);

// Writes one node and what is below it. Nothing is copied from the source markup: names come from
// the lists, text is escaped, and href is the one attribute written, so a style or onclick on a
// kept element is lost.
void sanitize_node(const xmlNode* node, std::string& out, int depth) {
  if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
    // The parser has already decoded entities, so the text must be escaped again or a written-out
    // "&lt;" would turn into markup.
    if (node->content) append_html_escaped(out, reinterpret_cast<const char*>(node->content));
    return;
  }
  // Comments, processing instructions and document type nodes end here and leave no trace.
  if (node->type != XML_ELEMENT_NODE) return;
  const std::string name = lower(name_of(node));
  if (among(kDropped, name)) return;
  std::string href;
  if (name == "a") {
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>("href"));
    if (value) href = reinterpret_cast<const char*>(value);
    xmlFree(value);
  }
  // A link whose target is missing or not safe gives way to its text, like an unknown element.
  const bool kept = (among(kKept, name) || among(kKeptTable, name)) && depth < kMaxSanitizeDepth &&
                    (name != "a" || (!href.empty() && Web::is_safe_href(href)));
  if (!kept) {
    sanitize_children(node, out, depth + 1);
    return;
  }
  out += '<';
  out += name;
  if (name == "a") {
    out += " href=\"";
    append_html_escaped(out, href);
    out += '"';
  }
  // These two are closed at once, without visiting children or writing an end tag.
  if (name == "br" || name == "hr") {
    out += " />";
    return;
  }
  out += '>';
  sanitize_children(node, out, depth + 1);
  out += "</";
  out += name;
  out += '>';
}

void sanitize_children(const xmlNode* node, std::string& out, int depth) {
  for (const xmlNode* child = node->children; child; child = child->next) sanitize_node(child, out, depth);
}

}  // namespace

std::string sanitize_html(std::string_view html) {
  if (html.empty()) return {};
  const Doc doc = parse(html);
  std::string out;
  if (!doc) return out;
  // The top level can hold a document type node beside the root element, hence a loop over all of
  // it.
  for (const xmlNode* child = doc->children; child; child = child->next) sanitize_node(child, out, 0);
  return out;
}

std::string fill_links(std::string_view html, std::string_view scheme, std::string_view host) {
  if (html.empty()) return std::string(html);
  const Doc doc = parse(html);
  if (!doc) return {};
  for (xmlNode* link : links_of(doc.get())) {
    const std::string href = href_of(link);
    Web::Url url = Web::Url::split(href);
    // The "javascript" test spares the time links that replace_links writes, so the two functions
    // can run one after the other.
    if (url.host || href.starts_with("javascript") || url.text().ends_with("#")) continue;
    url.scheme = std::string(scheme);
    url.host = std::string(host);
    set_attribute(link, "href", url.text());
  }
  // Serialises the whole document, with the wrapper elements the parser added, whereas
  // replace_links returns just a paragraph or the body.
  return serialize(reinterpret_cast<xmlNode*>(doc.get()));
}

std::string replace_links(std::string_view html) {
  if (html.empty()) return std::string(html);
  const Doc doc = parse(html);
  if (!doc) throw std::runtime_error("Missing body");
  const std::string platform_domain(Addresses::kPlatformMainDomain);
  const std::string short_host(Addresses::kPlatformShortLinkHost);
  for (xmlNode* link : links_of(doc.get())) {
    const std::string href = href_of(link);
    const Web::Url url = Web::Url::split(href);
    const bool local_or_platform = !url.host || host_ends_with(url, platform_domain);
    // Tested first, because "#" has no host and would otherwise count as a plain local link. Text
    // "1:30" gives an onclick of player.currentTime(90); text that is no time above 0 leads to
    // "/".
    if (href == "#") {
      const std::string seconds = seek_seconds(text_of(link));
      if (!seconds.empty()) {
        set_attribute(link, "href", "javascript:void(0)");
        set_attribute(link, "onclick", "player.currentTime(" + seconds + ")");
      } else {
        set_attribute(link, "href", request_target_of(url));
      }
    } else if (host_ends_with(url, short_host)) {
      // Drops all leading slashes; a path of nothing else gives an empty id. Path "/abc" with
      // query "t=5" becomes "/watch?v=abc&t=5".
      std::string id = url.path;
      id.erase(0, id.find_first_not_of('/') == std::string::npos ? id.size() : id.find_first_not_of('/'));
      std::string target = "/watch?v=" + id;
      if (url.query && !url.query->empty()) target += "&" + *url.query;
      set_attribute(link, "href", target);
    } else if (local_or_platform && url.path == "/redirect") {
      // This branch has to precede the general local one, which would keep "/redirect" as the
      // target. The link goes straight to the address in q; if q is absent or not http or https,
      // the href is emptied.
      if (!url.query) throw std::runtime_error("Missing query in a redirect link");
      const std::optional<std::string> target = url.query_param("q");
      set_attribute(link, "href", target && is_http_address(*target) ? *target : std::string());
    } else if (local_or_platform) {
      // Links to other hosts match no branch and keep their href.
      set_attribute(link, "href", request_target_of(url));
    }
  }
  xmlNode* root = xmlDocGetRootElement(doc.get());
  xmlNode* body = nullptr;
  for (xmlNode* child = root ? root->children : nullptr; child; child = child->next) {
    if (child->type == XML_ELEMENT_NODE && name_of(child) == "body") body = child;
  }
  if (!body) throw std::runtime_error("Missing body");
  // Returns the first paragraph directly under the body, its own tags included, and nothing that
  // follows it. The whole body is returned only when it has no such paragraph.
  for (xmlNode* child = body->children; child; child = child->next) {
    if (child->type == XML_ELEMENT_NODE && name_of(child) == "p") return serialize(child);
  }
  return serialize(body);
}

}  // namespace Pavona::Comments
