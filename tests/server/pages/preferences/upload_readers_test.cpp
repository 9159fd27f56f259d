// The readers of the data-control upload on their own: the multipart body, CSV as RFC 4180
// quotes it, and the export files of the platform and of other applications.
#include "server/base/web/multipart.hpp"

#include "lib/json/error.hpp"
#include "server/content/transfer/csv_reader.hpp"
#include "server/content/transfer/outside_exports.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using Pavona::Users::CsvRow;
using Pavona::Web::MultipartError;
namespace Import = Pavona::Users::Import;

// Hands literal uploads to the multipart reader, the CSV reader and the export readers, and
// compares the values they return or the exceptions they throw. These are the stages of an import:
// a body is split into parts, and a file's text becomes rows or JSON and then a list of ids.
// Broken input is refused by an exception whose type names the stage, while an entry that holds no
// usable id is mostly just skipped. The exception is leading_multipart_field, which answers a body
// cut short with an empty optional.
TEST(Multipart, KeepsBinaryPartsWholeAndReadsTheirHeaders) {
  // The length is given because the NUL bytes would otherwise end the string after 4 of its 16
  // bytes. The inner "--Xy" starts a line like a delimiter but lacks the Z, so the part must not
  // be cut there.
  const std::string zip("PK\x03\x04\0\0\r\n--Xy\r\n\xff\0", 16);
  // Three parts, each with its own difficulty: text before the first delimiter that must be
  // skipped, a lower-case header name with escaped quotes in the filename, and a file field left
  // empty, as a browser sends it when no file is chosen.
  const std::string body =
      "preamble\r\n--XyZ\r\nContent-Disposition: form-data; name=\"csrf_token\"\r\n\r\ntok\r\n"
      "--XyZ\r\ncontent-disposition: form-data; name=\"import_newpipe\"; filename=\"a \\\"b\\\".zip\"\r\n"
      "Content-Type: application/zip\r\n\r\n" +
      zip +
      "\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"import_youtube\"; filename=\"\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\n\r\n--XyZ--\r\n";
  const auto parts =
      Pavona::Web::read_multipart(body, Pavona::Web::multipart_boundary("multipart/form-data; boundary=\"XyZ\""));
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].name, "csrf_token");
  EXPECT_EQ(parts[0].body, "tok");
  EXPECT_FALSE(parts[0].content_type);
  EXPECT_EQ(parts[1].filename, "a \"b\".zip");
  EXPECT_EQ(parts[1].content_type, "application/zip");
  EXPECT_EQ(std::string(parts[1].body), zip);
  EXPECT_TRUE(parts[2].body.empty());
}

TEST(Multipart, RefusesBodiesThatAreNoForm) {
  // In order: nothing at all, a part without a closing delimiter, headers that never reach a blank
  // line, a disposition other than form-data, and a part with no disposition.
  const std::vector<std::string> bodies = {
      "",
      "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nno end",
      "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\nno blank line",
      "--XyZ\r\nContent-Disposition: attachment; name=\"a\"\r\n\r\nx\r\n--XyZ--",
      "--XyZ\r\nContent-Type: text/plain\r\n\r\nx\r\n--XyZ--",
  };
  for (const std::string& body : bodies) EXPECT_THROW(Pavona::Web::read_multipart(body, "XyZ"), MultipartError) << body;
  std::string many;
  // The loop runs from 0 to 64 and so writes 65 parts. Each is well formed and the closing
  // delimiter is added below, so only their number can cause the refusal.
  for (int i = 0; i <= 64; ++i) many += "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nx\r\n";
  EXPECT_THROW(Pavona::Web::read_multipart(many + "--XyZ--", "XyZ"), MultipartError);
  EXPECT_THROW(Pavona::Web::multipart_boundary("application/x-www-form-urlencoded"), MultipartError);
  EXPECT_THROW(Pavona::Web::multipart_boundary("multipart/form-data"), MultipartError);
}

// The field a form puts first, read from the start of its body alone.
struct LeadingCase {
  const char* name;
  std::string start;
  // Empty when the start of the body does not yield the field.
  std::optional<std::string> want;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// object's raw bytes.
void PrintTo(const LeadingCase& c, std::ostream* os) { *os << c.name; }

class LeadingField : public testing::TestWithParam<LeadingCase> {};

TEST_P(LeadingField, IsTheFirstPartWhenItIsWholeAndNamed) {
  EXPECT_EQ(Pavona::Web::leading_multipart_field(GetParam().start, "XyZ", "csrf_token"), GetParam().want);
}

// The final line break belongs to the delimiter that follows, so this part counts as whole only
// once "--XyZ" comes after it.
const std::string kTokenPart = "--XyZ\r\nContent-Disposition: form-data; name=\"csrf_token\"\r\n\r\ntok\r\n";

// The value is given only when the delimiter after it has been seen in full. Cutting 4 bytes
// leaves "t" of "tok", and "--Xy" could still be part of the value, so both give nothing. In
// "FollowedByAFile" the next part's headers are cut, which does no harm as the token has already
// ended. A token in second place or one with a filename is not accepted either.
INSTANTIATE_TEST_SUITE_P(
    Starts, LeadingField,
    testing::Values(LeadingCase{"FollowedByAFile", kTokenPart + "--XyZ\r\nContent-Disposition: form-data; na", "tok"},
                    LeadingCase{"AfterAPreamble", "junk\r\n" + kTokenPart + "--XyZ--", "tok"},
                    LeadingCase{"AloneAndClosed", kTokenPart + "--XyZ--\r\n", "tok"},
                    LeadingCase{"CutBeforeItsEnd", kTokenPart.substr(0, kTokenPart.size() - 4), std::nullopt},
                    LeadingCase{"CutInItsDelimiter", kTokenPart + "--Xy", std::nullopt},
                    LeadingCase{
                        "AnotherFieldFirst",
                        "--XyZ\r\nContent-Disposition: form-data; name=\"other\"\r\n\r\nx\r\n" + kTokenPart + "--XyZ--",
                        std::nullopt},
                    LeadingCase{"AFileOfThatName",
                                "--XyZ\r\nContent-Disposition: form-data; name=\"csrf_token\"; filename=\"t\"\r\n"
                                "\r\ntok\r\n--XyZ--",
                                std::nullopt},
                    LeadingCase{"NoBoundary", "csrf_token=tok", std::nullopt}, LeadingCase{"Empty", "", std::nullopt}),
    [](const testing::TestParamInfo<LeadingCase>& info) { return std::string(info.param.name); });

struct CsvCase {
  std::string text;
  std::vector<CsvRow> want;
};

class Csv : public testing::TestWithParam<CsvCase> {};

// The row limit of 10 is above the row count of every case, so it plays no part here.
TEST_P(Csv, ReadsFieldsAsQuoted) { EXPECT_EQ(Pavona::Users::read_csv(GetParam().text, 10), GetParam().want); }

// Covers both line endings, a last line without one, a doubled quote read as one, a line break
// kept inside quotes, and a quote in the middle of an unquoted field taken as it is. "a,," gives
// three fields, as the trailing comma opens an empty one.
INSTANTIATE_TEST_SUITE_P(Rfc4180, Csv,
                         testing::Values(CsvCase{"a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
                                         CsvCase{"a,b\nc,d", {{"a", "b"}, {"c", "d"}}},
                                         CsvCase{"\"a,b\",\"say \"\"hi\"\"\"\r\n", {{"a,b", "say \"hi\""}}},
                                         CsvCase{"\"two\r\nlines\",x", {{"two\r\nlines", "x"}}},
                                         CsvCase{"a,,\r\n", {{"a", "", ""}}},
                                         CsvCase{"in\"side,x", {{"in\"side", "x"}}}));

// The parameterised tests are registered under "Rfc4180/Csv", so this plain suite named Csv does
// not mix two fixtures in one suite.
TEST(Csv, RefusesBrokenQuotingAndStopsAtItsRowLimit) {
  EXPECT_THROW(Pavona::Users::read_csv("\"open,x\n", 10), Pavona::Users::CsvError);
  EXPECT_THROW(Pavona::Users::read_csv("\"a\"b,x\n", 10), Pavona::Users::CsvError);
  // The fourth line has an open quote, yet nothing is thrown: with a limit of 2, reading ends
  // before it gets there.
  EXPECT_EQ(Pavona::Users::read_csv("1\n2\n3\n\"broken", 2).size(), 2u);
}

constexpr const char* kChannel = "UCaaaaaaaaaaaaaaaaaaaaaa";

TEST(OutsideExports, ReadTheIdsAndSkipWhatIsNoId) {
  const std::string channel = kChannel;
  // Only the nested rss outline counts. The others each lack one thing: the rss type, a channel_id
  // in the address, or the address itself.
  EXPECT_EQ(Import::opml_channel_ids("<opml><body><outline><outline type=\"rss\" xmlUrl=\"https://x/feeds/videos.xml"
                                     "?channel_id=" +
                                     channel + "\"/><outline type=\"link\" xmlUrl=\"?channel_id=" + channel +
                                     "\"/><outline type=\"rss\" xmlUrl=\"https://x/none\"/>"
                                     "<outline type=\"rss\"/></outline></body></opml>"),
            std::vector<std::string>{channel});
  EXPECT_EQ(Import::json_channel_ids("[{\"snippet\":{\"resourceId\":{\"channelId\":\"" + channel +
                                     "\"}}},{\"snippet\":{\"resourceId\":{\"channelId\":\"x\"}}}]"),
            std::vector<std::string>{channel});
  // An entry whose id is malformed is skipped above, but one without the expected members makes
  // the whole file fail.
  EXPECT_THROW(Import::json_channel_ids("[{\"snippet\":{}}]"), Json::Error);
  // The result runs from the end of the file to its start, so C comes before A. The entry without
  // titleUrl is passed over, and so is B, whose address goes on after the id.
  EXPECT_EQ(Import::watch_history_video_ids("[{\"titleUrl\":\"https://w/watch?v=AAAAAAAAAAA\"},{\"title\":\"x\"},"
                                            "{\"titleUrl\":\"https://w/watch?v=BBBBBBBBBBB&t=1\"},"
                                            "{\"titleUrl\":\"https://w/watch?v=CCCCCCCCCCC\"}]"),
            (std::vector<std::string>{"CCCCCCCCCCC", "AAAAAAAAAAA"}));
  // The file holds two small tables. Their headers, the "PL" row and "not an id" all drop out
  // because their first field is not a video id.
  EXPECT_EQ(Import::playlist_csv_video_ids("Playlist Id\nPL\nVideo Id,Added\nAAAAAAAAAAA,1\nnot an id,2\n", 100),
            std::vector<std::string>{"AAAAAAAAAAA"});
  EXPECT_THROW(Import::playlist_csv_video_ids("no line break", 100), std::invalid_argument);
  // A FreeTube file with channelId members is not read as JSON; one without is, line by line.
  EXPECT_EQ(Import::freetube_channel_ids("not json {\"channelId\":\"" + channel + "\"}"),
            std::vector<std::string>{channel});
  // The blank line and the object without subscriptions add nothing and raise no error.
  EXPECT_EQ(Import::freetube_channel_ids("{\"subscriptions\":[{\"id\":\"" + channel + "\"}]}\n\n{\"name\":\"x\"}\n"),
            std::vector<std::string>{channel});
  EXPECT_THROW(Import::freetube_channel_ids("not json\n"), Json::Error);
  // The path decides the list: /channel/ gives an id and /user/ a name, and an address with
  // neither is left out.
  const Import::NewPipeSubscriptions newpipe =
      Import::newpipe_subscriptions("{\"subscriptions\":[{\"url\":\"https://w/channel/" + channel +
                                    "\"},{\"url\":\"https://w/user/someone\"},"
                                    "{\"url\":\"https://elsewhere/\"}]}");
  EXPECT_EQ(newpipe.channel_ids, std::vector<std::string>{channel});
  EXPECT_EQ(newpipe.user_names, std::vector<std::string>{"someone"});
}

// A CSV file is an export of the platform's only with its header row: binary data, a file of
// another kind or rows of ids alone are refused, whichever kind reads them.
struct HeaderCase {
  const char* name;
  std::string first_line;
  // Expected of both readers, for channels and for playlists alike.
  bool read;
};

void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

class CsvHeader : public testing::TestWithParam<HeaderCase> {};

TEST_P(CsvHeader, DecidesWhetherTheFileIsRead) {
  // The same first line is put above a channel id and above a video id, so that each reader has a
  // row it would accept and only the header can make it refuse.
  const std::string subscriptions = GetParam().first_line + "\n" + kChannel + "\n";
  const std::string playlist = GetParam().first_line + "\nAAAAAAAAAAA\n";
  if (GetParam().read) {
    EXPECT_EQ(Import::csv_channel_ids(subscriptions), std::vector<std::string>{kChannel});
    EXPECT_EQ(Import::playlist_csv_video_ids(playlist, 10), std::vector<std::string>{"AAAAAAAAAAA"});
  } else {
    EXPECT_THROW(Import::csv_channel_ids(subscriptions), std::invalid_argument);
    EXPECT_THROW(Import::playlist_csv_video_ids(playlist, 10), std::invalid_argument);
  }
}

// "Translated" shows that the header need not be in English. "Binary" needs its length of 15
// because of the NUL inside, and it is refused although it contains the letters "id".
// "BinaryWithoutControls" has no control characters to give it away, but its bytes are not valid
// UTF-8. The two cases that start with an id are refused even though their rows are valid.
INSTANTIATE_TEST_SUITE_P(
    FirstLines, CsvHeader,
    testing::Values(HeaderCase{"Channels", "Channel Id,Channel Url,Channel Title", true},
                    HeaderCase{"Playlist", "Playlist Id,Channel Id,Time Created", true},
                    HeaderCase{"PlaylistVideos", "Video ID,Playlist Video Creation Timestamp", true},
                    HeaderCase{"Translated", "Kanal-ID,Kanal-URL,Kanaltitel", true},
                    HeaderCase{"Binary", std::string("\x89PNG\r\x1a\0\x01\xfe\x07id\x10\x02\x03", 15), false},
                    HeaderCase{"BinaryWithoutControls", "\xc3\x28\xa0\xa1\xe2\x28\xa1\xf0\x90\x28\xbc", false},
                    HeaderCase{"ChannelIdFirst", kChannel, false}, HeaderCase{"VideoIdFirst", "BBBBBBBBBBB", false},
                    HeaderCase{"AnotherTable", "name,price,amount", false}, HeaderCase{"Empty", "", false}),
    [](const testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

TEST(OutsideExports, ACsvSubscriptionListIsReadUpToItsLimit) {
  std::string csv = "Channel Id,Url,Title\n";
  // The row count must stay above kMaxCsvSubscriptions, or the size check below would no longer
  // show a list being cut at the limit.
  for (int row = 0; row < 1500; ++row) {
    std::string id = "UC" + std::string(22, 'a');
    const std::string digits = std::to_string(row);
    // Overwrites the tail so that the length stays the same and every id differs: row 0 ends in
    // "a0" and row 1499 in "a1499".
    id.replace(id.size() - digits.size(), digits.size(), digits);
    // The spaces around the id must be trimmed by the reader, as the id expected below has none.
    csv += " " + id + " ,x,y\n";
  }
  const std::vector<std::string> ids = Import::csv_channel_ids(csv);
  ASSERT_EQ(ids.size(), Import::kMaxCsvSubscriptions);
  // The first row is still in front, so reaching the limit does not cost the start of the file.
  EXPECT_EQ(ids.front(), "UC" + std::string(21, 'a') + "0");
}

}  // namespace
