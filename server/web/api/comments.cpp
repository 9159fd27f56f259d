/*
 * Serves a video's comments from one of two sources chosen by the query. The forum branch fetches
 * a thread and renders it here, as JSON or HTML, and turns its failures into one 404. The platform
 * branch checks the token's length and hands the remaining work to fetch_youtube. The two branches
 * have different default sort orders, and both receive the sort in lower case.
 */
#include "server/web/api/comments.hpp"

#include "lib/json/builder.hpp"
#include "server/base/addresses/outside_addresses.hpp"
#include "server/base/process/services.hpp"
#include "server/content/comments/comment_links.hpp"
#include "server/content/comments/fetch_comments.hpp"
#include "server/content/comments/reddit.hpp"
#include "server/content/users/preferences.hpp"
#include "server/content/users/request_state.hpp"
#include "server/web/api/request_values.hpp"
#include "server/web/error_json/error_json.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/refusal.hpp"

#include <cctype>
#include <exception>
#include <optional>
#include <utility>

namespace Pavona::Routes::API::V1::Comments {

namespace {

// Works byte by byte, so "Top" becomes "top". The cast to unsigned char is needed because
// std::tolower is undefined for negative values other than EOF, which a plain char can hold.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

Core::Task<std::string> from_reddit(std::string id, std::string sort_by, std::string format, std::string locale) {
  // Declared outside the try block so that the check after it can tell a finished answer from a
  // failed one.
  std::optional<Pavona::Comments::RedditThread> found;
  std::string body;
  try {
    found = co_await Pavona::Comments::fetch_reddit(std::move(id), std::move(sort_by));
    if (found->thread) {
      Json::Builder out(body);
      if (format == "json") {
        // The thread's object is left open here, so that "comments" becomes one more of its
        // fields; end_object below closes it.
        write_json(out, *found->thread, false);
        {
          // The array must end before the thread's object does, hence the scope of its own.
          auto comments = out.array("comments");
          for (const Pavona::Comments::RedditThing& thing : found->comments) write_json(out, thing);
        }
        out.end_object();
      } else {
        std::string html = Frontend::Comments::template_reddit(found->comments, locale);
        // Links are first completed with the forum's host, and only then are platform links made
        // local.
        html = Pavona::Comments::fill_links(html, "https", Addresses::kCommentsSiteHost);
        html = Pavona::Comments::replace_links(html);
        auto object = out.object();
        out.field("title", found->thread->title);
        out.field("permalink", found->thread->permalink);
        out.field("contentHtml", html);
      }
    }
  } catch (const std::exception&) {
    // Rendering can throw after the thread was found, with `body` half written. Dropping the
    // result sends that case to the 404 below instead of returning broken JSON.
    found.reset();
  }
  if (!found || !found->thread) throw Http::Refusal(404, "No reddit threads found");
  co_return body;
}

}  // namespace

Core::Task<std::string> comments(Http::Context& ctx) {
  const std::string locale = Users::preferences_of(ctx).locale;
  ctx.response().set_content_type("application/json");
  std::string id = video_id_param(ctx);
  // Matched by case, unlike `sort_by`: "Reddit" is an unknown source and answers 400.
  const std::string source = query_text(ctx, "source").value_or("youtube");
  const std::optional<std::string> sort_by = query_text(ctx, "sort_by");
  // For the forum, any value but exactly "json" selects the HTML form, so "JSON" does too.
  std::string format = query_text(ctx, "format").value_or("json");

  if (source == "reddit") {
    co_return co_await from_reddit(std::move(id), lower(sort_by.value_or("confidence")), std::move(format), locale);
  }
  if (source != "youtube") throw Http::Refusal(400, "Unknown comment source");

  // A missing parameter compares unequal to "true", so thin mode is off by default.
  const bool thin_mode = query_text(ctx, "thin_mode") == "true";
  std::optional<std::string> continuation = query_text(ctx, "continuation");
  // Longer than any of the platform's: the client's mistake, told before anything is asked.
  if (continuation && continuation->size() > Pavona::Comments::kMaxCommentToken)
    throw Http::Refusal(400, "Continuation token too long");
  // A token of exactly kMaxCommentToken bytes still gets here; without a token, `continuation` is
  // passed on empty.
  co_return co_await Pavona::Comments::fetch_youtube(ctx.services().platform_client_pool(), std::move(id),
                                                     std::move(continuation), std::move(format), locale, thin_mode,
                                                     query_text(ctx, "region"), lower(sort_by.value_or("top")));
}

}  // namespace Pavona::Routes::API::V1::Comments
