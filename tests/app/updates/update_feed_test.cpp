/*
 * Tests the path of an update from signed feed bytes to an announced version. SigningKey makes
 * real Ed25519 keys and signatures, which feed the checks of UpdateFeed's signature, document and
 * version rules. The Updater tests then combine these in AppUpdater::evaluate, and drive live
 * checks through the GLib main loop, where readiness and results arrive on later turns. The
 * remaining tests cover the bundle's configuration file and the update messages in the supported
 * languages.
 */
#include "app/updates/update_feed.hpp"

#include "app/platform/main_loop_task.hpp"
#include "app/platform/settings_table.hpp"
#include "app/updates/app_updater.hpp"
#include "tests/app/test_files.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>

using namespace Nimbrel;

namespace {

std::string base64(const unsigned char* data, std::size_t size) {
  // Base64 turns 3 bytes, or a last partial group, into 4 characters: a 32-byte key takes 4 * 11 =
  // 44 and a 64-byte signature 4 * 22 = 88. EVP_EncodeBlock also writes a closing NUL, which lands
  // on the string's own terminator, and returns the length without it.
  std::string out(4 * ((size + 2) / 3), '\0');
  out.resize(static_cast<std::size_t>(
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size))));
  return out;
}

// An Ed25519 key made for the test: its public half and signatures in Base64.
class SigningKey {
 public:
  SigningKey() {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                        EVP_PKEY_CTX_free);
    // Key generation has to be initialized on the context before EVP_PKEY_keygen may use it.
    EVP_PKEY_keygen_init(context.get());
    EVP_PKEY_keygen(context.get(), &key_);
  }
  ~SigningKey() { EVP_PKEY_free(key_); }

  std::string publicKey() const {
    unsigned char raw[32];
    // Passed in as the room available and set by the call to the bytes written.
    std::size_t size = sizeof raw;
    EVP_PKEY_get_raw_public_key(key_, raw, &size);
    return base64(raw, size);
  }
  std::string sign(std::string_view message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // The digest argument must be null because Ed25519 does its own hashing. For the same reason
    // the message is signed in one EVP_DigestSign call and not fed in pieces.
    EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_);
    unsigned char signature[64];
    std::size_t size = sizeof signature;
    EVP_DigestSign(context.get(), signature, &size, reinterpret_cast<const unsigned char*>(message.data()),
                   message.size());
    return base64(signature, size);
  }

 private:
  // Null at first so that EVP_PKEY_keygen allocates the key; this object owns it from then on and
  // the destructor releases it.
  EVP_PKEY* key_ = nullptr;
};

// Signatures cover these exact bytes, so even a change of spacing gives a different message. The
// updater tests depend on version 1.4.0 being newer than 1.3.9.
const std::string kFeed =
    R"({"version":"1.4.0","url":"https://example.org/nimbrel-1.4.0.tar.zst","notes":"Faster start."})";

TEST(UpdateFeed, ASignatureVerifiesOnlyForItsKeyAndItsBytes) {
  const SigningKey key, other;
  const std::string signature = key.sign(kFeed);
  EXPECT_TRUE(UpdateFeed::verifySignature(kFeed, signature, key.publicKey()));
  // A line break after the Base64 is tolerated, as when the signature is read from a text file.
  EXPECT_TRUE(UpdateFeed::verifySignature(kFeed, signature + "\n", key.publicKey()));
  EXPECT_FALSE(UpdateFeed::verifySignature(kFeed, signature, other.publicKey()));
  EXPECT_FALSE(UpdateFeed::verifySignature(kFeed + " ", signature, key.publicKey()));
  EXPECT_FALSE(UpdateFeed::verifySignature(kFeed, other.sign(kFeed), key.publicKey()));
  EXPECT_FALSE(UpdateFeed::verifySignature(kFeed, "", key.publicKey()));
  // Dropping 4 of the 88 characters leaves well-formed Base64 that decodes to 61 bytes, so it is
  // the length that is wrong here. The next case keeps the length but uses a character outside the
  // Base64 alphabet.
  EXPECT_FALSE(UpdateFeed::verifySignature(kFeed, signature.substr(4), key.publicKey()));
  EXPECT_FALSE(UpdateFeed::verifySignature(kFeed, "!" + signature.substr(1), key.publicKey()));
  EXPECT_FALSE(UpdateFeed::verifySignature(kFeed, signature, ""));
}

struct FeedCase {
  std::string name;
  std::string bytes;
  bool accepted;
};

void PrintTo(const FeedCase& c, std::ostream* out) { *out << c.name; }

class FeedDocuments : public ::testing::TestWithParam<FeedCase> {};

TEST_P(FeedDocuments, AreReadWithinTheirBounds) {
  EXPECT_EQ(UpdateFeed::parse(GetParam().bytes).has_value(), GetParam().accepted);
}

// A version of dotted numbers and an https address are required; notes may be absent but must be
// text when present. In TooLarge the notes alone fill kMaxFeedBytes, so the document exceeds the
// limit whatever its value.
INSTANTIATE_TEST_SUITE_P(
    Documents, FeedDocuments,
    ::testing::Values(FeedCase{"Complete", kFeed, true},
                      FeedCase{"NoNotes", R"({"version":"2","url":"https://a.example/x"})", true},
                      FeedCase{"HttpURL", R"({"version":"2","url":"http://a.example/x"})", false},
                      FeedCase{"FileURL", R"({"version":"2","url":"file:///etc/passwd"})", false},
                      FeedCase{"SpaceInURL", R"({"version":"2","url":"https://a.example/x y"})", false},
                      FeedCase{"BadVersion", R"({"version":"2.x","url":"https://a.example/x"})", false},
                      FeedCase{"EmptyComponent", R"({"version":"2..1","url":"https://a.example/x"})", false},
                      FeedCase{"NestedNotes", R"({"version":"2","url":"https://a.example/x","notes":{}})", false},
                      FeedCase{"NotAnObject", R"(["2"])", false},
                      FeedCase{"TooLarge",
                               R"({"version":"2","url":"https://a.example/x","notes":")" +
                                   std::string(UpdateFeed::kMaxFeedBytes, 'a') + "\"}",
                               false}),
    [](const auto& info) { return info.param.name; });

TEST(UpdateFeed, VersionsCompareByNumbers) {
  // As text "1.10" would sort before "1.9"; compared by component, 10 is greater than 9. Missing
  // components count as zero, which makes 1.2 equal to 1.2.0.
  EXPECT_LT(UpdateFeed::compareVersions("1.9", "1.10"), 0);
  EXPECT_EQ(UpdateFeed::compareVersions("1.2", "1.2.0"), 0);
  EXPECT_GT(UpdateFeed::compareVersions("2", "1.99.99"), 0);
  // Nine components are too many, and the next line's ten digits are too long for one component.
  EXPECT_FALSE(UpdateFeed::isValidVersion("1.2.3.4.5.6.7.8.9"));
  EXPECT_FALSE(UpdateFeed::isValidVersion("1234567890"));
  EXPECT_FALSE(UpdateFeed::isValidVersion(""));
}

class Updater : public ::testing::Test {
 protected:
  AppUpdater::Configuration configuration(std::string version) const {
    // Points at a loopback port where no server is expected, so a live check fails without leaving
    // the machine. Tests that call evaluate hand over the bytes directly and need no server.
    return {std::move(version), "http://127.0.0.1:9/feed.json", key_.publicKey()};
  }
  // Must be declared before defaults_, whose initializer uses this folder's path.
  NimbrelTest::TempFolder folder_{"nimbrel-updater"};
  Platform::UserDefaults defaults_{folder_ / "defaults.json"};
  SigningKey key_;
};

TEST_F(Updater, ANewerSignedVersionIsAnnouncedAndNothingElse) {
  AppUpdater updater(configuration("1.3.9"), defaults_);
  const std::string signature = key_.sign(kFeed);
  const AppUpdater::Result available = updater.evaluate(kFeed, signature);
  EXPECT_EQ(available.kind, AppUpdater::Result::Kind::available);
  EXPECT_EQ(available.item.version, "1.4.0");
  EXPECT_EQ(available.item.downloadURL, "https://example.org/nimbrel-1.4.0.tar.zst");

  AppUpdater current(configuration("1.4.0"), defaults_);
  EXPECT_EQ(current.evaluate(kFeed, signature).kind, AppUpdater::Result::Kind::upToDate);

  // The signature is valid in itself but made by a key other than the configured one. The line
  // after it passes no signature at all, which must also fail.
  const SigningKey stranger;
  EXPECT_EQ(updater.evaluate(kFeed, stranger.sign(kFeed)).kind, AppUpdater::Result::Kind::failed);
  EXPECT_EQ(updater.evaluate(kFeed, std::nullopt).kind, AppUpdater::Result::Kind::failed);
  // Correctly signed but without an address: a good signature doesn't excuse an incomplete
  // document.
  const std::string broken = R"({"version":"9"})";
  EXPECT_EQ(updater.evaluate(broken, key_.sign(broken)).kind, AppUpdater::Result::Kind::failed);
}

TEST_F(Updater, StartsUnableToCheckAndReportsOnTheNextTurn) {
  AppUpdater updater(configuration("1.0"), defaults_);
  // Readiness is announced from the main loop, which hasn't turned since construction.
  EXPECT_FALSE(updater.canCheckForUpdates());
  EXPECT_TRUE(updater.automaticallyChecksForUpdates());
  updater.checkForUpdates();  // nothing yet
  Platform::iterateMainLoopUntil([&] { return updater.canCheckForUpdates(); });

  AppUpdater unconfigured(AppUpdater::Configuration{"1.0", "", ""}, defaults_);
  bool turned = false;
  // A low-priority idle callback runs only when nothing more urgent is ready. Once it has fired,
  // work the updater queued at a higher priority has had its turn, so canCheckForUpdates being
  // false means it stays false and isn't merely late.
  g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer d) -> gboolean {
        *static_cast<bool*>(d) = true;
        return G_SOURCE_REMOVE;
      },
      &turned, nullptr);
  Platform::iterateMainLoopUntil([&] { return turned; });
  EXPECT_FALSE(unconfigured.canCheckForUpdates());
}

TEST_F(Updater, ACheckThatIsRunningCannotBeStartedAgainAndAFailureIsTold) {
  AppUpdater updater(configuration("1.0"), defaults_);
  Platform::iterateMainLoopUntil([&] { return updater.canCheckForUpdates(); });
  int finished = 0;
  std::optional<AppUpdater::Result> last;
  updater.finished.connect([&](const AppUpdater::Result& result, bool userInitiated) {
    ++finished;
    last = result;
    EXPECT_TRUE(userInitiated);
  });
  updater.checkForUpdates();
  EXPECT_FALSE(updater.canCheckForUpdates());
  // Made while the first check is still running, this call must be dropped; the count of one
  // result below proves it.
  updater.checkForUpdates();
  // Waits for both the result and renewed readiness, so the test doesn't depend on which comes
  // first.
  Platform::iterateMainLoopUntil([&] { return finished > 0 && updater.canCheckForUpdates(); });
  EXPECT_EQ(finished, 1);
  // Port 9 refuses: the check fails and says so.
  EXPECT_EQ(last->kind, AppUpdater::Result::Kind::failed);
  // A failed check must not be recorded as the last check.
  EXPECT_FALSE(defaults_.integer(Platform::Settings::updaterLastCheck.key));
}

TEST_F(Updater, TheAutomaticCheckChoiceIsStored) {
  AppUpdater updater(configuration("1.0"), defaults_);
  int changes = 0;
  updater.changed.connect([&] { ++changes; });
  updater.setAutomaticallyChecksForUpdates(false);
  EXPECT_FALSE(updater.automaticallyChecksForUpdates());
  EXPECT_EQ(defaults_.boolean(Platform::Settings::updaterAutomaticChecks.key), false);
  EXPECT_EQ(changes, 1);
  // A second updater on the same defaults shows that the choice is read from storage and not just
  // kept in the first object.
  AppUpdater again(configuration("1.0"), defaults_);
  EXPECT_FALSE(again.automaticallyChecksForUpdates());
}

TEST(UpdaterConfiguration, ComesFromTheBundlesInformationFile) {
  const NimbrelTest::TempFolder folder("nimbrel-info");
  // The temporary stream is closed at the end of the statement, so the contents are on disk before
  // fromBundle reads them.
  std::ofstream(folder / "Info.json")
      << R"({"version":"0.3.1","updateFeedURL":"https://u.example/feed.json","updatePublicKey":"k"})";
  const AppUpdater::Configuration read = AppUpdater::Configuration::fromBundle(folder.path());
  EXPECT_EQ(read.currentVersion, "0.3.1");
  EXPECT_EQ(read.feedURL, "https://u.example/feed.json");
  EXPECT_TRUE(read.canCheck());
  // Opening the stream again truncates the file, so the earlier values are gone. An empty feed
  // address and key, like a missing folder below, give a configuration that can't check.
  std::ofstream(folder / "Info.json") << R"({"version":"0.3.1","updateFeedURL":"","updatePublicKey":""})";
  EXPECT_FALSE(AppUpdater::Configuration::fromBundle(folder.path()).canCheck());
  EXPECT_FALSE(AppUpdater::Configuration::fromBundle(folder / "missing").canCheck());
}

TEST(UpdateTexts, EveryLanguageHasEveryMessage) {
  // The inner loop takes noFeed as the last enumerator; a message declared after it is tested only
  // once that bound is moved.
  for (const AppLanguage language : allAppLanguages())
    for (int m = 0; m <= static_cast<int>(UpdateTexts::Message::noFeed); ++m)
      EXPECT_FALSE(UpdateTexts::text(static_cast<UpdateTexts::Message>(m), language).empty());
  // The placeholder has to survive translation, or the text would have no place for its value.
  EXPECT_NE(UpdateTexts::text(UpdateTexts::Message::available, AppLanguage::thai).find("{value}"),
            std::string_view::npos);
}

}  // namespace
