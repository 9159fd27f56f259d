/*
 * Makes and checks bcrypt texts through one helper around libxcrypt. Hashing supplies a new
 * setting with a random salt; checking supplies the stored text as the setting and compares the
 * outcome with it.
 */
#include "server/content/users/password.hpp"

#include "server/content/users/secure_random.hpp"

#include <crypt.h>
#include <openssl/crypto.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace Pavona::Users {

namespace {

constexpr unsigned long kCost = 10;
constexpr std::size_t kSaltBytes = 16;

bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// crypt_rn keeps its state in `data` alone, so it is safe on any thread. Nothing when the
// setting is not one libxcrypt accepts.
std::optional<std::string> crypt_text(std::string_view password, const char* setting) {
  crypt_data data{};
  // The temporary string adds the terminating NUL that a string_view lacks. The result points into
  // data, so it is copied out on return.
  const char* hashed = crypt_rn(std::string(password).c_str(), setting, &data, sizeof data);
  // libxcrypt may report failure as a text starting with "*" instead of a null pointer.
  if (hashed == nullptr || hashed[0] == '*') return std::nullopt;
  return hashed;
}

}  // namespace

std::string hash_password(std::string_view password) {
  if (holds_nul(password)) throw std::invalid_argument("bcrypt: a password may not hold a NUL byte");
  const std::string salt = secure_random_bytes(kSaltBytes);
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  if (crypt_gensalt_rn("$2a$", kCost, salt.data(), static_cast<int>(salt.size()), setting, sizeof setting) == nullptr)
    throw std::runtime_error("bcrypt: no salt setting");
  std::optional<std::string> hashed = crypt_text(password, setting);
  if (!hashed) throw std::runtime_error("bcrypt: hashing failed");
  return std::move(*hashed);
}

Core::BlockingQueue& password_queue() {
  // Made at the first call and shared by all callers, so the limits on threads and waiting jobs
  // hold for the whole process.
  static Core::BlockingQueue queue(kPasswordThreads, kPasswordJobs);
  return queue;
}

bool password_matches(std::string_view password, std::string_view bcrypt_text) {
  // crypt_rn also accepts other schemes, which the "$2" test keeps out. A NUL would cut either
  // text short at c_str.
  if (holds_nul(password) || holds_nul(bcrypt_text) || !bcrypt_text.starts_with("$2")) return false;
  // The prefix, cost and salt are read from the stored text, so one made at a cost other than
  // kCost still matches.
  const std::optional<std::string> computed = crypt_text(password, std::string(bcrypt_text).c_str());
  return computed && computed->size() == bcrypt_text.size() &&
         CRYPTO_memcmp(computed->data(), bcrypt_text.data(), computed->size()) == 0;
}

}  // namespace Pavona::Users
