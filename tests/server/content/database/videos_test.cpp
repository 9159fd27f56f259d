#include "server/content/database/videos.hpp"

#include "lib/json/parse.hpp"
#include "server/content/database/annotations.hpp"
#include "tests/server/content/database/database_test.hpp"
#include "tests/support/run.hpp"

#include <gtest/gtest.h>

using namespace DatabaseTests;
namespace Database = Pavona::Database;
using Pavona::Video;

namespace {

class Videos : public DatabaseTest {};

Video video(std::string id, std::string_view info, Pavona::Time updated) {
  return Video{std::move(id), Json::parse_object(info), updated};
}

}  // namespace

TEST_F(Videos, InsertKeepsAnExistingRowAndUpdateRewritesOnlyAnExistingOne) {
  const std::string document = R"({"videoType":"Video","title":"T \"q\" é","views":9007199254740993,"likes":0,)"
                               R"("published":"2024-02-29T13:45:01Z","keywords":["a","b"],"genreUcid":null,)"
                               R"("relatedVideos":[{"id":"x"}],"version":3})";
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    const Video first = video("dQw4w9WgXcQ", document, utc(2024, 2, 29, 13, 45, 1, 123456));
    co_await Database::Videos::insert(pool, first);
    std::optional<Video> stored = co_await Database::Videos::select(pool, first.id);
    EXPECT_EQ(stored->id, first.id);
    EXPECT_EQ(stored->info, first.info);
    EXPECT_EQ(stored->updated, first.updated);
    Pg::Result text = co_await pool.query("SELECT info FROM videos");
    EXPECT_EQ(text.scalar<std::string>(), document);  // compact, in the document's order

    co_await Database::Videos::insert(pool, video(first.id, R"({"version":2})", utc(2030, 1, 1)));
    stored = co_await Database::Videos::select(pool, first.id);
    EXPECT_EQ(stored->info, first.info);

    const Video newer = video(first.id, R"({"version":3,"title":"new"})", utc(2040, 6, 1));
    co_await Database::Videos::update(pool, newer);
    stored = co_await Database::Videos::select(pool, first.id);
    EXPECT_EQ(stored->info, newer.info);
    EXPECT_EQ(stored->updated, newer.updated);

    co_await Database::Videos::update(pool, video("absent00000", "{}", utc(2040, 1, 1)));
    std::optional<Video> absent = co_await Database::Videos::select(pool, "absent00000");
    EXPECT_FALSE(absent);

    co_await Database::Videos::delete_(pool, first.id);
    stored = co_await Database::Videos::select(pool, first.id);
    EXPECT_FALSE(stored);
  });
}

// select_text sends the document only to a reader that does not hold the row's version, and a
// rewrite changes the version even when it keeps `updated`.
TEST_F(Videos, TheDocumentIsSentUnlessTheReaderHoldsTheRowsVersion) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    const Video first = video("dQw4w9WgXcQ", R"({"version":3,"title":"first"})", utc(2024, 2, 29, 13, 45, 1, 123456));
    co_await Database::Videos::insert(pool, first);

    std::optional<Database::Videos::StoredText> unheld = co_await Database::Videos::select_text(pool, first.id, {});
    if (!unheld) {
      ADD_FAILURE() << "the stored row was not found";
      co_return;
    }
    EXPECT_EQ(unheld->version.updated, first.updated);
    EXPECT_FALSE(unheld->version.xmin.empty());
    EXPECT_EQ(unheld->info, R"({"version":3,"title":"first"})");

    const Database::Videos::RowVersion version = unheld->version;
    std::optional<Database::Videos::StoredText> held = co_await Database::Videos::select_text(pool, first.id, version);
    EXPECT_EQ(held->version, version);
    EXPECT_FALSE(held->info);

    const Database::Videos::RowVersion older{.updated = first.updated - std::chrono::microseconds(1),
                                             .xmin = version.xmin};
    std::optional<Database::Videos::StoredText> stale = co_await Database::Videos::select_text(pool, first.id, older);
    EXPECT_EQ(stale->info, R"({"version":3,"title":"first"})");

    // Rewritten with the same `updated`: only the transaction id tells the versions apart.
    co_await Database::Videos::update(pool, video(first.id, R"({"version":3,"title":"second"})", first.updated));
    std::optional<Database::Videos::StoredText> rewritten =
        co_await Database::Videos::select_text(pool, first.id, version);
    EXPECT_EQ(rewritten->version.updated, first.updated);
    EXPECT_NE(rewritten->version.xmin, version.xmin);
    EXPECT_EQ(rewritten->info, R"({"version":3,"title":"second"})");

    co_await pool.exec("UPDATE videos SET info = NULL");
    EXPECT_THROW(co_await Database::Videos::select_text(pool, first.id, version), Pg::ColumnError);

    co_await Database::Videos::delete_(pool, first.id);
    std::optional<Database::Videos::StoredText> gone = co_await Database::Videos::select_text(pool, first.id, version);
    EXPECT_FALSE(gone);
  });
}

TEST_F(Videos, AnnotationsAreStoredOnceAsXml) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    co_await Database::Annotations::insert(pool, "v1", "<document><a x=\"1\"/></document>");
    co_await Database::Annotations::insert(pool, "v1", "<document/>");
    const std::optional<Pavona::Annotation> stored = co_await Database::Annotations::select(pool, "v1");
    EXPECT_EQ(stored, (Pavona::Annotation{"v1", "<document><a x=\"1\"/></document>"}));
    const std::optional<Pavona::Annotation> none = co_await Database::Annotations::select(pool, "v2");
    EXPECT_FALSE(none);
    EXPECT_THROW(co_await Database::Annotations::insert(pool, "v3", "<unclosed>"), Pg::Error);
  });
}
