/*
 * Decides from a player response whether a video can be shown, shown with a reason, or only
 * refused. playability_of sets a short document for a refusal, a reason alone for a video that
 * goes on, and neither for a playable one.
 */
#include "server/content/videos/video_document.hpp"

#include "lib/json/error.hpp"
#include "server/base/addresses/outside_addresses.hpp"
#include "server/base/statistics/playback_statistic.hpp"
#include "server/base/text/composed_html.hpp"
#include "server/base/text/json_reads.hpp"

#include <boost/json/value.hpp>

namespace Pavona::Videos::Parser {

namespace {

namespace json = boost::json;

// Prefers the error screen's subreason, as one text or as joined runs ("Sign in " and "here" give
// "Sign in here"), and otherwise takes the status's own reason.
std::string refusal_reason(const json::object& player) {
  const json::value* subreason =
      Reads::opt(player, {"playabilityStatus", "errorScreen", "playerErrorMessageRenderer", "subreason"});
  if (subreason) {
    if (const auto simple = Reads::opt_text(*subreason, {"simpleText"})) return std::string(*simple);
    std::string joined;
    for (const json::value& run : Reads::req_list(*subreason, {"runs"})) joined += Reads::req_text(run, {"text"});
    return joined;
  }
  const json::value* playability = player.if_contains("playabilityStatus");
  if (!playability) throw Json::MissingMember("playabilityStatus");
  return std::string(Reads::req_text(*playability, {"reason"}));
}

json::object short_document(std::string reason) {
  json::object document;
  document["version"] = 3;
  document["reason"] = std::move(reason);
  return document;
}

}  // namespace

ComposedHtml blocking_notice() {
  constexpr std::string_view said =
      "Can't load the video on this Pavona instance. YouTube is currently trying to block Pavona instances.";
  // No link to a page about it that is still a stand-in.
  if (Addresses::is_stand_in(Addresses::kPlatformBlockingNoticeUrl)) return fill_html(said, {});
  return fill_html(std::string(said) + " <a href=\"`x`\">Click here for more info about the issue.</a>",
                   Addresses::kPlatformBlockingNoticeUrl);
}

Playability playability_of(std::string_view video_id, const json::object& player,
                           Statistics::InstanceStatistics* statistics) {
  Playability out;
  // The platform answers for a video id that names no video with nothing about any video.
  if (!player.contains("playabilityStatus") && !player.contains("videoDetails")) {
    out.short_document = short_document(std::string(kNoSuchVideo));
    return out;
  }
  const std::optional<std::string_view> status = Reads::opt_text(player, {"playabilityStatus", "status"});
  // A missing status also differs from "OK" and takes this branch.
  if (status != "OK") {
    // Read before the choice because both outcomes carry it, so a failure to read it raises even
    // for an offline stream.
    std::string reason = refusal_reason(player);
    const bool goes_on =
        status == "LIVE_STREAM_OFFLINE" || (status == "LOGIN_REQUIRED" && player.if_contains("videoDetails"));
    // LOGIN_REQUIRED goes on only with videoDetails present; a status such as "ERROR" ends in a
    // short document.
    if (!goes_on) {
      out.short_document = short_document(std::move(reason));
    } else {
      out.reason = std::move(reason);
    }
    // Returns before the id comparison, which is made only for status "OK".
    return out;
  }
  // A missing videoId counts as a mismatch too.
  if (Reads::opt_text(player, {"videoDetails", "videoId"}) != video_id) {
    // Without statistics the refusal is the same, just not counted.
    if (statistics) Helpers::count_playback(*statistics, "totalRequests");
    out.short_document = short_document(blocking_notice().str());
  }
  return out;
}

}  // namespace Pavona::Videos::Parser
