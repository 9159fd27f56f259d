#pragma once
// The secrets of a connection string, kept out of the messages built from libpq's text.
// libpq quotes what it cannot read: a token it cannot percent-decode (which may be the
// password), the whole URI when its host is malformed, and the host, port or database it read
// from a URL whose password holds an unencoded "/" or "@" (so that pieces of the password
// land there).
#include <string>
#include <string_view>
#include <vector>

namespace Pavona::Pg {

class ConninfoSecrets {
 public:
  // The secrets `conninfo` carries, found without libpq so that an unreadable string has
  // them too: in a postgres:// or postgresql:// URL its user information (everything before
  // the "@" that ends it, whichever "@" libpq would take) and the password within it; a
  // password= parameter of the URL's query or of a key=value string. Each counts as written
  // and percent-decoded (or unquoted); a password that separators split also gives its
  // pieces of three characters or more.
  explicit ConninfoSecrets(std::string_view conninfo);

  // Adds a secret known another way (the password as libpq read it).
  void add(std::string_view secret);

  // `message` with every occurrence of a secret written as "***", longer secrets first.
  std::string redact(std::string_view message) const;

 private:
  // The user information and query of a URL, after its scheme.
  void add_url(std::string_view rest);
  // keyword=value pairs.
  void add_keywords(std::string_view conninfo);
  void add_password(std::string_view password);

  std::vector<std::string> secrets_;
};

}  // namespace Pavona::Pg
