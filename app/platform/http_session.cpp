#include "app/platform/http_session.hpp"

#include "app/platform/gio_await.hpp"
#include "app/platform/glib_owners.hpp"

#include <libsoup/soup.h>

namespace Nimbrel::Platform {

namespace {

// The request's own cancellable: cancelled by the caller's cancellation or by the deadline,
// whichever comes first.
class RequestCancellable {
 public:
  RequestCancellable(const Cancellation& outer, std::chrono::milliseconds timeout)
      : outer_(outer.native()), own_(g_cancellable_new()) {
    handler_ = g_cancellable_connect(outer_, G_CALLBACK(onOuterCancelled), own_, nullptr);
    const auto ms = timeout.count() < 0 ? 0 : static_cast<guint>(timeout.count());
    deadline_ = g_timeout_source_new(ms);
    g_source_set_callback(deadline_, onDeadline, own_, nullptr);
    g_source_attach(deadline_, nullptr);
  }
  RequestCancellable(const RequestCancellable&) = delete;
  RequestCancellable& operator=(const RequestCancellable&) = delete;
  ~RequestCancellable() {
    g_source_destroy(deadline_);
    g_source_unref(deadline_);
    if (handler_) g_cancellable_disconnect(outer_, handler_);
    g_object_unref(own_);
  }
  GCancellable* get() const { return own_; }

 private:
  static void onOuterCancelled(GCancellable*, gpointer own) {
    g_cancellable_cancel(static_cast<GCancellable*>(own));
  }
  static gboolean onDeadline(gpointer own) {
    g_cancellable_cancel(static_cast<GCancellable*>(own));
    return G_SOURCE_REMOVE;
  }

  GCancellable* outer_;
  GCancellable* own_;
  gulong handler_ = 0;
  GSource* deadline_;
};

}  // namespace

HttpSession::HttpSession(Proxy proxy) {
  if (proxy == Proxy::none) {
    GProxyResolver* direct = g_simple_proxy_resolver_new(nullptr, nullptr);
    session_ = soup_session_new_with_options("proxy-resolver", direct, "user-agent", "Nimbrel",
                                             nullptr);
    g_object_unref(direct);
  } else {
    session_ = soup_session_new_with_options("user-agent", "Nimbrel", nullptr);
  }
}

HttpSession::~HttpSession() {
  soup_session_abort(session_);
  g_object_unref(session_);
}

HttpSession& HttpSession::local() {
  static HttpSession session(Proxy::none);
  return session;
}

Task<std::optional<HttpResponse>> HttpSession::send(HttpRequest request,
                                                   const Cancellation& cancellation) {
  cancellation.check();
  GErrorOwner parseError;
  GUri* uri = g_uri_parse(request.url.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), parseError.out());
  if (!uri) co_return std::nullopt;
  GObjectPtr<SoupMessage> message(soup_message_new_from_uri(request.method.c_str(), uri));
  g_uri_unref(uri);
  if (!message) co_return std::nullopt;
  SoupMessageHeaders* headers = soup_message_get_request_headers(message.get());
  for (const auto& [name, value] : request.headers)
    soup_message_headers_replace(headers, name.c_str(), value.c_str());
  if (request.body) {
    GBytes* bytes = g_bytes_new(request.body->data(), request.body->size());
    soup_message_set_request_body_from_bytes(message.get(), request.contentType.c_str(), bytes);
    g_bytes_unref(bytes);
  }

  const RequestCancellable cancellable(cancellation, request.timeout);
  SoupSession* session = session_;
  // Awaiters built from lambdas are named locals: g++ 12 destroys a lambda temporary of a
  // co_await expression twice.
  AsyncCall sending([&](GAsyncReadyCallback done, gpointer data) {
    soup_session_send_async(session, message.get(), G_PRIORITY_DEFAULT, cancellable.get(), done,
                            data);
  });
  GObjectPtr<GAsyncResult> sent = co_await sending;
  GErrorOwner error;
  GObjectPtr<GInputStream> stream(soup_session_send_finish(session, sent.get(), error.out()));
  cancellation.check();
  if (!stream) co_return std::nullopt;

  HttpResponse response;
  response.status = soup_message_get_status(message.get());
  for (;;) {
    AsyncCall reading([&](GAsyncReadyCallback done, gpointer data) {
      g_input_stream_read_bytes_async(stream.get(), 16384, G_PRIORITY_DEFAULT, cancellable.get(),
                                      done, data);
    });
    GObjectPtr<GAsyncResult> read = co_await reading;
    GErrorOwner readError;
    GBytes* chunk = g_input_stream_read_bytes_finish(stream.get(), read.get(), readError.out());
    cancellation.check();
    if (!chunk) co_return std::nullopt;
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(chunk, &size));
    const bool tooLong = response.body.size() + size > request.maxBodyBytes;
    if (!tooLong) response.body.append(data, size);
    g_bytes_unref(chunk);
    if (tooLong) co_return std::nullopt;
    if (size == 0) break;
  }
  g_input_stream_close(stream.get(), nullptr, nullptr);
  co_return response;
}

}  // namespace Nimbrel::Platform
