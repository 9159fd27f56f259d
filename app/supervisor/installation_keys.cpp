/*
 * Makes the installation's secrets and keeps them between runs: each load function reads its file
 * under dataRoot, accepts it only in the expected shape, and otherwise draws new values from the
 * kernel's random source and writes them with mode 0600. randomAlphanumeric() and isAlphanumeric()
 * share kAlphabet, so what is written passes the check when read back. scramSha256Verifier()
 * derives from a password the SCRAM-SHA-256 verifier text in the form PostgreSQL uses.
 */
#include "app/supervisor/installation_keys.hpp"

#include "app/platform/utf8.hpp"
#include "lib/files/bounded_read.hpp"
#include "lib/files/private_files.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>
#include <sys/random.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace Nimbrel {

namespace {

constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
// Bounds the files read back: a valid one is well below.
constexpr std::size_t kMaxKeyFileBytes = 4096;

void randomBytes(unsigned char* out, std::size_t size) {
  // getrandom may fill less than was asked or be interrupted by a signal, so the loop goes on from
  // where it stopped; other errors throw.
  while (size > 0) {
    const ssize_t got = ::getrandom(out, size, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    out += got;
    size -= static_cast<std::size_t>(got);
  }
}

// The lines are views into `text`, which must outlive them. "a\n\nb" gives "a" and "b": empty
// lines are skipped, and a last line needs no newline.
std::vector<std::string_view> nonEmptyLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end != 0) lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string base64(const unsigned char* data, std::size_t size) {
  // Four characters for every three bytes begun: 16 bytes give 24, 32 give 44. EVP_EncodeBlock
  // also writes a closing NUL, which falls on the string's own terminator.
  std::string out(4 * ((size + 2) / 3), '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

}  // namespace

std::string randomAlphanumeric(std::size_t length) {
  // 248 = 4 * 62: bytes from 248 up would favour the first eight characters.
  constexpr unsigned kLimit = 248;
  std::string key;
  key.reserve(length);
  unsigned char buffer[64];
  while (key.size() < length) {
    randomBytes(buffer, sizeof buffer);
    for (const unsigned char b : buffer) {
      if (b >= kLimit) continue;
      // Byte 200 gives 200 % 62 = 14, the letter "o".
      key += kAlphabet[b % kAlphabet.size()];
      if (key.size() == length) break;
    }
  }
  return key;
}

// True for empty text, so callers rule that out by a length check or through nonEmptyLines().
bool isAlphanumeric(std::string_view text) {
  for (const char c : text)
    if (kAlphabet.find(c) == std::string_view::npos) return false;
  return true;
}

InstallationKeys loadOrCreateSecrets(const std::filesystem::path& dataRoot) {
  const std::filesystem::path file = dataRoot / "secrets.txt";
  if (const auto text = Files::try_read_bounded(file, kMaxKeyFileBytes); text && Platform::isValidUtf8(*text)) {
    const std::vector<std::string_view> lines = nonEmptyLines(*text);
    if (lines.size() == 2 && lines[0].size() == 16 && isAlphanumeric(lines[0]) && isAlphanumeric(lines[1]))
      return {std::string(lines[0]), std::string(lines[1])};
  }
  // The companion key's length must equal the 16 tested above, or the file would be rejected and
  // replaced at the next load.
  InstallationKeys keys{randomAlphanumeric(16), randomAlphanumeric(48)};
  Files::write_atomically(file, keys.companion + "\n" + keys.hmac + "\n", 0600);
  return keys;
}

std::string loadOrCreateDatabasePassword(const std::filesystem::path& dataRoot) {
  const std::filesystem::path file = dataRoot / "database-password";
  if (auto text = Files::try_read_bounded(file, kMaxKeyFileBytes)) {
    // Takes off the one newline that is written after the password, so that the length test sees
    // 32.
    if (!text->empty() && text->back() == '\n') text->pop_back();
    if (text->size() == 32 && isAlphanumeric(*text)) return *text;
  }
  std::string password = randomAlphanumeric(32);
  Files::write_atomically(file, password + "\n", 0600);
  return password;
}

std::string scramSha256Verifier(std::string_view password, int iterations) {
  // A fresh salt each time, so the same password gives a different verifier on every call.
  unsigned char salt[16];
  randomBytes(salt, sizeof salt);
  return scramSha256Verifier(password, std::string_view(reinterpret_cast<char*>(salt), sizeof salt), iterations);
}

std::string scramSha256Verifier(std::string_view password, std::string_view salt, int iterations) {
  unsigned char salted[SHA256_DIGEST_LENGTH];
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()), iterations,
                        EVP_sha256(), sizeof salted, salted) != 1)
    throw std::runtime_error("PBKDF2 failed");
  // Both keys are HMACs under the salted password. The verifier carries only the hash of the
  // client key, together with the server key, the salt and the iteration count.
  const auto hmac = [&](std::string_view text, unsigned char* out) {
    unsigned int size = SHA256_DIGEST_LENGTH;
    HMAC(EVP_sha256(), salted, sizeof salted, reinterpret_cast<const unsigned char*>(text.data()), text.size(), out,
         &size);
  };
  unsigned char clientKey[SHA256_DIGEST_LENGTH];
  unsigned char storedKey[SHA256_DIGEST_LENGTH];
  unsigned char serverKey[SHA256_DIGEST_LENGTH];
  hmac("Client Key", clientKey);
  SHA256(clientKey, sizeof clientKey, storedKey);
  hmac("Server Key", serverKey);
  return "SCRAM-SHA-256$" + std::to_string(iterations) + ":" +
         base64(reinterpret_cast<const unsigned char*>(salt.data()), salt.size()) + "$" +
         base64(storedKey, sizeof storedKey) + ":" + base64(serverKey, sizeof serverKey);
}

}  // namespace Nimbrel
