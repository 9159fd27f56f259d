// The image cache against a real HTTP server on the loopback interface: the size bound, the
// checks of what is an image, one download for callers that ask at once, the disk tier across
// a restart and its eviction.
#include "app/pages/image_cache_store.hpp"

#include "tests/app/loopback_server.hpp"
#include "tests/app/run_task.hpp"
#include "tests/app/test_files.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <optional>
#include <utility>

namespace Nimbrel::Pages {
namespace {

using NimbrelTest::LoopbackServer;
using Kind = ImageCacheError::Kind;

// A PNG of `side` × `side` pixels.
std::string png(int side, guint32 colour = 0x3366ccff) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, side, side);
  gdk_pixbuf_fill(pixbuf, colour);
  gchar* buffer = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr);
  // The bytes are copied into the string before the buffer is freed, with the size given because
  // PNG data contains zero bytes.
  std::string bytes(buffer, size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return bytes;
}

// The checksum PNG requires at the end of a chunk, worked out bit by bit without a table. It
// starts with all bits set and is inverted at the end, as the PNG format prescribes.
std::uint32_t crc32(std::string_view bytes) {
  std::uint32_t crc = 0xffffffffu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    // Subtracting the low bit from zero gives a mask: all ones when the bit is 1, so the
    // polynomial is applied, and zero when it is 0, so there is only the shift.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// PNG stores its numbers with the highest byte first: 258 becomes the bytes 0, 0, 1, 2.
std::string bigEndian(std::uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
          static_cast<char>(value)};
}

// A valid PNG of exactly `size` bytes: a small image with a private ancillary chunk ("paDd",
// which decoders skip) before its end.
std::string pngOfSize(std::size_t size) {
  std::string image = png(2);
  // The closing IEND chunk has no data and takes 12 bytes: four each for length, type and
  // checksum. The new chunk must go in front of it.
  const std::size_t iend = image.size() - 12;
  // The second 12 is the new chunk's own length, type and checksum. size must be at least the
  // small image plus 12, or this unsigned subtraction wraps round.
  const std::size_t padding = size - image.size() - 12;
  std::string chunk = "paDd" + std::string(padding, 'x');
  // The length counts the data alone, while the checksum covers type and data but not the length.
  // That is why the type is already part of chunk.
  std::string inserted = bigEndian(static_cast<std::uint32_t>(padding)) + chunk + bigEndian(crc32(chunk));
  image.insert(iend, inserted);
  return image;
}

class ImageCacheStoreTest : public ::testing::Test {
 protected:
  // The defaults are 300 MiB on disk and 64 MiB in memory, far more than the small images need, so
  // nothing is evicted unless a test asks for less.
  std::unique_ptr<ImageCacheStore> makeStore(std::uint64_t diskCapacity = 314'572'800,
                                             std::size_t memoryCapacity = 67'108'864) {
    ImageCacheStore::Options options;
    // The same directory on each call, so a second store finds what an earlier one left there.
    options.directory = folder_.path() / "ImageCache";
    options.diskCapacity = diskCapacity;
    options.memoryCapacity = memoryCapacity;
    return std::make_unique<ImageCacheStore>(options);
  }

  void serve(const std::string& path, const std::string& body, const std::string& type = "image/png",
             unsigned status = 200, bool chunked = false) {
    // Captures by copy, because the handler runs long after the arguments are gone.
    server_.handle(path, [=](const LoopbackServer::Request&) {
      LoopbackServer::Reply reply;
      reply.status = status;
      reply.body = body;
      reply.contentType = type;
      reply.chunked = chunked;
      return reply;
    });
  }

  // Server and store share the main loop, so the load has to run as a task that keeps the loop
  // turning; simply blocking would leave the server unable to answer.
  static std::string load(ImageCacheStore& store, const std::string& url, bool allowsNetwork = true) {
    return NimbrelTest::runTask<std::string>(
        [&](const Platform::Cancellation& c) { return store.data(url, allowsNetwork, c); });
  }

  // Gives the kind of error a load ends with. Exceptions of other types pass through and fail the
  // test.
  static Kind failure(ImageCacheStore& store, const std::string& url, bool allowsNetwork = true) {
    try {
      load(store, url, allowsNetwork);
    } catch (const ImageCacheError& e) {
      return e.kind();
    }
    ADD_FAILURE() << url << " loaded";
    // Reached only after an unexpected success, which has been reported above; the value merely
    // satisfies the return type.
    return Kind::notCached;
  }

  std::size_t requestsFor(const std::string& path) const {
    // Compares the path without its query, so /held?n=0 and /held?n=1 both count for /held.
    return static_cast<std::size_t>(std::count_if(server_.requests().begin(), server_.requests().end(),
                                                  [&](const auto& r) { return r.path == path; }));
  }

  NimbrelTest::TempFolder folder_;
  LoopbackServer server_;
};

TEST_F(ImageCacheStoreTest, SizeBoundIsExactToTheByte) {
  const std::string limit = pngOfSize(ImageCacheStore::kMaxImageBytes);
  // The bound is 25 MiB, written out so that a changed constant is noticed.
  ASSERT_EQ(limit.size(), 26'214'400u);
  // Confirms that the padded file is a valid image; otherwise a refusal below could have another
  // cause than the size.
  ASSERT_TRUE(isValidImage(limit, "image/png", ImageCacheStore::kMaxImageBytes));
  // Chunked replies carry no Content-Length, so the store learns the size only while the data
  // arrives. This one ends exactly at the bound, the next is one byte longer.
  serve("/limit", limit, "image/png", 200, true);
  serve("/over", pngOfSize(ImageCacheStore::kMaxImageBytes + 1), "image/png", 200, true);
  // Here the length is announced in the header and is already over the bound. The content is no
  // image, yet the expected error is the size.
  serve("/declared", std::string(30'000'000, 'x'));  // NOLINT(bugprone-string-constructor): past the bound, on purpose
  auto store = makeStore();
  EXPECT_EQ(load(*store, server_.url("/limit")).size(), 26'214'400u);
  EXPECT_EQ(failure(*store, server_.url("/over")), Kind::responseTooLarge);
  EXPECT_EQ(failure(*store, server_.url("/declared")), Kind::responseTooLarge);
  // Nothing too large was kept: without the network it is not there.
  EXPECT_EQ(failure(*store, server_.url("/over"), false), Kind::notCached);
}

TEST_F(ImageCacheStoreTest, AcceptsOnlyDecodableImagesWithAGoodStatus) {
  const std::string image = png(4);
  // The same good image is served three ways, so the result depends on the header or the status: a
  // type in capitals is accepted, text/html and status 404 are not.
  serve("/caps", image, "IMAGE/PNG");
  serve("/html", image, "text/html");
  serve("/garbage", "not an image at all", "image/png");
  serve("/missing", image, "image/png", 404);
  auto store = makeStore();
  EXPECT_EQ(load(*store, server_.url("/caps")), image);
  EXPECT_EQ(failure(*store, server_.url("/html")), Kind::invalidResponse);
  EXPECT_EQ(failure(*store, server_.url("/garbage")), Kind::invalidResponse);
  EXPECT_EQ(failure(*store, server_.url("/missing")), Kind::invalidResponse);
  // Without permission to use the network a missing image is an error of its own, and the count
  // below shows that the server was not asked.
  EXPECT_EQ(failure(*store, server_.url("/never"), false), Kind::notCached);
  EXPECT_EQ(requestsFor("/never"), 0u);
  // A failure is not remembered: the next load asks again.
  EXPECT_EQ(failure(*store, server_.url("/missing")), Kind::invalidResponse);
  EXPECT_EQ(requestsFor("/missing"), 2u);
}

TEST_F(ImageCacheStoreTest, TwoLoadsAtOnceMakeOneRequest) {
  server_.handle("/slow", [](const LoopbackServer::Request&) {
    LoopbackServer::Reply reply;
    reply.hang = true;
    return reply;
  });
  auto store = makeStore();
  const std::string url = server_.url("/slow");
  std::vector<std::string> results;
  Platform::TaskGroup group;
  for (int i = 0; i < 2; ++i) {
    group.spawn([&](const std::shared_ptr<Platform::Cancellation>& c) -> Platform::Task<void> {
      // The inner lambda captures nothing and takes all it needs as parameters, because these live
      // in the coroutine's frame. Captures belong to the lambda object, which may be gone when the
      // coroutine resumes. keep holds the cancellation object for the same time.
      return [](ImageCacheStore& s, std::string u, std::vector<std::string>& out,
                std::shared_ptr<Platform::Cancellation> keep) -> Platform::Task<void> {
        out.push_back(co_await s.data(u, true, *keep));
      }(*store, url, results, c);
    });
  }
  // Once a request is held the download cannot finish before the test answers it.
  Platform::iterateMainLoopUntil([&] { return server_.heldCount() == 1; });
  const std::string image = png(8);
  LoopbackServer::Reply reply;
  reply.body = image;
  reply.contentType = "image/png";
  // A result of 1 means that both loads wait for the same request.
  EXPECT_EQ(server_.answerHeld(reply), 1u);
  Platform::iterateMainLoopUntil([&] { return results.size() == 2; });
  // The one reply reached both callers in full.
  EXPECT_EQ(results, (std::vector<std::string>{image, image}));
  EXPECT_EQ(requestsFor("/slow"), 1u);
}

// Only kParallelDownloads downloads run at once; the others wait for a place, and their
// deadline counts from when they start: the first ones, held until their deadline, fail; those
// queued behind them reach the server at once (libsoup still holding the connections of the
// first ones) and still get their whole time, and load.
TEST_F(ImageCacheStoreTest, AQueuedDownloadsDeadlineCountsFromItsStart) {
  server_.handle("/held", [](const LoopbackServer::Request&) {
    LoopbackServer::Reply reply;
    reply.hang = true;
    return reply;
  });
  ImageCacheStore::Options options;
  options.directory = folder_.path() / "ImageCache";
  // Short enough to let the first downloads run into it during the test.
  options.timeout = std::chrono::seconds(3);
  ImageCacheStore store(options);
  constexpr std::size_t places = ImageCacheStore::kParallelDownloads;
  // Twice as many loads as places: one half starts at once and the other half has to queue. An
  // empty entry means not finished yet.
  std::vector<std::optional<std::string>> outcomes(2 * places);
  Platform::TaskGroup group;
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    // The number makes each address different, so the loads are not joined into one, while all
    // still reach the same route.
    const std::string url = server_.url("/held?n=" + std::to_string(i));
    // i and url are captured by value because the coroutines start from a loop whose variables
    // change; the rest outlives the group and is captured by reference.
    group.spawn([&, i, url](const std::shared_ptr<Platform::Cancellation>& c) -> Platform::Task<void> {
      return [](ImageCacheStore& s, std::string u, std::optional<std::string>& out,
                std::shared_ptr<Platform::Cancellation> keep) -> Platform::Task<void> {
        try {
          co_await s.data(u, true, *keep);
          out = "loaded";
        } catch (const std::exception& e) {
          out = std::string("failed: ") + e.what();
        }
      }(store, url, outcomes[i], c);
    });
  }
  const auto settled = [&] {
    return static_cast<std::size_t>(
        std::count_if(outcomes.begin(), outcomes.end(), [](const auto& o) { return o.has_value(); }));
  };
  Platform::iterateMainLoopUntil([&] { return server_.heldCount() == places; });
  // All places are taken and none of the queued downloads has reached the server.
  EXPECT_EQ(requestsFor("/held"), places);
  // Which downloads take the places first depends on the order their disk lookups end.
  Platform::iterateMainLoopUntil([&] { return settled() >= places; });
  // Notes which loads ended first, since their numbers are not known beforehand, so that the last
  // loop can pass over them.
  std::vector<bool> first(outcomes.size());
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    if (!outcomes[i]) continue;
    first[i] = true;
    EXPECT_NE(outcomes[i]->find("failed"), std::string::npos) << i;
  }
  // Exactly the first half has ended. Had the deadline counted from the call, the queued loads
  // would have failed along with it.
  EXPECT_EQ(settled(), places);
  // The queued ones reach the server only now, and are answered within their own time.
  Platform::iterateMainLoopUntil(
      [&] { return requestsFor("/held") == outcomes.size() || settled() == outcomes.size(); });
  // The wait above also ends when all loads have settled, so queued loads that fail without
  // reaching the server show up here instead of leaving the test waiting forever.
  ASSERT_EQ(requestsFor("/held"), outcomes.size());
  LoopbackServer::Reply reply;
  reply.body = png(8);
  reply.contentType = "image/png";
  // The held list still contains the messages whose clients gave up, so they are answered too;
  // their outcomes are already set.
  server_.answerHeld(reply);
  Platform::iterateMainLoopUntil([&] { return settled() == outcomes.size(); });
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    if (first[i]) continue;
    EXPECT_EQ(outcomes[i], "loaded") << i;
  }
}

TEST_F(ImageCacheStoreTest, DiskCopiesOutliveARestartAndBadCopiesAreReplaced) {
  const std::string image = png(6);
  serve("/a.png", image);
  const std::string url = server_.url("/a.png");
  {
    // The block ends the first store's life before the next one opens the same directory.
    auto store = makeStore();
    EXPECT_EQ(load(*store, url), image);
  }
  auto restarted = makeStore();
  // With the network ruled out and nothing in the new store's memory, the image can come only from
  // the disk.
  EXPECT_EQ(load(*restarted, url, false), image);
  EXPECT_EQ(requestsFor("/a.png"), 1u);

  // A copy on disk that is no image any more is dropped and downloaded again.
  restarted->dropMemory();
  for (const auto& entry : std::filesystem::directory_iterator(folder_.path() / "ImageCache")) {
    // Keeps the leading line and the address but changes the type and the content, so the file
    // still belongs to this address and is refused for what it holds. Memory was emptied before,
    // or it would have answered first.
    std::ofstream(entry.path(), std::ios::binary | std::ios::trunc) << "NIMBREL-IMAGE 1\n"
                                                                    << url << "\ntext/html\n<html></html>";
  }
  // Offline the bad copy counts as not cached rather than as an invalid response; the next load
  // then fetches a good one.
  EXPECT_EQ(failure(*restarted, url, false), Kind::notCached);
  EXPECT_EQ(load(*restarted, url), image);
  EXPECT_EQ(requestsFor("/a.png"), 2u);
}

TEST_F(ImageCacheStoreTest, TiersStayWithinTheirCapacities) {
  std::vector<std::string> images;
  for (int i = 0; i < 4; ++i) {
    // The four images have the same bytes; their addresses make them separate entries.
    images.push_back(pngOfSize(10'000));
    serve("/" + std::to_string(i), images.back());
  }
  // Room for two images on disk and in memory, not for three.
  auto store = makeStore(25'000, 25'000);
  // Loaded one after another, so image 0 is the oldest. Two take 20,000 bytes and fit into 25,000;
  // a third would make 30,000, so an older one has to go.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(load(*store, server_.url("/" + std::to_string(i))), images[i]);
  EXPECT_LE(store->currentDiskUsageBytes(), 25'000u);
  EXPECT_LE(store->memoryUsageBytes(), 25'000u);
  // Empties memory so that the two checks below ask the disk alone: the oldest entry has been
  // evicted and the newest is still there.
  store->dropMemory();
  EXPECT_EQ(failure(*store, server_.url("/0"), false), Kind::notCached);
  EXPECT_EQ(load(*store, server_.url("/3"), false), images[3]);
}

TEST_F(ImageCacheStoreTest, ClearingRaisesTheGenerationAndLeavesNothingBehind) {
  const std::string image = png(6);
  serve("/a.png", image);
  serve("/b.png", png(7));
  server_.handle("/slow", [](const LoopbackServer::Request&) {
    LoopbackServer::Reply reply;
    reply.hang = true;
    return reply;
  });
  auto store = makeStore();
  load(*store, server_.url("/a.png"));
  load(*store, server_.url("/b.png"));
  // Asks for the disk usage through the task runner, so the main loop turns until the answer is
  // there.
  const auto usage = [&] {
    return NimbrelTest::runTask<std::uint64_t>([&](const Platform::Cancellation&) { return store->diskUsageBytes(); });
  };
  EXPECT_GT(usage(), 0u);
  const std::uint64_t before = store->generation();

  // A download under way when the cache is cleared still answers its caller, but stores nothing.
  std::optional<std::string> late;
  Platform::TaskGroup group;
  group.spawn([&](std::shared_ptr<Platform::Cancellation> c) -> Platform::Task<void> {
    return [](ImageCacheStore& s, std::string u, std::optional<std::string>& out,
              std::shared_ptr<Platform::Cancellation> keep) -> Platform::Task<void> {
      out = co_await s.data(u, true, *keep);
    }(*store, server_.url("/slow"), late, std::move(c));
  });
  // Waiting for the held request makes sure that the download has really started before the cache
  // is cleared.
  Platform::iterateMainLoopUntil([&] { return server_.heldCount() == 1; });

  const std::uint64_t after =
      NimbrelTest::runTask<std::uint64_t>([&](const Platform::Cancellation&) { return store->removeAll(); });
  // removeAll answers with the usage that is left.
  EXPECT_EQ(after, 0u);
  // One clearing raises the generation by exactly one.
  EXPECT_EQ(store->generation(), before + 1);
  EXPECT_EQ(store->memoryUsageBytes(), 0u);
  std::size_t files = 0;
  // Counts the files directly, so the result does not rest on the store's own bookkeeping. The
  // directory itself must survive the clearing, since iterating over a missing one throws.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder_.path() / "ImageCache")) ++files;
  EXPECT_EQ(files, 0u);
  EXPECT_EQ(failure(*store, server_.url("/a.png"), false), Kind::notCached);

  LoopbackServer::Reply reply;
  reply.body = png(9);
  reply.contentType = "image/png";
  EXPECT_EQ(server_.answerHeld(reply), 1u);
  Platform::iterateMainLoopUntil([&] { return late.has_value(); });
  // The caller asked before the clearing and still gets the image it was waiting for.
  EXPECT_EQ(*late, reply.body);
  // The late image left no trace on disk, and the next check finds none in memory either.
  EXPECT_EQ(usage(), 0u);
  EXPECT_EQ(failure(*store, server_.url("/slow"), false), Kind::notCached);

  // Afterwards the cache fills again as before.
  EXPECT_EQ(load(*store, server_.url("/a.png")), image);
  EXPECT_GT(usage(), 0u);
  // One request before the clearing and one after it; the offline attempt in between sent none.
  EXPECT_EQ(requestsFor("/a.png"), 2u);
}

}  // namespace
}  // namespace Nimbrel::Pages
