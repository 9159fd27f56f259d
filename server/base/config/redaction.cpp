#include "server/base/config/redaction.hpp"

#include "server/base/yaml/document.hpp"
#include "server/base/yaml/parse_error.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace Pavona {
namespace {

constexpr std::string_view kMask = "***";
constexpr std::array<std::string_view, 2> kSecretKeys = {"hmac_key", "pavona_companion_key"};
constexpr std::array<std::string_view, 4> kKeysWithPasswords = {"db", "http_proxy", "database_url", "pavona_companion"};

template <std::size_t N>
bool one_of(std::string_view key, const std::array<std::string_view, N>& keys) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// The byte offset of character `index` (libyaml counts characters, not bytes).
std::size_t byte_offset(std::string_view text, std::size_t index) {
  std::size_t offset = 0;
  for (std::size_t chars = 0; offset < text.size(); ++offset) {
    if ((static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80) continue;
    if (chars++ == index) return offset;
  }
  return text.size();
}

using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;

// The range of a password value, and of every node an alias in it names: a value given
// through an alias is hidden where its anchor wrote it.
void hide(const Yaml::Node& value, Ranges& ranges) {
  if (value.is_alias()) {
    if (const Yaml::Node* written = value.target()) ranges.emplace_back(written->start().index, written->end().index);
    return;
  }
  ranges.emplace_back(value.start().index, value.end().index);
  for (const Yaml::Node& child : value.items()) hide(child, ranges);
}

// The character ranges of every value of a "password" key, the key itself perhaps given
// through an alias.
void collect_password_values(const Yaml::Node& node, Ranges& ranges) {
  if (node.is_sequence()) {
    for (const Yaml::Node& item : node.items()) collect_password_values(item, ranges);
  } else if (node.is_mapping()) {
    for (std::size_t i = 0; i < node.pair_count(); ++i) {
      const Yaml::Node* key = node.key(i).is_alias() ? node.key(i).target() : &node.key(i);
      const Yaml::Node& value = node.value(i);
      if (key && key->is_scalar() && key->value() == "password") {
        hide(value, ranges);
      } else {
        collect_password_values(value, ranges);
      }
    }
  }
}

// The ranges sorted, with those that overlap joined, so that each can be replaced alone.
Ranges joined(Ranges ranges) {
  std::sort(ranges.begin(), ranges.end());
  Ranges out;
  for (const auto& range : ranges) {
    if (!out.empty() && range.first < out.back().second)
      out.back().second = std::max(out.back().second, range.second);
    else
      out.push_back(range);
  }
  return out;
}

bool ends_authority(char c) { return std::string_view("/?#,}] \t\r\n\"'").find(c) != std::string_view::npos; }

}  // namespace

std::string redact_url_passwords(std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t scheme_end = text.find("://", pos);
    if (scheme_end == std::string_view::npos) break;
    const std::size_t authority = scheme_end + 3;
    std::size_t end = authority;
    while (end < text.size() && !ends_authority(text[end])) ++end;
    const std::size_t at = text.substr(authority, end - authority).rfind('@');
    out.append(text.substr(pos, authority - pos));
    if (at != std::string_view::npos) {
      const std::string_view userinfo = text.substr(authority, at);
      const std::size_t colon = userinfo.find(':');
      if (colon != std::string_view::npos) {
        out.append(userinfo.substr(0, colon + 1));
        out.append(kMask);
      } else {
        out.append(userinfo);
      }
      out.append(text.substr(authority + at, end - authority - at));
    } else {
      out.append(text.substr(authority, end - authority));
    }
    pos = end;
  }
  out.append(text.substr(pos));
  return out;
}

std::string redact_config_text(std::string_view key, std::string_view text) {
  if (one_of(key, kSecretKeys)) return text.empty() ? std::string() : std::string(kMask);
  Ranges ranges;
  try {
    const Yaml::Document document = Yaml::parse(text);
    if (document.root()) collect_password_values(*document.root(), ranges);
  } catch (const Yaml::ParseError&) {
    if (one_of(key, kKeysWithPasswords)) return std::string(kMask);
  }
  std::string out(text);
  // Replace from the end so that earlier offsets stay valid.
  ranges = joined(std::move(ranges));
  for (auto it = ranges.rbegin(); it != ranges.rend(); ++it) {
    const std::size_t begin = byte_offset(text, it->first);
    const std::size_t end = byte_offset(text, it->second);
    if (begin < end) out.replace(begin, end - begin, kMask);
  }
  return redact_url_passwords(out);
}

}  // namespace Pavona
