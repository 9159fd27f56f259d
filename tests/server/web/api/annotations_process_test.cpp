// GET /api/v1/annotations/:id from the server program in front of the fake archive, with
// `cache_annotations` on: which archive file the server asks for, the redirect it follows (only
// to https; a host there that cannot be reached is 502), the documents it keeps in the
// `annotations` table and answers from there without asking the archive again, and the version
// tag a client revalidates with.
#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tests/server/startup/server_process.hpp"
#include "tests/server/web/api/server_tables.hpp"
#include "tests/support/fake_archive/fake_archive.hpp"

namespace {

// The first 16 hexadecimal digits of the document's SHA-256.
std::string version_tag(const std::string& document) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(document.data(), document.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < 8; ++i) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

std::string document_of(const std::string& type) {
  return R"(<?xml version="1.0" encoding="UTF-8"?><document><annotations><annotation id="a1" type=")" + type +
         R"("><TEXT>Look &amp; see</TEXT></annotation></annotations></document>)";
}

// A file host of the archive that refuses every connection: its name leads to a loopback
// port that is bound and never listens.
constexpr std::string_view kClosedFileHost = "ia800999.us.archive.org";

// A loopback socket bound to a port of its own that never listens: connections to it are refused.
int refusing_socket() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    throw std::runtime_error("annotations test: no loopback socket to refuse with");
  return fd;
}

// `environment` with the closed file host's connections sent to the port of `refusing`.
StartupTest::EnvironmentOverrides with_closed_host(StartupTest::EnvironmentOverrides environment, int refusing) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  ::getsockname(refusing, reinterpret_cast<sockaddr*>(&address), &size);
  for (auto& [name, value] : environment) {
    if (name == "NIMBREL_TEST_RESOLVE")
      value += "," + std::string(kClosedFileHost) + ":443=127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  }
  return environment;
}

class Annotations : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    archive = new TestSupport::FakeArchive();
    refusing = refusing_socket();
    server = new StartupTest::ReadyServer(with_closed_host(archive->environment(), refusing), {},
                                          "cache_annotations: true\n");
    ApiTest::make_tables(*server);
  }
  static void TearDownTestSuite() {
    delete server;
    delete archive;
    ::close(refusing);
  }

  // The answer once the server has a database connection for it: on a loaded machine the
  // shared database may keep it waiting past its checkout limit, which the server answers with
  // 503 and Retry-After before it asks the archive anything. Asked again then, a few times.
  static HttpTest::Reply get(const std::string& id, const std::string& headers = {}) {
    HttpTest::Reply reply;
    for (int attempt = 0; attempt < 5; ++attempt) {
      reply = server->ask("GET", "/api/v1/annotations/" + id, headers);
      if (reply.status != 503 || !reply.header("Retry-After")) break;
    }
    return reply;
  }

  static inline TestSupport::FakeArchive* archive = nullptr;
  static inline StartupTest::ReadyServer* server = nullptr;
  static inline int refusing = -1;
};

struct ArchiveFile {
  std::string id;
  std::string path;
};

void PrintTo(const ArchiveFile& file, std::ostream* out) { *out << file.id; }

class ArchiveFiles : public Annotations, public testing::WithParamInterface<ArchiveFile> {};

TEST_P(ArchiveFiles, AreAskedForByCollectionAndFileName) {
  const ArchiveFile& file = GetParam();
  const std::string document = document_of("branding");
  archive->add_document(file.path, document);
  const HttpTest::Reply reply = get(file.id);
  EXPECT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.header("Content-Type").value_or(""), "text/xml");
  EXPECT_EQ(reply.header("ETag").value_or(""), version_tag(document));
  EXPECT_EQ(reply.body, document);
}

INSTANTIATE_TEST_SUITE_P(
    Ids, ArchiveFiles,
    testing::Values(ArchiveFile{"aBcDeFgHiJk", "/download/youtubeannotations_26/aB.tar/aBc%2FaBcDeFgHiJk.xml"},
                    // A leading "-" names collection 64 and becomes "A" in the file's name.
                    ArchiveFile{"-abcdefghij", "/download/youtubeannotations_64/Aa.tar/Aab%2FAabcdefghij.xml"},
                    ArchiveFile{"_abcdefghij", "/download/youtubeannotations_63/_a.tar/_ab%2F_abcdefghij.xml"},
                    ArchiveFile{"0abcdefghij", "/download/youtubeannotations_52/0a.tar/0ab%2F0abcdefghij.xml"}));

struct CacheCase {
  std::string id;
  std::string type;
  bool stored;
};

void PrintTo(const CacheCase& c, std::ostream* out) { *out << c.type; }

class CacheRule : public Annotations, public testing::WithParamInterface<CacheCase> {};

TEST_P(CacheRule, KeepsDocumentsWithAnnotationsOfOtherKinds) {
  const CacheCase& c = GetParam();
  const std::string document = document_of(c.type);
  archive->add_document("/download/youtubeannotations_15/Pc.tar/Pca%2F" + c.id + ".xml", document);
  const HttpTest::Reply first = get(c.id);
  ASSERT_EQ(first.status, 200);
  const std::size_t asked = archive->site_requests();
  const HttpTest::Reply second = get(c.id);
  EXPECT_EQ(second.status, 200);
  EXPECT_EQ(second.body, document);
  EXPECT_EQ(second.header("ETag"), first.header("ETag"));
  EXPECT_EQ(archive->site_requests(), asked + (c.stored ? 0 : 1));
}

INSTANTIATE_TEST_SUITE_P(Types, CacheRule,
                         testing::Values(CacheCase{"Pcacheone01", "branding", false},
                                         CacheCase{"Pcachetwo02", "card", false},
                                         CacheCase{"Pcachetri03", "drawer", false},
                                         CacheCase{"Pcachefor04", "text", true},
                                         CacheCase{"Pcachefiv05", "highlight", true}));

TEST_F(Annotations, AMatchingVersionTagGetsNotModified) {
  const std::string document = document_of("text");
  archive->add_document("/download/youtubeannotations_21/Vt.tar/Vta%2FVtagcheck01.xml", document);
  const std::string tag = version_tag(document);
  const HttpTest::Reply fresh = get("Vtagcheck01", "If-None-Match: " + tag + "\r\n");
  EXPECT_EQ(fresh.status, 304);
  EXPECT_EQ(fresh.body, "");
  const HttpTest::Reply stored = get("Vtagcheck01", "If-None-Match: " + tag + "\r\n");
  EXPECT_EQ(stored.status, 304);
  EXPECT_EQ(stored.body, "");
  const HttpTest::Reply other = get("Vtagcheck01", "If-None-Match: \"" + tag + "\"\r\n");
  EXPECT_EQ(other.status, 200);
  EXPECT_EQ(other.body, document);
}

struct Refusal {
  std::string id;
  std::optional<std::string> location;
  int status;
  std::string query;  // after the id: the default source, or one named
};

void PrintTo(const Refusal& r, std::ostream* out) { *out << r.id; }

class ArchiveRefusals : public Annotations, public testing::WithParamInterface<Refusal> {};

TEST_P(ArchiveRefusals, PassOnAsTheApisErrorObject) {
  const Refusal& r = GetParam();
  const std::string path =
      "/download/youtubeannotations_17/" + r.id.substr(0, 2) + ".tar/" + r.id.substr(0, 3) + "%2F" + r.id + ".xml";
  archive->add_document(path, document_of("text"));
  archive->redirect(path, r.location);
  const std::size_t files = archive->file_requests();
  const HttpTest::Reply reply = get(r.id + r.query);
  EXPECT_EQ(reply.status, r.status) << reply.body;
  EXPECT_EQ(reply.header("Content-Type").value_or(""), "application/json");
  const boost::json::object error = boost::json::parse(reply.body).as_object();
  EXPECT_FALSE(error.at("error").as_string().empty()) << reply.body;
  EXPECT_FALSE(error.contains("errorBacktrace")) << reply.body;
  EXPECT_FALSE(reply.header("ETag"));
  if (!r.location || !r.location->starts_with("https://")) {
    EXPECT_EQ(archive->file_requests(), files);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ArchiveRefusals,
    testing::Values(
        // The redirect is followed to https addresses only.
        Refusal{"Redirplain1",
                "http://" + std::string(TestSupport::FakeArchive::kFileHost) +
                    "/download/youtubeannotations_17/Re.tar/Red%2FRedirplain1.xml",
                502, ""},
        Refusal{"Redirother2", "ftp://" + std::string(TestSupport::FakeArchive::kFileHost) + "/x.xml", 502, ""},
        // No "Location": the site's own status.
        Refusal{"Renolocat03", std::nullopt, 404, ""},
        // The file host has nothing at the address.
        Refusal{"Remissing04", "https://" + std::string(TestSupport::FakeArchive::kFileHost) + "/nothing.xml", 404, ""},
        // The file host refuses the connection: the archive could not be reached, not this
        // server's failure.
        Refusal{"Reclosing05", "https://" + std::string(kClosedFileHost) + "/download/Reclosing05.xml", 502,
                "?source=archive"}));

// An id that is not a video id is the client's mistake: 400 with the API's error object, and
// nothing is asked of the archive or the platform.
class MalformedId : public Annotations, public testing::WithParamInterface<std::string> {};

TEST_P(MalformedId, IsRefusedBeforeAnythingIsAsked) {
  const std::size_t asked = archive->site_requests() + archive->file_requests();
  for (const std::string source : {"", "?source=youtube"}) {
    const HttpTest::Reply reply = get(GetParam() + source);
    EXPECT_EQ(reply.status, 400) << source;
    EXPECT_EQ(reply.header("Content-Type").value_or(""), "application/json");
    const boost::json::object error = boost::json::parse(reply.body).as_object();
    EXPECT_FALSE(error.at("error").as_string().empty()) << reply.body;
    EXPECT_FALSE(error.contains("errorBacktrace")) << reply.body;
  }
  EXPECT_EQ(archive->site_requests() + archive->file_requests(), asked);
}

INSTANTIATE_TEST_SUITE_P(Answers, MalformedId,
                         testing::Values("abc", "aaaaaaaaaaaaaaa", "x-abcdefghijk", "x.aaaaaaaaaaa", "aaaaaaaaaa%FF",
                                         "%00aaaaaaaaaaa"));

}  // namespace
