#pragma once
// The keys made once per installation and kept in the data root: the companion key and the
// HMAC key of the web server in `secrets.txt`, and the database password in
// `database-password`. Both files are 0600 from their creation on.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace Nimbrel {

struct InstallationKeys {
  std::string companion;  // 16 letters and digits
  std::string hmac;       // 48 letters and digits when made here
};

// `length` characters drawn uniformly from a-z, A-Z, 0-9 with the system's secure random
// source (getrandom), rejecting draws that would favour some characters.
std::string randomAlphanumeric(std::size_t length);

// True when `text` is made only of a-z, A-Z and 0-9.
bool isAlphanumeric(std::string_view text);

// The keys of `dataRoot`/secrets.txt when it holds exactly two non-empty lines (blank lines
// ignored, a carriage return counts as text) of letters and digits, the first 16 long;
// otherwise a new pair, written atomically with mode 0600 over whatever was there. Throws
// std::system_error when the new file cannot be written.
InstallationKeys loadOrCreateSecrets(const std::filesystem::path& dataRoot);

// The password of the database user: `dataRoot`/database-password when it holds 32 letters
// and digits (and an optional line feed); otherwise a new one, written atomically with mode
// 0600. Throws std::system_error when the new file cannot be written.
std::string loadOrCreateDatabasePassword(const std::filesystem::path& dataRoot);

// The form in which PostgreSQL stores a SCRAM-SHA-256 password ("SCRAM-SHA-256$<iterations>:
// <salt>$<stored key>:<server key>", Base64), for `password` of letters and digits (which
// SASLprep leaves unchanged), with a fresh random salt.
std::string scramSha256Verifier(std::string_view password, int iterations = 4096);
std::string scramSha256Verifier(std::string_view password, std::string_view salt, int iterations);

}  // namespace Nimbrel
