// The archive's names for a video's annotation file, the version tag of a document and which
// fetched documents the cache keeps.
#include "server/web/api/annotation_files.hpp"

#include "lib/xml/error.hpp"
#include "server/base/errors/exceptions.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace V = Pavona::Routes::API::V1::Videos;

struct PathCase {
  std::string id;
  std::string path;
};

class ArchivePath : public testing::TestWithParam<PathCase> {};

TEST_P(ArchivePath, NamesCollectionTarAndFile) { EXPECT_EQ(V::archive_path(GetParam().id), GetParam().path); }

INSTANTIATE_TEST_SUITE_P(
    Cases, ArchivePath,
    testing::Values(PathCase{"aBcDeFgHiJk", "/download/youtubeannotations_26/aB.tar/aBc%2FaBcDeFgHiJk.xml"},
                    PathCase{"Abcdefghijk", "/download/youtubeannotations_00/Ab.tar/Abc%2FAbcdefghijk.xml"},
                    PathCase{"9bcdefghijk", "/download/youtubeannotations_61/9b.tar/9bc%2F9bcdefghijk.xml"},
                    PathCase{"-abcdefghij", "/download/youtubeannotations_64/Aa.tar/Aab%2FAabcdefghij.xml"},
                    PathCase{"_abcdefghij", "/download/youtubeannotations_63/_a.tar/_ab%2F_abcdefghij.xml"},
                    PathCase{"x-abcdefghijk", "/download/youtubeannotations_49/x-.tar/x-a%2Fx-abcdefghijk.xml"},
                    PathCase{"a b&cdefghijk", "/download/youtubeannotations_26/a .tar/a+b%2Fa+b%26cdefghijk.xml"}));

TEST(ArchivePath, AFirstCharacterOutsideTheCollectionsIsNotFound) {
  EXPECT_THROW(V::archive_path("!abcdefghijk"), Pavona::NotFoundException);
  EXPECT_THROW(V::archive_path(""), Pavona::NotFoundException);
}

TEST(AnnotationsEtag, IsTheDigestsFirstSixteenHexDigits) {
  // SHA-256 of "" and of "abc".
  EXPECT_EQ(V::annotations_etag(""), "e3b0c44298fc1c14");
  EXPECT_EQ(V::annotations_etag("abc"), "ba7816bf8f01cfea");
}

struct KeepCase {
  std::string annotations;  // inside <document><annotations>...</annotations></document>
  bool stored;
};

class WorthStoring : public testing::TestWithParam<KeepCase> {};

TEST_P(WorthStoring, OnlyDocumentsWithOtherAnnotationsThanBrandingCardsAndDrawers) {
  EXPECT_EQ(V::worth_storing("<document><annotations>" + GetParam().annotations + "</annotations></document>"),
            GetParam().stored)
      << GetParam().annotations;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WorthStoring,
    testing::Values(KeepCase{"", false},
                    KeepCase{R"(<annotation type="branding"/><annotation type="card"/><annotation type="drawer"/>)",
                             false},
                    KeepCase{R"(<annotation type="branding"/><annotation type="text"/>)", true},
                    KeepCase{R"(<annotation id="x"/>)", true}, KeepCase{R"(<annotation type="Branding"/>)", true},
                    KeepCase{R"(<other type="text"/>)", false}));

// An annotation that only an entity would bring in never counts: neither an internal entity
// nor a file named by an external one is read into the document.
TEST(WorthStoring, NeitherExpandsNorFetchesEntities) {
  const std::filesystem::path file = std::filesystem::path(testing::TempDir()) / "annotation_entity.xml";
  std::ofstream(file) << "<annotation type=\"text\"/>";
  for (const std::string& declaration : {std::string("<!ENTITY e \"<annotation type='text'/>\">"),
                                         "<!ENTITY e SYSTEM \"file://" + file.string() + "\">"}) {
    EXPECT_FALSE(V::worth_storing("<!DOCTYPE document [" + declaration +
                                  "]><document><annotations>&e;</annotations></document>"))
        << declaration;
  }
  std::filesystem::remove(file);
}

TEST(WorthStoring, ADocumentThatIsNoXmlIsAnError) {
  EXPECT_THROW(V::worth_storing("<document><annotations>"), Xml::ParseError);
  EXPECT_THROW(V::worth_storing("not xml"), Xml::ParseError);
}

}  // namespace
