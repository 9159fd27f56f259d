/*
 * Builds one fixed JSON object in memory, field by field, with loops filling the nested lists. It
 * reads no input, clock or random source, so each call gives equal content and runs work on rows
 * of the same size.
 */
#include "bench/database/video_document.hpp"

#include <boost/json/array.hpp>

#include <string>

namespace BenchDatabase {

boost::json::object video_document() {
  boost::json::object info;
  info["videoType"] = "Video";
  info["title"] = "A benchmark video with a title of ordinary length";
  info["views"] = 123456789;
  info["likes"] = 4321;
  info["lengthSeconds"] = 754;
  info["published"] = "2024-02-29T13:45:01Z";
  boost::json::array regions;
  for (const char* r : {"AD", "AE", "AF", "AG", "AI", "AL", "AM", "AO", "AQ", "AR", "AS", "AT"})
    regions.emplace_back(r);
  info["allowedRegions"] = regions;
  info["allowRatings"] = true;
  info["isFamilyFriendly"] = true;
  info["isListed"] = true;
  info["isUpcoming"] = false;
  info["commentsEnabled"] = true;
  boost::json::array keywords;
  for (int i = 0; i < 20; ++i) keywords.emplace_back("keyword " + std::to_string(i));
  info["keywords"] = keywords;
  info["isPostLiveDvr"] = false;
  boost::json::array related;
  for (int i = 0; i < 12; ++i) {
    boost::json::object v;
    // The modulo keeps every id at eleven characters: entry 11 gets "abcdefghij1", the same id as
    // entry 1.
    v["id"] = "abcdefghij" + std::to_string(i % 10);
    v["title"] = "Related video number " + std::to_string(i);
    v["author"] = "Some Channel";
    v["ucid"] = "UCabcdefghijklmnopqrstuv";
    // Stored as text, "100" to "111", unlike the numeric lengthSeconds above.
    v["length_seconds"] = std::to_string(100 + i);
    v["short_view_count"] = "1.2M";
    v["author_verified"] = "false";
    v["published"] = "2023-01-01T00:00:00Z";
    related.emplace_back(v);
  }
  info["relatedVideos"] = related;
  // Filler of a set length: only the size of the text counts here.
  info["description"] = std::string(600, 'd');
  info["descriptionHtml"] = "<p>" + std::string(600, 'h') + "</p>";
  info["author"] = "Some Channel";
  info["ucid"] = "UCabcdefghijklmnopqrstuv";
  info["subCountText"] = "1.23M";
  info["version"] = 3;
  return info;
}

}  // namespace BenchDatabase
