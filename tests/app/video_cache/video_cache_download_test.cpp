/*
 * Tests the downloader end to end against a loopback host whose handlers play well-behaved and
 * broken media servers. The fixture reroutes every address to that host, so a test sets up
 * handlers and a job, runs the download, and then checks the file, the reported progress and the
 * host's request log. The log is the main evidence for retries, fallback between sources and range
 * arithmetic. Failing runs go through a helper that also checks that no destination file is left.
 */
#include "app/video_cache/video_cache_downloader.hpp"

#include "app/platform/url.hpp"
#include "tests/app/test_files.hpp"
#include "tests/app/video_cache/media_host.hpp"

#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <filesystem>

namespace Nimbrel {
namespace {

namespace fs = std::filesystem;
using NimbrelTest::MediaHost;
using Failure = VideoCacheDownloader::Failure;
using TransferError = VideoCacheDownloader::TransferError;

const std::string kDirect = "https://rr3---sn-abc.googlevideo.com/videoplayback?id=clip";
const std::string kOtherMediaHost = "https://rr9---sn-xyz.googlevideo.com/videoplayback?id=clip";

// Multiplying by an odd number makes neighbouring bytes differ, and the i / 251 term breaks the
// repeat every 256 bytes: byte 0 is 0 and byte 256 is 1. A range written at the wrong offset
// therefore shows up when the contents are compared.
std::string patternBytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  return bytes;
}

// Downloads against a loopback host: every address, the media hosts' included, is sent to it
// with the path and query it had; the host of a media address is kept in the "X-Media-Host"
// note of the request log through the path "/<host>/videoplayback".
class Downloads : public ::testing::Test {
 protected:
  Downloads() {
    VideoCacheSession::Options options;
    // The stalled and trickling bodies below are timed against this one second.
    options.idleTimeout = std::chrono::seconds(1);
    // The port is copied, and is known by now because the host member is built before this body
    // runs. With kDirect the result has the path "/rr3---sn-abc.googlevideo.com/videoplayback";
    // the relay's address is loopback already, so it gets no prefix and only its port is replaced.
    options.connectTo = [port = host_.port()](const std::string& url) {
      const auto parsed = Platform::Url::parse(url);
      const std::string prefix = parsed->host() == "127.0.0.1" ? "" : "/" + parsed->host();
      return "http://127.0.0.1:" + std::to_string(port) + prefix + parsed->path() +
             (parsed->query() ? "?" + *parsed->query() : "");
    };
    session_ = std::make_unique<VideoCacheSession>(options);
    job_.destination = folder_ / "video.mp4";
    // Three delays allow three retries after the first attempt. They are short so that tests which
    // use them all up stay quick.
    job_.retryDelays = {std::chrono::milliseconds(10), std::chrono::milliseconds(20), std::chrono::milliseconds(30)};
    // Collects the totals of every run in a test; nothing resets the list between runs.
    job_.onBytesWritten = [this](std::int64_t bytes) { written_.push_back(bytes); };
  }

  void run() { VideoCacheDownloader::download(job_, *session_, cancellation_); }

  template <class E>
  E failure() {
    // Only the expected type is caught. Another exception leaves the helper and fails the test
    // with its own message.
    try {
      run();
    } catch (const E& error) {
      EXPECT_FALSE(fs::exists(job_.destination)) << "a failed download leaves no file";
      return error;
    }
    ADD_FAILURE() << "the download did not fail as expected";
    // There is no error to return at this point, so the test is ended by throwing; it stands
    // outside the try block so that the handler above can't catch it.
    throw std::logic_error("no failure");
  }

  // Lists the ranges in the order the host logged them, with "whole" for a request without a Range
  // header, so one comparison checks order, retries and boundaries.
  std::vector<std::string> ranges(const std::string& path) const {
    std::vector<std::string> seen;
    for (const auto& request : host_.requests())
      if (request.path() == path) seen.push_back(request.header("range").value_or("whole"));
    return seen;
  }

  NimbrelTest::TempFolder folder_;
  // Before the host: a handler of the host's thread may still be cancelling it when a test ends.
  Platform::Cancellation cancellation_;
  MediaHost host_;
  // Held by pointer so that a test can put in a session with other options. Declared after the
  // host, so it is destroyed first, while the host is still running.
  std::unique_ptr<VideoCacheSession> session_;
  VideoCacheDownloader::DownloadJob job_;
  std::vector<std::int64_t> written_;
  // Nothing has to listen on this port, since connectTo puts the host's own in its place.
  const std::string relay_ = "http://127.0.0.1:38473/companion/videoplayback?id=clip";
  const std::string directPath_ = "/rr3---sn-abc.googlevideo.com/videoplayback";
  const std::string relayPath_ = "/companion/videoplayback";
};

TEST_F(Downloads, FetchesKnownSizesInRangesAndContinuesAfterAShortAnswer) {
  const auto bytes = std::make_shared<const std::string>(patternBytes(2500));
  host_.handle(directPath_, [bytes](const MediaHost::Request& request) {
    MediaHost::Answer answer = MediaHost::ranged(request, *bytes);
    // The second range comes back shorter than asked, as a host may send it.
    if (request.header("range") == "bytes=1000-1999") {
      // Body and header are shortened together, so the answer is consistent in itself: 400 bytes,
      // 1000 to 1399.
      answer.body.resize(400);
      answer.headers = {{"Content-Range", "bytes 1000-1399/2500"}};
    }
    return answer;
  });
  job_.sources = {kDirect, relay_};
  job_.expectedByteCount = 2500;
  job_.segmentByteCount = 1000;
  run();
  EXPECT_EQ(NimbrelTest::contentOf(job_.destination), *bytes);
  // After the short answer the next range starts at 1400, not 2000, and is again a full 1000 bytes
  // long; the last is cut to the 100 bytes left.
  EXPECT_EQ(ranges(directPath_),
            (std::vector<std::string>{"bytes=0-999", "bytes=1000-1999", "bytes=1400-2399", "bytes=2400-2499"}));
  // Progress is the running total in the file, not the size of each piece.
  EXPECT_EQ(written_, (std::vector<std::int64_t>{1000, 1400, 2400, 2500}));
  // A short but valid answer is no failure, so the fallback is never asked.
  EXPECT_EQ(host_.count(relayPath_), 0u);
}

TEST_F(Downloads, AcceptsTheWholeFileAtOnceOnlyWithTheExpectedLength) {
  const std::string bytes = patternBytes(3000);
  // Ignores the requested range and sends everything with status 200, as a server without range
  // support does.
  host_.handle(relayPath_, [&](const MediaHost::Request&) { return MediaHost::Answer{200, {}, bytes}; });
  job_.sources = {relay_};
  job_.expectedByteCount = 3000;
  job_.segmentByteCount = 1000;
  run();
  EXPECT_EQ(NimbrelTest::contentOf(job_.destination), bytes);
  // One report for all 3000 bytes, although segments of 1000 were asked for.
  EXPECT_EQ(written_, (std::vector<std::int64_t>{3000}));

  // One byte less than the host sends, so the same answer is now refused. The destination still
  // holds the file of the first run, and failure() checks that it is gone as well.
  job_.expectedByteCount = 2999;
  const Failure failed = failure<Failure>();
  EXPECT_EQ(failed.kind(), Failure::Kind::httpStatus);
  EXPECT_EQ(failed.status(), 200);
  // One request from the successful run, then four from the failing one.
  EXPECT_EQ(host_.count(relayPath_), 1u + 4u) << "the only source is tried once and retried three times";
}

// The answer is built from the request and the true bytes of the file. The status is the one the
// failure should carry: 0 where the answer was a 206 with wrong content, the HTTP code where the
// code itself is the reason.
struct BadAnswerCase {
  std::string name;
  std::function<MediaHost::Answer(const MediaHost::Request&, const std::string&)> answer;
  Failure::Kind kind;
  int status;
};

class BadAnswers : public Downloads, public ::testing::WithParamInterface<BadAnswerCase> {};

TEST_P(BadAnswers, AreRetriedOnEverySourceThenReported) {
  const std::string bytes = patternBytes(2000);
  // Both sources give the same bad answer, so neither can rescue the download and the attempts on
  // each can be counted.
  const auto handler = [&](const MediaHost::Request& request) { return GetParam().answer(request, bytes); };
  host_.handle(directPath_, handler);
  host_.handle(relayPath_, handler);
  job_.sources = {kDirect, relay_};
  job_.expectedByteCount = 2000;
  job_.segmentByteCount = 1000;
  const Failure failed = failure<Failure>();
  EXPECT_EQ(failed.kind(), GetParam().kind) << failed.what();
  EXPECT_EQ(failed.status(), GetParam().status);
  // The direct source has a fallback: three attempts; the relay, the last source: all four.
  EXPECT_EQ(host_.count(directPath_), 3u);
  EXPECT_EQ(host_.count(relayPath_), 4u);
}

// Takes the header text as it is, without comparing it with the body, so that a case can announce
// one thing and send another.
MediaHost::Answer withRange(const std::string& range, std::string body) {
  return MediaHost::Answer{206, {{"Content-Range", range}}, std::move(body)};
}

// Each case answers a request for bytes 0-999 of 2000 and is wrong in one respect.
// "LongerBodyThanAnnounced", for example, names 500 bytes but sends 1000, while "BeyondTheRange"
// is consistent in itself but holds 500 bytes more than were asked for.
INSTANTIATE_TEST_SUITE_P(
    Answers, BadAnswers,
    ::testing::Values(
        BadAnswerCase{"WrongStart", [](auto&, auto& b) { return withRange("bytes 1-1000/2000", b.substr(1, 1000)); },
                      Failure::Kind::invalidResponse, 0},
        BadAnswerCase{"WrongTotal", [](auto&, auto& b) { return withRange("bytes 0-999/2001", b.substr(0, 1000)); },
                      Failure::Kind::invalidResponse, 0},
        BadAnswerCase{"UnknownTotal", [](auto&, auto& b) { return withRange("bytes 0-999/*", b.substr(0, 1000)); },
                      Failure::Kind::invalidResponse, 0},
        BadAnswerCase{"BeyondTheRange",
                      [](auto&, auto& b) { return withRange("bytes 0-1499/2000", b.substr(0, 1500)); },
                      Failure::Kind::invalidResponse, 0},
        BadAnswerCase{"LongerBodyThanAnnounced",
                      [](auto&, auto& b) { return withRange("bytes 0-499/2000", b.substr(0, 1000)); },
                      Failure::Kind::invalidResponse, 0},
        BadAnswerCase{"NoContentRange",
                      [](auto&, auto& b) {
                        // The bytes are the right ones, but without Content-Range nothing tells
                        // which part of the file they are.
                        return MediaHost::Answer{206, {}, b.substr(0, 1000)};
                      },
                      Failure::Kind::invalidResponse, 0},
        BadAnswerCase{"EmptyBody", [](auto&, auto&) { return withRange("bytes 0-999/2000", ""); },
                      Failure::Kind::invalidResponse, 0},
        BadAnswerCase{"WholeFileOfAnotherLength",
                      [](auto&, auto& b) {
                        // 2001 bytes where 2000 are expected: a whole file counts only at the
                        // exact length.
                        return MediaHost::Answer{200, {}, b + "x"};
                      },
                      Failure::Kind::httpStatus, 200},
        BadAnswerCase{"Unavailable",
                      [](auto&, auto&) {
                        return MediaHost::Answer{503, {}, "busy"};
                      },
                      Failure::Kind::httpStatus, 503}),
    [](const auto& info) { return info.param.name; });

TEST_F(Downloads, GoneOrForbiddenSourcesAreLeftAtOnceWithoutRetry) {
  host_.handle(directPath_, [](const MediaHost::Request&) { return MediaHost::Answer{404, {}, "gone"}; });
  host_.handle(relayPath_, [](const MediaHost::Request&) { return MediaHost::Answer{403, {}, "no"}; });
  job_.sources = {kDirect, relay_};
  job_.expectedByteCount = 2000;
  const auto started = std::chrono::steady_clock::now();
  // Longer than the four-second bound below, so a single wait before the fallback or a retry would
  // fail the test.
  job_.retryDelays = {std::chrono::seconds(5)};
  const Failure failed = failure<Failure>();
  EXPECT_EQ(failed.status(), 403) << "the last error is reported";
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4)) << "no wait before the fallback";
  // One request each: 404 and 403 use up no retries, unlike the 503 among the bad answers.
  EXPECT_EQ(host_.count(directPath_), 1u);
  EXPECT_EQ(host_.count(relayPath_), 1u);
}

TEST_F(Downloads, AGivenUpSourceIsNotAskedAgainForLaterRanges) {
  const auto bytes = std::make_shared<const std::string>(patternBytes(3000));
  host_.handle(directPath_, [bytes](const MediaHost::Request& request) {
    // Works for the first range only, so the source is given up in the middle of the file, with
    // 1000 bytes already written.
    if (request.header("range") != "bytes=0-999") return MediaHost::Answer{500, {}, "broken"};
    return MediaHost::ranged(request, *bytes);
  });
  host_.serve(relayPath_, bytes);
  job_.sources = {kDirect, relay_};
  job_.expectedByteCount = 3000;
  job_.segmentByteCount = 1000;
  run();
  EXPECT_EQ(NimbrelTest::contentOf(job_.destination), *bytes);
  // The range 1000-1999 is tried three times here and then moves to the relay. The range 2000-2999
  // goes to the relay alone, which shows that giving up a source lasts for the rest of the
  // download.
  EXPECT_EQ(ranges(directPath_),
            (std::vector<std::string>{"bytes=0-999", "bytes=1000-1999", "bytes=1000-1999", "bytes=1000-1999"}));
  EXPECT_EQ(ranges(relayPath_), (std::vector<std::string>{"bytes=1000-1999", "bytes=2000-2999"}));
}

TEST_F(Downloads, AStalledHostIsRetriedThenReportedAsATimeout) {
  host_.handle(relayPath_, [](const MediaHost::Request&) {
    MediaHost::Answer answer{200, {}, "late"};
    // Three times the idle timeout of the session, so the client gives up before the head is sent.
    answer.stall = std::chrono::milliseconds(3000);
    return answer;
  });
  job_.sources = {relay_};
  job_.expectedByteCount = 2000;
  // A single delay means two attempts, which keeps the test to about two timeouts.
  job_.retryDelays = {std::chrono::milliseconds(10)};
  const Failure failed = failure<Failure>();
  EXPECT_EQ(failed.kind(), Failure::Kind::networkTimeout) << failed.what();
  EXPECT_EQ(host_.count(relayPath_), 2u);
}

TEST_F(Downloads, ADroppedConnectionIsRetriedFromTheSameRange) {
  const auto bytes = std::make_shared<const std::string>(patternBytes(2000));
  int drops = 0;
  host_.handle(relayPath_, [bytes, &drops](const MediaHost::Request& request) {
    MediaHost::Answer answer = MediaHost::ranged(request, *bytes);
    // The counter moves only for the second range, because && skips it for others. The first two
    // answers to that range break after 300 of 1000 bytes and the third is complete.
    if (request.header("range") == "bytes=1000-1999" && drops++ < 2) answer.dropAfter = 300;
    return answer;
  });
  job_.sources = {relay_};
  job_.expectedByteCount = 2000;
  job_.segmentByteCount = 1000;
  run();
  EXPECT_EQ(NimbrelTest::contentOf(job_.destination), *bytes) << "nothing of a broken answer stays in the file";
  // The retries ask from 1000 again, not from 1300: the 300 bytes that did arrive are not kept.
  EXPECT_EQ(ranges(relayPath_),
            (std::vector<std::string>{"bytes=0-999", "bytes=1000-1999", "bytes=1000-1999", "bytes=1000-1999"}));

  // Far enough below 2 that every attempt of the next run is dropped, so its retries run out.
  drops = -100;
  // A lost connection surfaces as a TransferError, whereas the timeouts in the neighbouring tests
  // are reported as a Failure.
  const TransferError failed = failure<TransferError>();
  EXPECT_EQ(failed.kind(), TransferError::Kind::connectionLost) << failed.what();
}

// A range whose body stops, or only trickles, ends within the idle timeout, not the request's
// limit (ten minutes), and is retried and then reported as a time-out.
struct SlowBody {
  const char* name;
  MediaHost::Answer::Stream stream;
};

class SlowBodies : public Downloads, public ::testing::WithParamInterface<SlowBody> {};

TEST_P(SlowBodies, EndInATimeoutAfterTheRetries) {
  host_.handle(relayPath_, [](const MediaHost::Request&) {
    // The length has to be given here because the host adds none to a streamed body. With it, the
    // client knows that 2000 bytes are due and can't take an early end for a complete answer.
    MediaHost::Answer answer{206, {{"Content-Range", "bytes 0-1999/2000"}, {"Content-Length", "2000"}}, ""};
    answer.stream = GetParam().stream;
    return answer;
  });
  job_.sources = {relay_};
  job_.expectedByteCount = 2000;
  job_.segmentByteCount = 2000;
  job_.retryDelays = {std::chrono::milliseconds(10)};
  const Failure failed = failure<Failure>();
  EXPECT_EQ(failed.kind(), Failure::Kind::networkTimeout) << failed.what();
  // The first attempt and one retry, since a body that is too slow is retried like a stalled head.
  EXPECT_EQ(host_.count(relayPath_), 2u);
}

// The first case sends its only byte after five seconds, well past the idle timeout. The second
// would need 100 seconds in all (2000 times 50 ms), and is expected to time out although bytes
// keep arriving.
INSTANTIATE_TEST_SUITE_P(
    Downloads, SlowBodies,
    ::testing::Values(SlowBody{"Stalled", {"x", std::chrono::milliseconds(5000), 1}},
                      // 2000 bytes at a byte every 50 ms: each read is well within the idle timeout.
                      SlowBody{"Trickling", {"x", std::chrono::milliseconds(50), 2000}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Downloads, MediaHostsRedirectOnlyToMediaHostsAndLaterRangesGoStraightThere) {
  const auto bytes = std::make_shared<const std::string>(patternBytes(2000));
  host_.handle(directPath_, [](const MediaHost::Request&) {
    // The target has a different host name, which becomes a different path on the loopback host,
    // so the log tells the two apart.
    return MediaHost::Answer{302, {{"Location", kOtherMediaHost}}, ""};
  });
  host_.serve("/rr9---sn-xyz.googlevideo.com/videoplayback", bytes);
  job_.sources = {kDirect};
  job_.expectedByteCount = 2000;
  job_.segmentByteCount = 1000;
  run();
  EXPECT_EQ(NimbrelTest::contentOf(job_.destination), *bytes);
  EXPECT_EQ(host_.count(directPath_), 1u) << "the second range went to the redirect target directly";
  // Both ranges were served by the target: the first through the redirect, the second directly.
  EXPECT_EQ(host_.count("/rr9---sn-xyz.googlevideo.com/videoplayback"), 2u);

  // Empties the log only; the handlers stay, and the one for the direct path is replaced next.
  host_.clear();
  host_.handle(directPath_, [](const MediaHost::Request&) {
    return MediaHost::Answer{302, {{"Location", "https://example.org/videoplayback?id=clip"}}, ""};
  });
  const Failure refused = failure<Failure>();
  // The 302 itself is reported as the failure. It can only come from the direct path, so a new
  // download starts at the source's own address again and not at the target found earlier.
  EXPECT_EQ(refused.status(), 302);
  // Had the redirect been followed, connectTo would have turned its host into this path and the
  // request would be in the log.
  for (const auto& request : host_.requests()) EXPECT_NE(request.path(), "/example.org/videoplayback");
}

TEST_F(Downloads, UnknownSizesComeInOneAnswerWithinTheLimit) {
  host_.handle(relayPath_, [](const MediaHost::Request&) { return MediaHost::Answer{200, {}, "WEBVTT\n\n"}; });
  job_.sources = {relay_};
  // Zero stands for an unknown size: the file is asked for in one request without a Range header.
  job_.expectedByteCount = 0;
  // Exactly the length of the answer, six letters and two line feeds, so the limit itself is still
  // allowed; the 7 below is one too few.
  job_.maximumBytes = 8;
  run();
  EXPECT_EQ(NimbrelTest::contentOf(job_.destination), "WEBVTT\n\n");
  EXPECT_EQ(ranges(relayPath_), (std::vector<std::string>{"whole"}));
  // Unlike downloads of known size, this one reports no progress.
  EXPECT_TRUE(written_.empty());

  job_.maximumBytes = 7;
  job_.destination = folder_ / "caption-0.vtt";
  EXPECT_EQ(failure<Failure>().kind(), Failure::Kind::invalidResponse);

  host_.handle(relayPath_, [](const MediaHost::Request&) { return MediaHost::Answer{200, {}, ""}; });
  // An empty answer has a failure kind of its own, apart from the one for a body over the limit.
  EXPECT_EQ(failure<Failure>().kind(), Failure::Kind::emptyFile);
  // The first run's video.mp4 is still in the folder, so the second half decides: no partial file
  // may be left beside the destination.
  EXPECT_TRUE(fs::is_empty(folder_.path()) || !fs::exists(folder_ / "caption-0.vtt.download"));
}

TEST_F(Downloads, NoSourceFailsBeforeAnyRequestAndCancellationRemovesThePartialFile) {
  // No sources are set yet, so the job has to fail before anything is sent.
  job_.expectedByteCount = 100;
  EXPECT_EQ(failure<Failure>().kind(), Failure::Kind::invalidResponse);
  EXPECT_TRUE(host_.requests().empty());

  const auto bytes = std::make_shared<const std::string>(patternBytes(5000));
  host_.handle(relayPath_, [this, bytes](const MediaHost::Request& request) {
    // Cancels from the host's thread while the client waits for the second range; the first 1000
    // bytes have been received by then.
    if (request.header("range") == "bytes=1000-1999") cancellation_.cancel();
    return MediaHost::ranged(request, *bytes);
  });
  job_.sources = {relay_};
  job_.expectedByteCount = 5000;
  job_.segmentByteCount = 1000;
  failure<Platform::CancelledError>();
  // The host logs a request before calling its handler, so the cancelled range may be counted, but
  // none after it.
  EXPECT_LE(host_.count(relayPath_), 2u);
}

TEST_F(Downloads, RefusesToStartWhenTheDiskCannotHoldTheRange) {
  // Starts from the current options, because connectTo and the idle timeout must carry over into
  // the new session.
  VideoCacheSession::Options options = session_->options();
  // 2^60 bytes, one exbibyte, is more than the test disk can have free, so the check fails
  // whatever the machine.
  options.reserveBytes = std::int64_t{1} << 60;
  session_ = std::make_unique<VideoCacheSession>(options);
  host_.serve(relayPath_, std::make_shared<const std::string>(patternBytes(100)));
  job_.sources = {relay_};
  job_.expectedByteCount = 100;
  const std::system_error full = failure<std::system_error>();
  EXPECT_EQ(full.code(), std::errc::no_space_on_device);
  // The space is checked before the first request, not when a write fails.
  EXPECT_TRUE(host_.requests().empty());
}

// A body of unknown length that never ends stops when the disk would keep less than the
// reserve, not at the size limit (64 GiB).
TEST_F(Downloads, AnEndlessBodyKeepsTheReserveFree) {
  struct statvfs stats {};
  ASSERT_EQ(::statvfs(folder_.path().c_str(), &stats), 0);
  // f_bavail counts the blocks open to unprivileged users, in units of f_frsize.
  const auto available = static_cast<std::int64_t>(stats.f_bavail) * static_cast<std::int64_t>(stats.f_frsize);
  constexpr std::int64_t room = std::int64_t{32} << 20;
  // Needs more than 64 MiB free, so that the reserve set below is itself larger than the 32 MiB of
  // room.
  ASSERT_GT(available, 2 * room);
  VideoCacheSession::Options options = session_->options();
  // Leaves about 32 MiB to write before the reserve is touched, however large the disk is.
  options.reserveBytes = available - room;
  session_ = std::make_unique<VideoCacheSession>(options);
  // At most 4 GiB, so that a run that fails ends too.
  host_.handle(relayPath_, [](const MediaHost::Request&) {
    MediaHost::Answer answer;
    // 65536 pieces of 64 KiB make the 4 GiB. There is no pause and no Content-Length, so the
    // client can't know the size beforehand.
    answer.stream = MediaHost::Answer::Stream{std::string(std::size_t{64} << 10, 'v'), {}, std::uint64_t{1} << 16};
    return answer;
  });
  job_.sources = {relay_};
  job_.expectedByteCount = 0;
  const std::system_error full = failure<std::system_error>();
  EXPECT_EQ(full.code(), std::errc::no_space_on_device) << full.what();
  EXPECT_FALSE(fs::exists(job_.destination.string() + ".download"));
  // The bound is far above the 32 MiB of room, since the host also counts bytes still in socket
  // buffers and other programs may change the free space meanwhile. It is still well below the 4
  // GiB of a body read to its end.
  EXPECT_LT(host_.streamedBytes(), std::uint64_t{1} << 30);
}

}  // namespace
}  // namespace Nimbrel
