#pragma once
// A certificate authority made fresh for each test process. It signs server certificates for
// any host names (the platform's real names included), so fakes on loopback can speak TLS
// to clients that verify peers against ca_file().
#include <string>
#include <vector>

namespace TestSupport {

struct IssuedCert {
  std::string cert_pem;  // leaf certificate followed by the CA certificate
  std::string key_pem;
  std::string cert_file;
  std::string key_file;
};

class TestCA {
 public:
  // The process's CA, created on first use in a temporary folder removed at exit.
  static TestCA& instance();

  const std::string& ca_pem() const { return ca_pem_; }
  const std::string& ca_file() const { return ca_file_; }

  // A certificate for `dns_names` (the first is the subject name; entries that parse as IP
  // addresses become IP subject-alternative names), valid for a day.
  IssuedCert issue(const std::vector<std::string>& dns_names);

  // A certificate for the same names signed by a CA nobody trusts, for refusal tests.
  static IssuedCert issue_untrusted(const std::vector<std::string>& dns_names);

  ~TestCA();
  TestCA(const TestCA&) = delete;
  TestCA& operator=(const TestCA&) = delete;

 private:
  TestCA();
  struct Keys;
  Keys* keys_;
  std::string dir_;
  std::string ca_pem_;
  std::string ca_file_;
  int serial_ = 1;
};

}  // namespace TestSupport
