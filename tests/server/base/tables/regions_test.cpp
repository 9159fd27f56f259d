#include "server/base/tables/regions.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Debian's iso-codes package: the list of officially assigned ISO 3166-1 codes.
constexpr const char* kIsoCountries = "/usr/share/iso-codes/json/iso_3166-1.json";

std::vector<std::string> iso_alpha2_codes() {
  std::ifstream file(kIsoCountries);
  if (!file) return {};
  std::stringstream text;
  text << file.rdbuf();
  boost::json::value doc = boost::json::parse(text.str());
  std::vector<std::string> codes;
  for (const auto& country : doc.at("3166-1").as_array()) {
    codes.emplace_back(country.at("alpha_2").as_string());
  }
  std::sort(codes.begin(), codes.end());
  return codes;
}

TEST(Regions, AllRegionCodesAreTheIsoAlpha2ListInOrder) {
  std::vector<std::string> iso = iso_alpha2_codes();
  ASSERT_FALSE(iso.empty()) << kIsoCountries << " is missing (package iso-codes)";
  std::vector<std::string> ours(Pavona::Tables::ALL_REGION_CODES.begin(), Pavona::Tables::ALL_REGION_CODES.end());
  EXPECT_EQ(ours, iso);
  EXPECT_EQ(ours.front(), "AD");
  EXPECT_EQ(ours.back(), "ZW");
}

TEST(Regions, PreferenceRegionsAreSortedKnownCodes) {
  const auto& regions = Pavona::Tables::PREFERENCE_REGIONS;
  EXPECT_EQ(regions[0], "AE");
  EXPECT_EQ(regions[1], "AR");
  EXPECT_EQ(regions[2], "AT");
  EXPECT_EQ(regions[104], "YE");
  EXPECT_EQ(regions[105], "ZA");
  EXPECT_EQ(regions[106], "ZW");
  EXPECT_TRUE(std::is_sorted(regions.begin(), regions.end()));
  EXPECT_EQ(std::adjacent_find(regions.begin(), regions.end()), regions.end());
  for (std::string_view code : regions) {
    EXPECT_TRUE(
        std::binary_search(Pavona::Tables::ALL_REGION_CODES.begin(), Pavona::Tables::ALL_REGION_CODES.end(), code))
        << code;
  }
}

}  // namespace
