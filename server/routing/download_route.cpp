#include "server/routing/download_route.hpp"

#include "server/pages/watch/page_texts.hpp"

#include "lib/json/parse.hpp"
#include "server/base/config/config.hpp"
#include "server/base/web/query_params.hpp"
#include "server/web/api/captions.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/refusal.hpp"
#include "server/web/media/latest_version.hpp"

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <stdexcept>

namespace Pavona::Routes::Download {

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

  const boost::json::value option = Json::parse(*widget);
  const boost::json::object& fields = option.as_object();
  const std::string name = file_name(title, id, fields.at("ext").as_string());

  Web::QueryParams& query = context.request().query();
  if (const boost::json::value* label = fields.if_contains("label")) {
    std::string text{label->as_string()};
    auto& path = context.request().mutable_path_params();
    std::erase_if(path, [](const auto& pair) { return pair.first == "id"; });
    path.emplace_back("id", id);
    query.set("title", name);
    query.set("label", std::move(text));
    co_return co_await API::V1::Videos::captions(context);
  }
  const boost::json::value* itag = fields.if_contains("itag");
  if (itag && (itag->is_int64() || itag->is_uint64())) {
    query.set("id", id);
    query.set("itag", boost::json::serialize(*itag));
    query.set("title", name);
    query.set("local", "true");
    co_return co_await VideoPlayback::latest_version(context);
  }
  throw Http::Refusal(400, "Invalid label or itag");
}

}  // namespace Pavona::Routes::Download
