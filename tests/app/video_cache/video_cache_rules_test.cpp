/*
 * Checks the rules of the video cache one by one, without a store or a network. Range headers,
 * progress steps, error texts and index texts are tables: each row holds an input and the result
 * it must give, and one test body runs them all. The remaining tests use small temporary folders
 * for the index and the folder swap, compare the generated player page as text, and drive the
 * completion notification with a fake notification center. An empty optional in a table stands for
 * a refusal or for no report.
 */
#include "app/video_cache/content_range.hpp"

#include "app/platform/main_loop_task.hpp"
#include "app/video_cache/cached_player_page.hpp"
#include "app/video_cache/video_cache_downloader.hpp"
#include "app/video_cache/video_cache_entry.hpp"
#include "app/video_cache/video_cache_media.hpp"
#include "app/video_cache/video_cache_notification.hpp"
#include "app/video_cache/video_cache_progress.hpp"
#include "app/video_cache/video_cache_worker.hpp"
#include "tests/app/test_files.hpp"

#include <gtest/gtest.h>

#include "tests/app/run_task.hpp"

#include <cmath>
#include <filesystem>
#include <system_error>

namespace Nimbrel {
namespace {

namespace fs = std::filesystem;
using VideoCacheDownloader::ContentRange;
using VideoCacheDownloader::contentRange;

// A header without a value stands for an answer that had none, which differs from an empty header;
// both must give no range.
struct RangeCase {
  std::optional<std::string> header;
  std::optional<ContentRange> want;
};

class ContentRangeTable : public ::testing::TestWithParam<RangeCase> {};

TEST_P(ContentRangeTable, ReadsOnlyCompleteConsistentRanges) {
  const RangeCase& c = GetParam();
  EXPECT_EQ(contentRange(c.header), c.want) << c.header.value_or("(none)");
}

// The end of a range is inclusive, so with a total of 1000 the last valid end is 999:
// "999-999/1000" is a single byte, while "0-1000/1000" is refused. A single plus sign before a
// number is accepted, a doubled one is not. The unit is matched exactly, including its case and
// the one blank after it, and trailing blanks are refused however many there are.
INSTANTIATE_TEST_SUITE_P(
    Headers, ContentRangeTable,
    ::testing::Values(RangeCase{"bytes 0-99/1000", ContentRange{0, 99, 1000}},
                      RangeCase{"bytes 1048576-2097151/5000000", ContentRange{1048576, 2097151, 5000000}},
                      RangeCase{"bytes 999-999/1000", ContentRange{999, 999, 1000}},
                      RangeCase{"bytes +5-+9/+10", ContentRange{5, 9, 10}},
                      RangeCase{"bytes 100-50/1000", std::nullopt},  // end before start
                      RangeCase{"bytes 0-99/*", std::nullopt},       // unknown total
                      RangeCase{"bytes 0-1000/1000", std::nullopt},  // end at the total
                      RangeCase{"bytes -1-5/10", std::nullopt},      // the last "-" splits: start "-1" < 0
                      RangeCase{"bytes 0-99", std::nullopt},         // no total
                      RangeCase{"bytes 099/1000", std::nullopt},     // no dash
                      RangeCase{"bytes -99/1000", std::nullopt},     // empty start
                      RangeCase{"bytes 0-/1000", std::nullopt},      // empty end
                      RangeCase{"bytes 0-99/", std::nullopt},        // empty total
                      RangeCase{"bytes  0-99/1000", std::nullopt},   // a blank is not a digit
                      RangeCase{"bytes 0-99/1000 ", std::nullopt}, RangeCase{"Bytes 0-99/1000", std::nullopt},
                      RangeCase{"bytes=0-99/1000", std::nullopt}, RangeCase{"bytes 0x10-99/1000", std::nullopt},
                      RangeCase{"bytes 0-99/99999999999999999999", std::nullopt},  // beyond 64 bits
                      RangeCase{"bytes ++1-5/10", std::nullopt},
                      RangeCase{"bytes 0-99/1000" + std::string(200, ' '), std::nullopt},
                      RangeCase{std::nullopt, std::nullopt}, RangeCase{"", std::nullopt}));

// Progress: each step feeds the tracker and says what reaches the callback.
struct ProgressStep {
  char stream;  // 'v' picture bytes, 'a' sound bytes, 'e' export fraction, 'c' completion
  double value;
  // Empty when the step must not reach the callback at all, which the test checks by the number of
  // reports and not by their values.
  std::optional<double> reported;
};

// The two weights are shares of the whole bar. In these cases they add up to 0.99, so the last
// hundredth is left for the completion and 1.0 cannot appear before it.
struct ProgressCase {
  std::string name;
  std::optional<std::int64_t> total;
  double downloadWeight;
  double exportWeight;
  std::vector<ProgressStep> steps;
};

class ProgressTable : public ::testing::TestWithParam<ProgressCase> {};

// The expected fraction is the download weight times received bytes over the total, plus the
// export weight times the export fraction. With 1000 of 2000 bytes and a weight of 0.90 that is
// 0.45. Growth is measured against the last value reported, not against the last step.
TEST_P(ProgressTable, ReportsWeightedGrowthAboveTheStep) {
  const ProgressCase& c = GetParam();
  std::vector<double> reports;
  VideoCacheProgressTracker tracker(c.total, c.downloadWeight, c.exportWeight,
                                    [&](double fraction) { reports.push_back(fraction); });
  for (const ProgressStep& step : c.steps) {
    // Taken before the step, so that one report too many is noticed as well as one too few.
    const std::size_t before = reports.size();
    switch (step.stream) {
      case 'v': tracker.updateVideoBytes(static_cast<std::int64_t>(step.value)); break;
      case 'a': tracker.updateAudioBytes(static_cast<std::int64_t>(step.value)); break;
      case 'e': tracker.updateExportProgress(step.value); break;
      default: tracker.complete(); break;
    }
    if (step.reported) {
      ASSERT_EQ(reports.size(), before + 1) << c.name << ": after " << step.stream << " " << step.value;
      EXPECT_NEAR(reports.back(), *step.reported, 1e-9) << c.name;
    } else {
      EXPECT_EQ(reports.size(), before) << c.name << ": after " << step.stream << " " << step.value;
    }
  }
}

// NaN compares false with any bound, so ordinary clamping does not settle it and it needs a row of
// its own.
const double kNaN = std::nan("");

// In the first case byte 1 gives 0.00096 and is reported as the first value. Bytes 2 and 3 give
// 0.00192 and 0.00288, which is 0.00096 and 0.00192 above it and still under the step of 0.002.
// Byte 4 gives 0.00384, which is 0.00288 above it and is reported. Other rows show that a falling
// byte count is ignored, that an export fraction of 1.5 counts as 1, giving 0.90 + 0.09 = 0.99,
// and that a second completion stays silent.
INSTANTIATE_TEST_SUITE_P(
    Runs, ProgressTable,
    ::testing::Values(
        ProgressCase{"single stream, first report then the 0.002 step",
                     1000,
                     0.96,
                     0.03,
                     {{'v', 1, 0.00096}, {'v', 2, std::nullopt}, {'v', 3, std::nullopt}, {'v', 4, 0.00384}}},
        ProgressCase{"smaller byte counts change nothing",
                     1000,
                     0.96,
                     0.03,
                     {{'v', 500, 0.48}, {'v', 100, std::nullopt}, {'v', 500, std::nullopt}}},
        ProgressCase{"bytes beyond the total count as the total",
                     1000,
                     0.96,
                     0.03,
                     {{'v', 5000, 0.96}, {'e', 1, 0.99}, {'c', 0, 1.0}, {'c', 0, std::nullopt}}},
        ProgressCase{"export fractions are clamped, NaN ignored",
                     1000,
                     0.90,
                     0.09,
                     {{'v', 1000, 0.90}, {'e', -0.2, std::nullopt}, {'e', kNaN, std::nullopt}, {'e', 1.5, 0.99}}},
        ProgressCase{"picture and sound add up",
                     2000,
                     0.90,
                     0.09,
                     {{'v', 1000, 0.45}, {'a', 1000, 0.90}, {'e', 0.5, 0.945}, {'e', 1, 0.99}}},
        ProgressCase{"no total: nothing but the completion",
                     std::nullopt,
                     0.96,
                     0.03,
                     {{'v', 1000, std::nullopt}, {'e', 1, std::nullopt}, {'c', 0, 1.0}}},
        ProgressCase{"a total of 0 is no total", 0, 0.96, 0.03, {{'v', 10, std::nullopt}, {'c', 0, 1.0}}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Holds the error as an exception pointer so that unrelated exception types fit into one table.
struct MessageCase {
  std::string name;
  std::exception_ptr error;
  std::string want;
};

// The type is deduced from the argument, so the stored exception keeps its concrete class. Going
// through a common base type would slice it, and the rules could no longer tell the kinds apart.
template <class E>
std::exception_ptr failure(E error) {
  return std::make_exception_ptr(std::move(error));
}

class UserMessageTable : public ::testing::TestWithParam<MessageCase> {};

TEST_P(UserMessageTable, FirstMatchingRuleGivesTheText) {
  EXPECT_EQ(VideoCacheWorker::userMessage(GetParam().error), GetParam().want) << GetParam().name;
}

using DownloadFailure = VideoCacheDownloader::Failure;
using TransferError = VideoCacheDownloader::TransferError;
// The texts are spelled out here and not taken from the worker, so a change of wording there shows
// up as a failure. Two of them are repeated in the pipeline test and have to change together with
// these.
const std::string kDiskFull = "缓存失败，磁盘可用空间不足。";
const std::string kExpired = "视频链接已失效或被拒绝访问，请重新打开视频后再试。";
const std::string kTimedOut = "视频下载超时或连接中断，请检查网络或代理节点后重试。";
const std::string kDownloadFailed = "视频下载失败，请检查网络或代理连接后重试。";
const std::string kCachingFailed = "视频缓存失败，请检查网络和磁盘空间后重试。";

// Statuses 403 and 410 mean that the link is no longer valid, while 502 to 504 count as timeouts,
// as do the named transfer errors. Other statuses give the general download text, even 200 when it
// is reported as a failure. A full disk is recognized by its error code: the two rows carry it in
// the generic and in the system category, where 28 is ENOSPC on Linux. Another file error, such as
// a denied permission, falls through to the general caching text.
INSTANTIATE_TEST_SUITE_P(
    Errors, UserMessageTable,
    ::testing::Values(
        MessageCase{"disk full from a file operation",
                    failure(fs::filesystem_error("write", std::make_error_code(std::errc::no_space_on_device))),
                    kDiskFull},
        MessageCase{"disk full as errno 28", failure(std::system_error(28, std::system_category(), "write")),
                    kDiskFull},
        MessageCase{"403", failure(DownloadFailure(DownloadFailure::Kind::httpStatus, "", 403)), kExpired},
        MessageCase{"410", failure(DownloadFailure(DownloadFailure::Kind::httpStatus, "", 410)), kExpired},
        MessageCase{"404", failure(DownloadFailure(DownloadFailure::Kind::httpStatus, "", 404)), kDownloadFailed},
        MessageCase{"502", failure(DownloadFailure(DownloadFailure::Kind::httpStatus, "", 502)), kTimedOut},
        MessageCase{"503", failure(DownloadFailure(DownloadFailure::Kind::httpStatus, "", 503)), kTimedOut},
        MessageCase{"504", failure(DownloadFailure(DownloadFailure::Kind::httpStatus, "", 504)), kTimedOut},
        MessageCase{"timeout", failure(DownloadFailure(DownloadFailure::Kind::networkTimeout, "")), kTimedOut},
        MessageCase{"200 of the wrong length", failure(DownloadFailure(DownloadFailure::Kind::httpStatus, "", 200)),
                    kDownloadFailed},
        MessageCase{"invalid answer", failure(DownloadFailure(DownloadFailure::Kind::invalidResponse, "")),
                    kDownloadFailed},
        MessageCase{"empty download", failure(DownloadFailure(DownloadFailure::Kind::emptyFile, "")), kDownloadFailed},
        MessageCase{"connection lost", failure(TransferError(TransferError::Kind::connectionLost, "")), kTimedOut},
        MessageCase{"host not found", failure(TransferError(TransferError::Kind::cannotFindHost, "")), kTimedOut},
        MessageCase{"refused connection", failure(TransferError(TransferError::Kind::cannotConnectToHost, "")),
                    kTimedOut},
        MessageCase{"TLS", failure(TransferError(TransferError::Kind::secureConnectionFailed, "")), kTimedOut},
        MessageCase{"other transfer error", failure(TransferError(TransferError::Kind::other, "")), kDownloadFailed},
        MessageCase{"mux export failed",
                    failure(VideoCacheWorker::Failure(VideoCacheWorker::Failure::Kind::exportFailed, "")),
                    kCachingFailed},
        MessageCase{"missing track",
                    failure(VideoCacheWorker::Failure(VideoCacheWorker::Failure::Kind::missingTrack, "")),
                    kCachingFailed},
        MessageCase{"corrupt media", failure(VideoCacheMediaError("corrupt")), kCachingFailed},
        MessageCase{"another file error",
                    failure(fs::filesystem_error("rename", std::make_error_code(std::errc::permission_denied))),
                    kCachingFailed},
        MessageCase{"anything else", failure(std::runtime_error("?")), kCachingFailed}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Index texts: schemas 1 to 3 are read; every rule that makes a folder invisible.
std::string index(
    const std::string& schema, const std::string& extra = "", const std::string& cachedAt = R"("2025-03-01T08:05:09Z")",
    const std::string& captions = R"([{"fileName":"caption-0.vtt","label":"English","languageCode":"en"}])",
    const std::string& height = "720", const std::string& bytes = "12345") {
  // The arguments are inserted as raw JSON, so a caller can also produce a wrong type, such as the
  // schema as a quoted "3". Empty captions leave the key out, which is a different case from "[]"
  // or "null". The extra text goes before the closing brace and has to bring its own leading
  // comma.
  return R"({"author":"Someone","authorID":"UC123","byteCount":)" + bytes + R"(,"cachedAt":)" + cachedAt +
         (captions.empty() ? "" : R"(,"captions":)" + captions) + R"(,"qualityHeight":)" + height +
         R"(,"schemaVersion":)" + schema + R"(,"title":"A title","videoID":"abcdefghijk")" + extra + "}";
}

struct IndexCase {
  std::string name;
  std::string text;
  std::optional<std::int64_t> schema;  // nothing: refused
};

class IndexTable : public ::testing::TestWithParam<IndexCase> {};

// A refusal has to arrive as VideoCacheIndexError whatever the cause, including text that is not
// JSON at all, so that a caller can handle one type.
TEST_P(IndexTable, ReadsKnownSchemasStrictly) {
  const IndexCase& c = GetParam();
  if (!c.schema) {
    EXPECT_THROW(VideoCacheIndex::decode(c.text), VideoCacheIndexError) << c.name;
    return;
  }
  const VideoCacheEntry entry = VideoCacheIndex::decode(c.text);
  EXPECT_EQ(entry.schemaVersion, *c.schema) << c.name;
  EXPECT_EQ(entry.videoID, "abcdefghijk");
  // Every accepted row names the same instant: 09:05:09 with an offset of +01:00 is 08:05:09 in
  // UTC.
  EXPECT_EQ(entry.cachedAt, 1740816309);
}

// Rows differ from a valid index mostly in a single value, so a refusal can be traced to its rule.
// Unknown keys pass, but a known key must have its type: a date given as a number is refused, and
// so is one with fractional seconds. An empty caption list is valid, whereas a missing or null one
// is not. Height and byte count have to be above 0. The last row nests 100 arrays to reach the
// depth limit.
INSTANTIATE_TEST_SUITE_P(
    Indexes, IndexTable,
    ::testing::Values(
        IndexCase{"schema 1", index("1"), 1}, IndexCase{"schema 2", index("2"), 2},
        IndexCase{"schema 3", index("3"), 3},
        IndexCase{"unknown keys are ignored", index("3", R"(,"later":{"x":[1,2]})"), 3},
        IndexCase{"no captions is an empty list", index("3", "", R"("2025-03-01T08:05:09Z")", "[]"), 3},
        IndexCase{"a zone offset", index("3", "", R"("2025-03-01T09:05:09+01:00")"), 3},
        IndexCase{"schema 0", index("0"), std::nullopt}, IndexCase{"schema 4", index("4"), std::nullopt},
        IndexCase{"schema -1", index("-1"), std::nullopt}, IndexCase{"schema as text", index(R"("3")"), std::nullopt},
        IndexCase{"schema 2.5", index("2.5"), std::nullopt},
        IndexCase{"height 0", index("3", "", R"("2025-03-01T08:05:09Z")", "[]", "0"), std::nullopt},
        IndexCase{"byte count 0", index("3", "", R"("2025-03-01T08:05:09Z")", "[]", "720", "0"), std::nullopt},
        IndexCase{"date as seconds", index("3", "", "762509109"), std::nullopt},
        IndexCase{"date with a fraction", index("3", "", R"("2025-03-01T08:05:09.5Z")"), std::nullopt},
        IndexCase{"captions missing", index("3", "", R"("2025-03-01T08:05:09Z")", ""), std::nullopt},
        IndexCase{"captions null", index("3", "", R"("2025-03-01T08:05:09Z")", "null"), std::nullopt},
        IndexCase{"a caption without a file name",
                  index("3", "", R"("2025-03-01T08:05:09Z")", R"([{"label":"x","languageCode":"en"}])"), std::nullopt},
        IndexCase{"title null", R"({"title":null})", std::nullopt}, IndexCase{"not an object", "[]", std::nullopt},
        IndexCase{"not JSON", "{", std::nullopt},
        IndexCase{"too deep", std::string(100, '[') + std::string(100, ']'), std::nullopt}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// The version is not set here, yet the text must say 3 and decode to an equal entry. The title
// mixes quotes with a character of three UTF-8 bytes, so escaping and encoding take part in the
// round trip.
TEST(VideoCacheIndexText, WritesSchemaThreeSortedAndPrettyAndReadsItBack) {
  VideoCacheEntry entry;
  entry.videoID = "abcdefghijk";
  entry.title = "Title \"quoted\" \xE6\xB5\x8B";
  entry.author = "Author";
  entry.authorID = "UCabc";
  entry.qualityHeight = 1080;
  entry.cachedAt = 1740816309;
  entry.byteCount = 123456789;
  entry.captions = {{"English", "en", "caption-0.vtt"}, {"Deutsch", "de", "caption-2.vtt"}};
  const std::string text = VideoCacheIndex::encode(entry);
  // These 28 characters fix the layout: a line break after the brace, an indent of two blanks and
  // one blank after the colon.
  EXPECT_EQ(text.substr(0, 28), "{\n  \"author\": \"Author\",\n  \"a");
  // The quotes belong to the searched text, so "author" is not found inside "authorID". A key that
  // is absent gives npos, the largest position, and so breaks the order in front of any key found
  // after it.
  std::vector<std::size_t> positions;
  for (const char* key : {"\"author\"", "\"authorID\"", "\"byteCount\"", "\"cachedAt\"", "\"captions\"",
                          "\"qualityHeight\"", "\"schemaVersion\"", "\"title\"", "\"videoID\""})
    positions.push_back(text.find(key));
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end())) << text;
  EXPECT_NE(text.find("\"cachedAt\": \"2025-03-01T08:05:09Z\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"schemaVersion\": 3"), std::string::npos);
  // Keys inside a caption are sorted too; "label" comes before "languageCode" because b precedes
  // n.
  EXPECT_LT(text.find("\"fileName\""), text.find("\"label\""));
  EXPECT_LT(text.find("\"label\""), text.find("\"languageCode\""));
  EXPECT_EQ(VideoCacheIndex::decode(text), entry);
}

// Adds one file at a time, so each refusal is tied to the file that is still absent. A caption
// file that is gone does not hide the video, and the entry goes on listing it.
TEST(VideoCacheIndexFolder, NeedsTheMediaFileAndThePageButNotTheCaptions) {
  NimbrelTest::TempFolder folder;
  NimbrelTest::writeText(folder / "manifest.json", index("3"));
  EXPECT_THROW(VideoCacheIndex::readEntry(folder.path()), VideoCacheIndexError);
  NimbrelTest::writeText(folder / "video.mp4", "x");
  EXPECT_THROW(VideoCacheIndex::readEntry(folder.path()), VideoCacheIndexError);
  NimbrelTest::writeText(folder / "player.html", "x");
  EXPECT_EQ(VideoCacheIndex::readEntry(folder.path()).captions.size(), 1u);  // caption-0.vtt is missing
}

TEST(CachedPlayerPage, HoldsNoScriptAndEscapesEveryValue) {
  // Without captions the whole page is compared, which makes any change to the markup a deliberate
  // one. The height appears only in the quality label, and the video is addressed relative to the
  // page's folder.
  const std::string empty = CachedVideoPlayerDocument::html(720, {});
  EXPECT_EQ(
      empty,
      "<!doctype html>\n<html><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
      "content=\"width=device-width,initial-scale=1\">\n<style>html,body,#player,.vjs-tech{width:100%;height:100%;"
      "margin:0;background:#000;overflow:hidden}.vjs-tech{display:block;object-fit:contain}</style>\n</head><body>"
      "<div id=\"player\" class=\"video-js\"><video class=\"vjs-tech\" data-quality=\"720p（本地缓存）\" autoplay "
      "playsinline preload=\"auto\" src=\"video.mp4\"></video><div class=\"vjs-text-track-display\"></div></div>"
      "</body></html>");
  // The second label already contains "&amp;" and must come out as "&amp;amp;", because values are
  // plain text and are escaped without looking for existing entities. The apostrophe may stay,
  // since the attributes are enclosed in double quotes.
  const std::string page = CachedVideoPlayerDocument::html(
      1080, {{"&\"<>", "en", "caption-0.vtt"}, {"&amp; it's", "d\"e", "caption-<1>.vtt"}});
  EXPECT_NE(
      page.find(R"(<track kind="subtitles" label="&amp;&quot;&lt;&gt;" srclang="en" src="caption-0.vtt">)"
                "\n"
                R"(<track kind="subtitles" label="&amp;amp; it's" srclang="d&quot;e" src="caption-&lt;1&gt;.vtt">)"
                "</video>"),
      std::string::npos)
      << page;
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(page.back(), '>');
}

TEST(ReplaceDirectory, SwapsInTheNewFolderOrPutsTheOldOneBack) {
  NimbrelTest::TempFolder root;
  const fs::path target = root / "abcdefghijk";
  const fs::path staging = root / ".staging-1";
  fs::create_directories(target);
  NimbrelTest::writeText(target / "old.txt", "old");
  fs::create_directories(staging);
  NimbrelTest::writeText(staging / "new.txt", "new");

  // The move of the new folder fails: the old one is back and nothing is set aside.
  const auto failSecondMove = [calls = 0](const fs::path& from, const fs::path& to) mutable {
    if (++calls == 2) throw fs::filesystem_error("rename", from, to, std::make_error_code(std::errc::io_error));
    fs::rename(from, to);
  };
  EXPECT_THROW(VideoCacheWorker::replaceDirectory(target, staging, failSecondMove), fs::filesystem_error);
  EXPECT_EQ(NimbrelTest::contentOf(target / "old.txt"), "old");
  // The new folder survives the failed swap, so the caller still owns it and can try again, as the
  // second half of this test does.
  EXPECT_TRUE(fs::exists(staging));
  for (const auto& item : fs::directory_iterator(root.path()))
    EXPECT_FALSE(item.path().filename().string().starts_with(".backup-")) << item.path();

  VideoCacheWorker::replaceDirectory(target, staging);
  EXPECT_FALSE(fs::exists(target / "old.txt"));
  EXPECT_EQ(NimbrelTest::contentOf(target / "new.txt"), "new");
  // One item remains in the parent folder, the target itself: the staging name has been moved away
  // and the old folder that was set aside is deleted.
  EXPECT_EQ(std::distance(fs::directory_iterator(root.path()), fs::directory_iterator()), 1);
}

// Sizes are decimal: 12,345,678 bytes divided by 1,000,000 give 12.3 MB. A no-break space keeps
// the number and its unit on one line. The title goes into the body as it is, without escaping.
// The identifier begins with the video's ID, but its rest differs even for two notifications about
// the same entry.
TEST(CompletionNotification, NamesQualitySizeAndTitleWithAFreshIdentifier) {
  VideoCacheEntry entry;
  entry.videoID = "abcdefghijk";
  entry.title = "A <b>title</b>";
  entry.qualityHeight = 1080;
  entry.byteCount = 12'345'678;
  const auto first = VideoCacheNotification::makeContent(entry);
  const auto second = VideoCacheNotification::makeContent(entry);
  EXPECT_EQ(first.title, "视频缓存完成");
  EXPECT_EQ(first.body, "1080p \u00B7 12.3\u00A0MB\nA <b>title</b>");
  EXPECT_EQ(first.videoID, "abcdefghijk");
  EXPECT_TRUE(first.identifier.starts_with("video-cache-completed-abcdefghijk-"));
  EXPECT_NE(first.identifier, second.identifier);
}

// The desktop's notification service as the completion notification meets it.
class FakeCenter : public Library::SystemNotificationCenter {
 public:
  // Both the starting state and the outcome of a request: requestAuthorization changes it when the
  // permission is granted, so a later delivery sees the new status. After a refusal it stays as it
  // was.
  Library::NotificationAuthorization status = Library::NotificationAuthorization::notDetermined;
  bool grant = true;
  int requests = 0;
  std::vector<Library::SystemNotificationRequest> added;

  Platform::Task<Library::NotificationAuthorization> authorizationStatus() override { co_return status; }
  Platform::Task<bool> requestAuthorization() override {
    ++requests;
    if (grant) status = Library::NotificationAuthorization::authorized;
    co_return grant;
  }
  Platform::Task<void> add(Library::SystemNotificationRequest request) override {
    added.push_back(std::move(request));
    co_return;
  }
};

// Runs one delivery to its end, so the counters of the fake can be read right after the call. The
// outer coroutine returns a bool because runTask is used here with a result type, while the
// delivery itself has none.
void deliver(const std::shared_ptr<FakeCenter>& center) {
  VideoCacheEntry entry;
  entry.videoID = "abcdefghijk";
  entry.qualityHeight = 720;
  entry.byteCount = 1000;
  NimbrelTest::runTask<bool>([&](const Platform::Cancellation&) -> Platform::Task<bool> {
    co_await VideoCacheNotification::deliver(entry, center);
    co_return true;
  });
}

// Follows three centers. The fresh one is asked during the first delivery, grants, and gets that
// notification and the next one without another question. The refusing one is asked once and
// receives nothing. The denied one is not even asked, since the answer is already known.
TEST(CompletionNotification, AsksOnceWhenNeverAskedAndNeverWhenDenied) {
  const auto fresh = std::make_shared<FakeCenter>();
  deliver(fresh);
  EXPECT_EQ(fresh->requests, 1);
  ASSERT_EQ(fresh->added.size(), 1u) << "posted for the completion that asked";
  deliver(fresh);
  EXPECT_EQ(fresh->requests, 1);
  ASSERT_EQ(fresh->added.size(), 2u);
  EXPECT_NE(fresh->added[0].identifier, fresh->added[1].identifier);

  const auto refusing = std::make_shared<FakeCenter>();
  refusing->grant = false;
  deliver(refusing);
  EXPECT_EQ(refusing->requests, 1);
  EXPECT_TRUE(refusing->added.empty());

  const auto denied = std::make_shared<FakeCenter>();
  denied->status = Library::NotificationAuthorization::denied;
  deliver(denied);
  EXPECT_EQ(denied->requests, 0);
  EXPECT_TRUE(denied->added.empty());
}

}  // namespace
}  // namespace Nimbrel
