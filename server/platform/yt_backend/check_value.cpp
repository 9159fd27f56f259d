#include "server/platform/yt_backend/check_value.hpp"

#include "lib/quillon/base64.hpp"
#include "server/base/config/config.hpp"
#include "server/base/text/clock.hpp"

#include <openssl/evp.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace Pavona::YtBackend {

namespace {

constexpr std::size_t kKeySize = 16;

struct CipherFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

}  // namespace

std::string companion_check_value(std::string_view data, std::int64_t unix_seconds, std::string_view key) {
  if (key.size() < kKeySize)
    throw std::invalid_argument("Key length too short: wanted 16, got " + std::to_string(key.size()));
  const std::string plain = std::to_string(unix_seconds) + "|" + std::string(data);

  std::unique_ptr<EVP_CIPHER_CTX, CipherFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx) throw std::runtime_error("Cannot set up the AES cipher");
  const auto* key_bytes = reinterpret_cast<const unsigned char*>(key.data());
  if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, key_bytes, nullptr) != 1)
    throw std::runtime_error("Cannot set up the AES cipher");

  std::string cipher(plain.size() + kKeySize, '\0');
  auto* out = reinterpret_cast<unsigned char*>(cipher.data());
  int written = 0;
  int last = 0;
  const bool ok = EVP_EncryptUpdate(ctx.get(), out, &written, reinterpret_cast<const unsigned char*>(plain.data()),
                                    static_cast<int>(plain.size())) == 1 &&
                  EVP_EncryptFinal_ex(ctx.get(), out + written, &last) == 1;
  if (!ok) throw std::runtime_error("AES encryption failed");
  cipher.resize(static_cast<std::size_t>(written + last));
  return Quillon::base64_url_encode(cipher);
}

std::string pavona_companion_encrypt(std::string_view data) {
  const std::int64_t seconds =
      std::chrono::duration_cast<std::chrono::seconds>(current_time().time_since_epoch()).count();
  const std::string& key = CONFIG().pavona_companion_key;
  // A page asks for the value of its video more than once, and the pages of one video come in
  // bursts: the last value is taken again for the same second, data and key.
  struct Last {
    std::int64_t seconds = 0;
    std::string data;
    std::string key;
    std::string value;
  };
  thread_local Last last;
  if (last.value.empty() || last.seconds != seconds || last.data != data || last.key != key) {
    std::string value = companion_check_value(data, seconds, key);
    last.seconds = seconds;
    last.data.assign(data);
    last.key = key;
    last.value = std::move(value);
  }
  return last.value;
}

}  // namespace Pavona::YtBackend
