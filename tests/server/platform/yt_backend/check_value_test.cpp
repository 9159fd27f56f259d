/*
 * Checks the value computed from the current second, some data and a key, both by decrypting it
 * and by comparing calls with each other. pavona_companion_encrypt takes the key from the global
 * configuration and the time from the global clock, so the fixture sets the first and at() the
 * second before each call. companion_check_value gets the same inputs as arguments and serves as
 * the reference.
 */
#include "server/platform/yt_backend/check_value.hpp"

#include "lib/quillon/base64.hpp"
#include "server/base/config/config.hpp"
#include "server/base/text/clock.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <chrono>
#include <stdexcept>
#include <string>

namespace {

constexpr const char* kKey = "0123456789abcdef";
constexpr const char* kLongerKey = "0123456789abcdefWXYZ";
constexpr const char* kVideo = "dQw4w9WgXcQ";

// Undoes the value with AES-128 in ECB mode after decoding the Base64. OpenSSL reads exactly 16
// bytes from the key pointer, so the key must have at least that many.
std::string decrypt(const std::string& value, const std::string& key) {
  const std::string cipher = Quillon::base64_decode(value);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  // OpenSSL may write up to one block more than the input while decrypting, hence the 16 spare
  // bytes.
  std::string plain(cipher.size() + 16, '\0');
  int n = 0;
  int last = 0;
  EVP_DecryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, reinterpret_cast<const unsigned char*>(key.data()), nullptr);
  EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.data()), &n,
                    reinterpret_cast<const unsigned char*>(cipher.data()), static_cast<int>(cipher.size()));
  // The last block is held back until this call, which checks its padding and writes after the n
  // bytes already there. For a 32-byte cipher of 22 characters n is 16 and last is 6. The result
  // is kept so that the context is freed before the throw.
  const int ok = EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(plain.data()) + n, &last);
  EVP_CIPHER_CTX_free(ctx);
  if (ok != 1) throw std::runtime_error("does not decrypt");
  plain.resize(static_cast<std::size_t>(n) + static_cast<std::size_t>(last));
  return plain;
}

class CheckValue : public testing::Test {
 protected:
  CheckValue() {
    Pavona::Config config;
    config.pavona_companion_key = kKey;
    Pavona::set_config(config);
  }
  // An empty function takes away the fixed clock, so that it does not reach later tests in the
  // same process.
  ~CheckValue() override { Pavona::set_clock({}); }

  std::string at(std::chrono::milliseconds since_epoch, std::string_view data = kVideo) {
    // The time is captured by value because the clock stays installed after at() has returned.
    Pavona::set_clock([since_epoch] { return Pavona::Time(since_epoch); });
    return Pavona::YtBackend::pavona_companion_encrypt(data);
  }
};

}  // namespace

TEST_F(CheckValue, EncryptsTheTimeAndTheDataUnderTheKey) {
  const std::string value = at(std::chrono::seconds(1700000000));
  // The text is 10 digits, a bar and 11 characters, 22 bytes, padded to two blocks of 16. Base64
  // turns 32 bytes into 44 characters with exactly one '=' at the end, which the next two lines
  // confirm.
  EXPECT_EQ(value.size(), 44u);
  EXPECT_EQ(value.back(), '=');
  EXPECT_NE(value[42], '=');
  EXPECT_EQ(value.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_="),
            std::string::npos);
  EXPECT_EQ(decrypt(value, kKey), "1700000000|dQw4w9WgXcQ");
}

TEST_F(CheckValue, StaysTheSameWithinASecondAndChangesOnlyItsFirstBlockAfter) {
  const std::string early = at(std::chrono::milliseconds(1700000000'100));
  const std::string late = at(std::chrono::milliseconds(1700000000'900));
  const std::string next = at(std::chrono::milliseconds(1700000001'000));
  EXPECT_EQ(early, late);
  EXPECT_NE(early, next);
  const std::string a = Quillon::base64_decode(early);
  const std::string b = Quillon::base64_decode(next);
  ASSERT_EQ(a.size(), 32u);
  ASSERT_EQ(b.size(), 32u);
  // ECB encrypts each block by itself. The first holds "1700000000|dQw4w" and changes with the
  // second; the other holds "9WgXcQ" and padding, so it stays the same.
  EXPECT_NE(a.substr(0, 16), b.substr(0, 16));
  EXPECT_EQ(a.substr(16), b.substr(16));
}

// Calls in turn for other seconds, data and keys, each coming back to an earlier one: every
// value is the one its own second, data and key give.
TEST_F(CheckValue, EachCallHasTheValueOfItsOwnSecondDataAndKey) {
  struct Call {
    std::int64_t milliseconds;
    const char* data;
    const char* key;
  };
  // The order matters: after each change of data, second or key a later call returns to the
  // earlier inputs, so a value wrongly remembered from the call before would show up.
  const Call calls[] = {{1700000000'100, kVideo, kKey},
                        {1700000000'200, kVideo, kKey},
                        {1700000000'300, "aaaaaaaaaaa", kKey},
                        {1700000000'400, kVideo, kKey},
                        {1700000001'000, kVideo, kKey},
                        {1700000000'999, kVideo, kKey},
                        {1700000000'999, kVideo, "fedcba9876543210"},
                        {1700000000'999, kVideo, kKey}};
  for (const Call& call : calls) {
    Pavona::Config config;
    config.pavona_companion_key = call.key;
    Pavona::set_config(config);
    // The division drops the milliseconds: 1700000000'999 gives second 1700000000, the same as
    // 1700000000'100.
    EXPECT_EQ(at(std::chrono::milliseconds(call.milliseconds), call.data),
              Pavona::YtBackend::companion_check_value(call.data, call.milliseconds / 1000, call.key))
        << call.milliseconds << " " << call.data << " " << call.key;
  }
}

// The longer key begins with the same 16 characters as the short one, so its last four, "WXYZ",
// must have no effect.
TEST_F(CheckValue, UsesTheFirstSixteenBytesOfALongerKey) {
  const std::string with_short = Pavona::YtBackend::companion_check_value(kVideo, 1700000000, kKey);
  const std::string with_long = Pavona::YtBackend::companion_check_value(kVideo, 1700000000, kLongerKey);
  EXPECT_EQ(with_short, with_long);
}

TEST_F(CheckValue, RefusesAShortKey) {
  try {
    Pavona::YtBackend::companion_check_value(kVideo, 1700000000, "0123456789abcde");
    // Reached only when nothing was thrown; FAIL records a failure and returns, so the handler
    // below is not involved.
    FAIL() << "no error";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Key length too short: wanted 16, got 15");
  }
}
