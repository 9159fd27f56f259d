/*
 * Hashes the SQL table definitions into a fingerprint, compares fingerprints to decide on a table
 * check, and turns a settings struct into the YAML text that the server reads. The functions share
 * no state: the caller stores the fingerprint, passes it back at a later start and puts the
 * decision into the struct. Writing is a separate last step, so the text can be built without
 * touching the disk.
 */
#include "app/supervisor/server_configuration.hpp"

#include "lib/files/bounded_read.hpp"
#include "lib/files/private_files.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace Nimbrel {

namespace {

// Far above any table definition; a larger file is not one.
constexpr std::size_t kMaxTableFileBytes = 16 << 20;

std::string trimmed_setting(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// Makes a double-quoted YAML scalar, in which a backslash and a quote need a backslash before
// them: a"b\c becomes "a\"b\\c". Other bytes pass unchanged.
std::string yamlQuoted(std::string_view value) {
  std::string escaped;
  for (const char c : value) {
    if (c == '\\')
      escaped += "\\\\";
    else if (c == '"')
      escaped += "\\\"";
    else
      escaped += c;
  }
  return "\"" + escaped + "\"";
}

}  // namespace

std::optional<std::string> schemaFingerprint(const std::filesystem::path& pavonaFolder) {
  std::error_code ec;
  std::vector<std::string> names;
  const std::filesystem::path folder = pavonaFolder / "config" / "sql";
  std::filesystem::directory_iterator entries(folder, ec);
  if (ec) return std::nullopt;
  for (; entries != std::filesystem::directory_iterator(); entries.increment(ec)) {
    if (ec) return std::nullopt;
    if (entries->path().extension() == ".sql") names.push_back(entries->path().filename());
  }
  // A failed increment turns the iterator into the end iterator, so the loop stops before its own
  // test sees the error. Without this test a partly read folder would yield a fingerprint.
  if (ec) return std::nullopt;
  if (names.empty()) return std::nullopt;
  // A folder is listed in no fixed order; unsorted, the same files could give different hashes.
  std::sort(names.begin(), names.end());

  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> digest(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr);
  const char zero = 0;
  for (const std::string& name : names) {
    const std::optional<std::string> content = Files::try_read_bounded(folder / name, kMaxTableFileBytes);
    // One unreadable or oversized file voids the whole result, since a hash without it would pass
    // for that of a smaller schema. The unique_ptr frees the context on this way out.
    if (!content) return std::nullopt;
    EVP_DigestUpdate(digest.get(), name.data(), name.size());
    // The zero bytes mark where names and contents end. Without them, a.sql holding "1" and b.sql
    // holding "2" would hash like a single a.sql holding "1b.sql2".
    EVP_DigestUpdate(digest.get(), &zero, 1);
    EVP_DigestUpdate(digest.get(), content->data(), content->size());
    EVP_DigestUpdate(digest.get(), &zero, 1);
  }
  unsigned char bytes[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(digest.get(), bytes, &size);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    // High half first: the byte 0xaf gives "af", and the 32 bytes of SHA-256 give 64 digits.
    hex += kHex[bytes[i] >> 4];
    hex += kHex[bytes[i] & 15];
  }
  return hex;
}

bool shouldCheckTables(bool databaseReady, const std::optional<std::string>& storedFingerprint,
                       const std::optional<std::string>& currentFingerprint) {
  // Whatever is unknown leads to a check. This line also guards the two dereferences below.
  if (!databaseReady || !currentFingerprint || currentFingerprint->empty() || !storedFingerprint) return true;
  // Trimming lets a stored "ab12" with a line break after it match "ab12".
  return trimmed_setting(*storedFingerprint) != *currentFingerprint;
}

std::string serverConfigurationText(const ServerConfiguration& c) {
  const std::string pavonaPort = std::to_string(c.ports.pavona);
  std::string text;
  text += "db:\n";
  text += "  user: tessary\n";
  text += "  password: " + yamlQuoted(c.databasePassword) + "\n";
  text += "  host: 127.0.0.1\n";
  text += "  port: " + std::to_string(c.ports.postgres) + "\n";
  text += "  dbname: pavona\n";
  text += std::string("check_tables: ") + (c.checkTables ? "true" : "false") + "\n";
  text += "port: " + pavonaPort + "\n";
  text += "host_binding: 127.0.0.1\n";
  text += "domain: 127.0.0.1\n";
  text += "external_port: " + pavonaPort + "\n";
  text += "https_only: false\n";
  // Both keys go between the quotes unescaped, so they must hold no quote or backslash. The locale
  // below is written bare.
  text += "hmac_key: \"" + c.keys.hmac + "\"\n";
  text += "pavona_companion:\n";
  text += "  - private_url: \"http://127.0.0.1:" + std::to_string(c.ports.companion) + "/companion\"\n";
  text += "pavona_companion_key: \"" + c.keys.companion + "\"\n";
  text += "statistics_enabled: false\n";
  text += "use_pubsub_feeds: false\n";
  text += "default_user_preferences:\n";
  text += "  locale: " + c.locale + "\n";
  text += "  dark_mode: dark\n";
  // Without a proxy the whole block is left out, not written with empty values.
  if (c.proxy) {
    text += "http_proxy:\n";
    text += "  type: " + c.proxy->type + "\n";
    text += "  host: " + yamlQuoted(c.proxy->host) + "\n";
    // The text ends here without a line break; a setting added after this block must supply one.
    text += "  port: " + std::to_string(c.proxy->port);
  }
  return text;
}

void writeServerConfiguration(const std::filesystem::path& file, const std::string& text) {
  // The text holds the database password and both keys, hence the owner-only mode.
  Files::write_atomically(file, text, 0600);
}

}  // namespace Nimbrel
