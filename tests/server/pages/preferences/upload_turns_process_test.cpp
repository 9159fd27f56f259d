// Signed-in users uploading to the data-control page at once, asked of the server program with
// its PostgreSQL database: their uploads are read and imported in turn, so that the server holds
// about one upload's body whatever their number.
#include <gtest/gtest.h>

#include <sys/types.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/pages/account/account_site.hpp"

namespace {

// The kibibytes of a line of /proc/<pid>/status ("VmHWM", "VmRSS"); 0 when there is none.
long status_kib(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
  }
  return 0;
}

TEST(UploadTurns, UploadsSentTogetherHoldAboutOneInMemory) {
  constexpr long kUploadKib = 32L * 1024;
  constexpr int kUploads = 4;
  const AccountTest::Site site("captcha_enabled: false\nlog_level: Error\n");
  const std::string sid = site.sign_in("uploader@example.com", "pw");
  const std::string token = site.form_token("/data_control", "/data_control", sid);
  ASSERT_FALSE(token.empty());
  const std::string body = "--XyZ\r\nContent-Disposition: form-data; name=\"csrf_token\"\r\n\r\n" + token +
                           "\r\n--XyZ\r\nContent-Disposition: form-data; name=\"import_youtube\"; "
                           "filename=\"subscriptions.csv\"\r\nContent-Type: text/csv\r\n\r\nChannel Id\n" +
                           std::string(kUploadKib * 1024, 'a') + "\r\n--XyZ--\r\n";
  const pid_t server = site.server().process().pid();
  const long before = status_kib(server, "VmRSS");
  std::vector<int> statuses(kUploads);
  std::vector<std::thread> uploads;
  uploads.reserve(kUploads);
  for (int i = 0; i < kUploads; ++i)
    uploads.emplace_back([&, i] {
      statuses[i] =
          site.post_as("/data_control", "multipart/form-data; boundary=XyZ", body, AccountTest::sid_cookie(sid)).status;
    });
  for (std::thread& upload : uploads) upload.join();
  const long grew = status_kib(server, "VmHWM") - before;
  EXPECT_EQ(statuses, std::vector<int>(kUploads, 302));
  // One upload's body and its parts, and some to spare; one for each would be four times that.
  EXPECT_LT(grew, 3 * kUploadKib) << "the server's resident memory grew by " << grew / 1024 << " MiB";
}

}  // namespace
