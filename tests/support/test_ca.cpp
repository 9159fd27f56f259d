/*
 * Makes P-256 keys and X.509 certificates with OpenSSL and stores them as PEM files in a temporary
 * folder. An authority signs itself; a server certificate gets its own key, its names and
 * extensions, and then the authority's signature. Signing comes last in both cases, because the
 * signature covers the fields and extensions set before it. Trusted and untrusted certificates
 * take the same path and share the folder, differing in the authority and the serial counter.
 */
#include "tests/support/test_ca.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace TestSupport {

namespace {

// Makes an OpenSSL free function part of the pointer's type, so the owning pointers below release
// their objects on exceptions too.
template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("TestCA: ") + what + " failed");
}

KeyPtr make_key() {
  KeyPtr key{EVP_EC_gen("P-256")};
  check(key != nullptr, "key generation");
  return key;
}

// The context carries both certificates because some values are computed from them: "hash" from
// the subject's public key, "keyid:always" from the issuer's key identifier. The subject's key
// must therefore be set before this is called.
void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  check(ext != nullptr, "extension");
  // The certificate takes a copy, so the extension made here is still ours to free; -1 appends it
  // at the end.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// Returns the certificate unsigned, so that callers can still add extensions. A null `issuer`
// makes it name itself as issuer, as a root does.
CertPtr make_cert(EVP_PKEY* key, const std::string& common_name, X509* issuer, long serial) {
  CertPtr cert{X509_new()};
  // The field counts from zero: 2 means version 3, the one that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Starting an hour in the past tolerates clocks that differ a little.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24L * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(common_name.c_str()), -1,
                             -1, 0);
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
  return cert;
}

std::string to_pem(X509* cert) {
  BioPtr bio{BIO_new(BIO_s_mem())};
  PEM_write_bio_X509(bio.get(), cert);
  char* data = nullptr;
  // `data` points into the BIO's own memory, so the text is copied out before the BIO is freed on
  // return.
  long len = BIO_get_mem_data(bio.get(), &data);
  return {data, static_cast<size_t>(len)};
}

std::string to_pem(EVP_PKEY* key) {
  BioPtr bio{BIO_new(BIO_s_mem())};
  // Without a cipher or passphrase the key is written unencrypted, so it can be loaded without a
  // prompt.
  PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long len = BIO_get_mem_data(bio.get(), &data);
  return {data, static_cast<size_t>(len)};
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  check(out.good(), "writing a certificate file");
}

bool is_ip(const std::string& name) {
  // Sixteen bytes hold an IPv6 address, the larger of the two kinds.
  unsigned char buf[16];
  return inet_pton(AF_INET, name.c_str(), buf) == 1 || inet_pton(AF_INET6, name.c_str(), buf) == 1;
}

std::string make_temp_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "nimbrel-ca-XXXXXX").string();
  // mkdtemp replaces the six X's in place, so `pattern` holds the real folder's path afterwards.
  check(mkdtemp(pattern.data()) != nullptr, "mkdtemp");
  return pattern;
}

struct Authority {
  KeyPtr key;
  CertPtr cert;
};

Authority make_authority(const std::string& name) {
  Authority ca{make_key(), nullptr};
  ca.cert = make_cert(ca.key.get(), name, nullptr, 1);
  add_extension(ca.cert.get(), ca.cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_extension(ca.cert.get(), ca.cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  // issue_with() refers to this identifier through "keyid:always"; without it that extension could
  // not be built.
  add_extension(ca.cert.get(), ca.cert.get(), NID_subject_key_identifier, "hash");
  // X509_sign returns the signature's size, and 0 on failure.
  check(X509_sign(ca.cert.get(), ca.key.get(), EVP_sha256()) > 0, "CA signing");
  return ca;
}

IssuedCert issue_with(const Authority& ca, const std::vector<std::string>& names, long serial, const std::string& dir) {
  check(!names.empty(), "issuing a certificate without names");
  KeyPtr key = make_key();
  CertPtr cert = make_cert(key.get(), names.front(), ca.cert.get(), serial);
  std::string san;
  for (const auto& n : names) {
    if (!san.empty()) san += ",";
    san += (is_ip(n) ? "IP:" : "DNS:") + n;
  }
  add_extension(cert.get(), ca.cert.get(), NID_subject_alt_name, san);
  add_extension(cert.get(), ca.cert.get(), NID_basic_constraints, "critical,CA:FALSE");
  add_extension(cert.get(), ca.cert.get(), NID_ext_key_usage, "serverAuth");
  add_extension(cert.get(), ca.cert.get(), NID_authority_key_identifier, "keyid:always");
  check(X509_sign(cert.get(), ca.key.get(), EVP_sha256()) > 0, "certificate signing");

  IssuedCert issued;
  issued.cert_pem = to_pem(cert.get()) + to_pem(ca.cert.get());
  issued.key_pem = to_pem(key.get());
  // The serial also names the files, so certificates written to one folder need different serials
  // or they overwrite each other.
  const std::string stem = dir + "/cert-" + std::to_string(serial);
  issued.cert_file = stem + ".pem";
  issued.key_file = stem + ".key";
  write_file(issued.cert_file, issued.cert_pem);
  write_file(issued.key_file, issued.key_pem);
  return issued;
}

}  // namespace

struct TestCA::Keys {
  Authority ca;
};

TestCA& TestCA::instance() {
  static TestCA ca;
  return ca;
}

TestCA::TestCA() : keys_(new Keys{make_authority("Nimbrel Test CA")}), dir_(make_temp_dir()) {
  ca_pem_ = to_pem(keys_->ca.cert.get());
  ca_file_ = dir_ + "/ca.pem";
  write_file(ca_file_, ca_pem_);
}

TestCA::~TestCA() {
  delete keys_;
  // With an error code remove_all reports failure instead of throwing, which a destructor must not
  // do.
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

IssuedCert TestCA::issue(const std::vector<std::string>& dns_names) {
  // The CA itself has serial 1, so the first certificate issued gets 2.
  return issue_with(keys_->ca, dns_names, ++serial_, dir_);
}

IssuedCert TestCA::issue_untrusted(const std::vector<std::string>& dns_names) {
  static Authority stranger = make_authority("Untrusted Test CA");
  // Counting from 1001 keeps these file names apart from those of issue(), which start at 2 in the
  // same folder.
  static int serial = 1000;
  return issue_with(stranger, dns_names, ++serial, instance().dir_);
}

}  // namespace TestSupport
