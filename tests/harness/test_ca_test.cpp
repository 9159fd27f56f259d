/*
 * Issues leaf certificates from the test CA and runs OpenSSL's own chain and host name
 * verification on them, expecting success for each listed name and failure for a foreign name or a
 * foreign issuer.
 */
#include "tests/support/test_ca.hpp"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>
#include <string>

namespace {

// Verifies `chain_pem` (leaf first) against the test CA and checks it names `host`.
bool verifies_for(const std::string& chain_pem, const std::string& host) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio{BIO_new_mem_buf(chain_pem.data(), static_cast<int>(chain_pem.size())),
                                                BIO_free};
  std::unique_ptr<X509, decltype(&X509_free)> leaf{PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), X509_free};
  std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store{X509_STORE_new(), X509_STORE_free};
  X509_STORE_load_file(store.get(), TestSupport::TestCA::instance().ca_file().c_str());
  std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> ctx{X509_STORE_CTX_new(), X509_STORE_CTX_free};
  // No intermediates are passed and just the first PEM block was read, so the leaf must be signed
  // directly by a certificate in the store.
  X509_STORE_CTX_init(ctx.get(), store.get(), leaf.get(), nullptr);
  // Makes the host name part of X509_verify_cert, so one result covers both chain and name.
  X509_VERIFY_PARAM_set1_host(X509_STORE_CTX_get0_param(ctx.get()), host.c_str(), host.size());
  return X509_verify_cert(ctx.get()) == 1;
}

}  // namespace

TEST(TestCA, IssuedCertificatesVerifyForTheirNamesOnly) {
  auto& ca = TestSupport::TestCA::instance();
  auto cert = ca.issue({"www.youtube.com", "i.ytimg.com"});
  EXPECT_TRUE(verifies_for(cert.cert_pem, "www.youtube.com"));
  EXPECT_TRUE(verifies_for(cert.cert_pem, "i.ytimg.com"));
  EXPECT_FALSE(verifies_for(cert.cert_pem, "evil.example"));
  // The name matches here, so the failure has to come from the issuer.
  EXPECT_FALSE(verifies_for(TestSupport::TestCA::issue_untrusted({"www.youtube.com"}).cert_pem, "www.youtube.com"));
}
