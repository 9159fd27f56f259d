#include "server/routing/download_route.hpp"

#include "server/pages/watch/page_texts.hpp"

#include "lib/json/error.hpp"
#include "lib/json/parse.hpp"
#include "server/base/config/config.hpp"
#include "server/base/web/query_params.hpp"
#include "server/web/api/captions.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/refusal.hpp"
#include "server/web/media/latest_version.hpp"

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <optional>
#include <string_view>

namespace Pavona::Routes::Download {

namespace {

// What a download option names: its file's extension, and a caption track's label or a stream's
// itag.
struct Option {
  std::string ext;
  std::optional<std::string> label;
  std::optional<std::string> itag;  // a decimal integer
};

// The option the form sent, or nothing when it is none the watch page writes: no JSON object,
// an "ext" that is no text, a "label" that is no text.
std::optional<Option> read_option(std::string_view text) {
  boost::json::value parsed;
  try {
    parsed = Json::parse(text);
  } catch (const Json::Error&) {
    return std::nullopt;
  }
  const boost::json::object* fields = parsed.if_object();
  if (!fields) return std::nullopt;
  const boost::json::value* ext = fields->if_contains("ext");
  if (!ext || !ext->is_string()) return std::nullopt;
  Option option{std::string(ext->get_string()), std::nullopt, std::nullopt};
  if (const boost::json::value* label = fields->if_contains("label")) {
    if (!label->is_string()) return std::nullopt;
    option.label.emplace(label->get_string());
  }
  const boost::json::value* itag = fields->if_contains("itag");
  if (itag && (itag->is_int64() || itag->is_uint64())) option.itag = boost::json::serialize(*itag);
  return option;
}

}  // namespace

Core::Task<std::string> download(Http::Context& context) {
  const Config& config = CONFIG();
  if (config.disabled("downloads")) throw Http::Refusal(403, "Administrator has disabled this endpoint.");
  if (!config.pavona_companion.empty())
    throw Http::Refusal(403, "Downloads should be routed through Companion when present");

  Web::QueryParams form = Web::QueryParams::parse(context.request().body());
  const std::string title{form.get("title").value_or("")};
  const std::string id{form.get("id").value_or("")};
  const std::optional<std::string_view> widget = form.get("download_widget");
  if (title.empty() || id.empty() || !widget) throw Http::Refusal(400, "Missing form data");

  // An option the page never writes is the sender's mistake, answered as one that names neither.
  std::optional<Option> option = read_option(*widget);
  if (!option) throw Http::Refusal(400, "Invalid label or itag");
  const std::string name = file_name(title, id, option->ext);

  Web::QueryParams& query = context.request().query();
  if (option->label) {
    auto& path = context.request().mutable_path_params();
    std::erase_if(path, [](const auto& pair) { return pair.first == "id"; });
    path.emplace_back("id", id);
    query.set("title", name);
    query.set("label", std::move(*option->label));
    co_return co_await API::V1::Videos::captions(context);
  }
  if (option->itag) {
    query.set("id", id);
    query.set("itag", std::move(*option->itag));
    query.set("title", name);
    query.set("local", "true");
    co_return co_await VideoPlayback::latest_version(context);
  }
  throw Http::Refusal(400, "Invalid label or itag");
}

}  // namespace Pavona::Routes::Download
