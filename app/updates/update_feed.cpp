/*
 * Checks a feed's bytes and turns them into an item, orders dotted version numbers and verifies
 * Ed25519 signatures. Nothing here keeps state between calls, and parse does not look at
 * signatures, so verifySignature has to accept the same bytes before they are parsed. Bad input
 * gives an empty optional or false, whereas compareVersions relies on isValidVersion having
 * accepted both of its texts.
 */
#include "app/updates/update_feed.hpp"

#include "app/platform/strict_json.hpp"

#include <openssl/evp.h>

#include <memory>
#include <vector>

namespace Nimbrel::UpdateFeed {

namespace {

constexpr std::size_t kMaxURLBytes = 2048;

std::optional<std::vector<unsigned char>> decodeBase64(std::string_view text, std::size_t want) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  // Base64 packs 3 bytes into 4 characters, so 64 bytes need 4 * 22 = 88 characters and 32 bytes
  // need 4 * 11 = 44. The bound also keeps the length within the int that EVP_DecodeBlock takes.
  if (text.empty() || text.size() % 4 != 0 || text.size() > 4 * ((want + 2) / 3)) return std::nullopt;
  for (const char c : text)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '/' && c != '=') return std::nullopt;
  std::vector<unsigned char> bytes(text.size() / 4 * 3);
  const int written =
      EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (written < 0) return std::nullopt;
  std::size_t size = static_cast<std::size_t>(written);
  // EVP_DecodeBlock counts the padding as bytes.
  if (text.ends_with("=="))
    size -= 2;
  else if (text.ends_with("="))
    size -= 1;
  // A signature's 88 characters decode to 66 bytes, and its "==" takes off 2, which leaves the
  // wanted 64.
  if (size != want) return std::nullopt;
  bytes.resize(size);
  return bytes;
}

// Needs text that isValidVersion accepts, because std::stoul throws on an empty component. Nine
// digits reach 999999999 at most, which fits even a 32-bit unsigned long.
std::vector<unsigned long> components(std::string_view version) {
  std::vector<unsigned long> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = version.find('.', start);
    // At the last component dot is npos, so the count is huge and substr stops at the end of the
    // text.
    parts.push_back(std::stoul(std::string(version.substr(start, dot - start))));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

bool isCleanURL(std::string_view url) {
  if (!url.starts_with("https://") || url.size() <= 8 || url.size() > kMaxURLBytes) return false;
  for (const char c : url)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
  return true;
}

}  // namespace

bool isValidVersion(std::string_view version) {
  std::size_t count = 0;
  std::size_t run = 0;
  for (const char c : version) {
    if (c == '.') {
      if (run == 0) return false;
      run = 0;
      ++count;
    } else if (c >= '0' && c <= '9') {
      if (++run > 9) return false;
    } else {
      return false;
    }
  }
  // A run of 0 here means an empty text or a trailing dot. There is one more component than there
  // are dots.
  return run > 0 && count + 1 <= kMaxVersionComponents;
}

int compareVersions(std::string_view a, std::string_view b) {
  std::vector<unsigned long> left = components(a), right = components(b);
  const std::size_t size = std::max(left.size(), right.size());
  // Padding with zeros lets both lists be walked together. The comparison is numeric, so "1.10" is
  // newer than "1.9" because 10 > 9.
  left.resize(size, 0);
  right.resize(size, 0);
  for (std::size_t i = 0; i < size; ++i)
    if (left[i] != right[i]) return left[i] < right[i] ? -1 : 1;
  return 0;
}

std::optional<Item> parse(std::string_view bytes) {
  boost::json::value document;
  try {
    document = Platform::decodeJson(bytes, {kMaxFeedBytes, 1});
  } catch (const Platform::JsonDecodeError&) {
    return std::nullopt;
  }
  const boost::json::object* object = document.if_object();
  if (!object) return std::nullopt;
  auto text = [&](std::string_view key) -> std::optional<std::string> {
    const boost::json::value* value = object->if_contains(key);
    if (!value || !value->is_string()) return std::nullopt;
    return std::string(value->get_string());
  };
  Item item;
  const std::optional<std::string> version = text("version");
  const std::optional<std::string> url = text("url");
  if (!version || !isValidVersion(*version) || !url || !isCleanURL(*url)) return std::nullopt;
  item.version = *version;
  item.downloadURL = *url;
  // Missing notes leave the field empty, but notes of the wrong type or over the limit refuse the
  // whole feed.
  if (object->contains("notes")) {
    const std::optional<std::string> notes = text("notes");
    if (!notes || notes->size() > kMaxNotesBytes) return std::nullopt;
    item.notes = *notes;
  }
  return item;
}

bool verifySignature(std::string_view message, std::string_view signatureBase64, std::string_view publicKeyBase64) {
  const auto signature = decodeBase64(signatureBase64, 64);
  const auto key = decodeBase64(publicKeyBase64, 32);
  if (!signature || !key) return false;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> publicKey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key->data(), key->size()), EVP_PKEY_free);
  if (!publicKey) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, publicKey.get()) != 1) return false;
  // Ed25519 takes the whole message in one call, which is why no digest was named above. Both 0
  // (no match) and a negative value (an error) must count as failure, hence the comparison with 1.
  return EVP_DigestVerify(context.get(), signature->data(), signature->size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

}  // namespace Nimbrel::UpdateFeed
