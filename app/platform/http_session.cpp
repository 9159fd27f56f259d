/*
 * Runs HTTP requests as coroutines on the main loop over one libsoup session. An exchange builds a
 * message for the current address, awaits the send, either follows a redirect by going round again
 * or reads the body in chunks, and returns the collected answer. One cancellable per exchange
 * joins the caller's cancellation with the deadline and is passed to the send and to each read, so
 * the time limit spans redirects and body alike. Its hold must be released once the send's result
 * has been taken, before the body is read. Failures leave as HttpError, with an expired deadline
 * taking precedence over the transport's own error.
 */
#include "app/platform/http_session.hpp"

#include "app/platform/gio_await.hpp"
#include "app/platform/glib_owners.hpp"

#include <libsoup/soup.h>

#include <algorithm>
#include <charconv>
#include <functional>
#include <memory>

namespace Nimbrel::Platform {

namespace {

// The request's own cancellable: cancelled by the caller's cancellation or by the deadline,
// whichever comes first.
//
// libsoup (3.2) drops an answer whose send is cancelled after the answer has arrived but
// before soup_session_send_finish() takes it, and then closes the answer's stream on a
// connection it has already let go of: the process crashes. The answer is handed over on a
// later main-loop iteration, so a deadline or a caller could cancel in between; while a sent
// request's answer waits to be taken (`hold` until `release`), a cancel waits with it.
class RequestCancellable {
 public:
  // When the outer cancellable is already cancelled, g_cancellable_connect() runs the callback at
  // once and returns 0. That works because the members the callback uses are initialised before
  // this body starts.
  RequestCancellable(const Cancellation& outer, std::chrono::milliseconds timeout)
      : outer_(outer.native()), own_(g_cancellable_new()) {
    handler_ = g_cancellable_connect(outer_, G_CALLBACK(onOuterCancelled), this, nullptr);
    // A negative timeout would turn into a huge unsigned number; as 0 it expires as soon as the
    // main loop gets to it.
    const auto ms = timeout.count() < 0 ? 0 : static_cast<guint>(timeout.count());
    deadline_ = g_timeout_source_new(ms);
    g_source_set_callback(deadline_, onDeadline, this, nullptr);
    g_source_attach(deadline_, nullptr);
  }
  RequestCancellable(const RequestCancellable&) = delete;
  RequestCancellable& operator=(const RequestCancellable&) = delete;
  // Both callbacks carry a bare pointer to this object, so the timer and the signal handler must
  // be gone before the members are. Destroying a timer that has already fired is harmless, since a
  // reference to it is still held.
  ~RequestCancellable() {
    g_source_destroy(deadline_);
    g_source_unref(deadline_);
    if (handler_) g_cancellable_disconnect(outer_, handler_);
  }
  GCancellable* get() const { return own_.get(); }
  bool timedOut() const { return timedOut_; }

  // Starts `send` with a callback that holds cancels from the moment the answer is handed back.
  void startHeld(const std::function<void(GAsyncReadyCallback, gpointer)>& send, GAsyncReadyCallback done,
                 gpointer data) {
    // Allocated separately because the send may complete after this object has been destroyed with
    // its coroutine. The callback therefore touches only the handover and the shared flag, never
    // the object itself.
    struct Handover {
      GAsyncReadyCallback done;
      gpointer data;
      std::shared_ptr<bool> held;
    };
    send(
        [](GObject* source, GAsyncResult* result, gpointer handover) {
          const std::unique_ptr<Handover> h(static_cast<Handover*>(handover));
          *h->held = true;
          h->done(source, result, h->data);
        },
        new Handover{done, data, held_});
  }
  // The answer has been taken: a cancel that waited happens now.
  void release() {
    *held_ = false;
    // The send is already finished, so this late cancel takes effect on the body reads, which use
    // the same cancellable.
    if (waiting_) g_cancellable_cancel(own_.get());
  }

 private:
  void cancel() {
    if (*held_)
      waiting_ = true;
    else
      g_cancellable_cancel(own_.get());
  }
  static void onOuterCancelled(GCancellable*, gpointer self) { static_cast<RequestCancellable*>(self)->cancel(); }
  static gboolean onDeadline(gpointer self) {
    auto* cancellable = static_cast<RequestCancellable*>(self);
    // Set even when the cancel itself has to wait, so that a read failing later is still reported
    // as a timeout.
    cancellable->timedOut_ = true;
    cancellable->cancel();
    return G_SOURCE_REMOVE;
  }

  GCancellable* outer_;
  Platform::GObjectPtr<GCancellable> own_;
  gulong handler_ = 0;
  GSource* deadline_;
  bool timedOut_ = false;
  // Shared with a handover still in flight when the request ends early.
  std::shared_ptr<bool> held_ = std::make_shared<bool>(false);
  // Set when a cancel arrived during the hold; release() carries it out.
  bool waiting_ = false;
};

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because the views need not end in a null byte. The comparison
  // covers ASCII letters only and does not depend on the locale.
  return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool isRedirect(unsigned status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A name that the answer repeats yields one pair per occurrence, not a joined value.
std::vector<std::pair<std::string, std::string>> headerFields(SoupMessage* message) {
  std::vector<std::pair<std::string, std::string>> fields;
  soup_message_headers_foreach(
      soup_message_get_response_headers(message),
      [](const char* name, const char* value, gpointer out) {
        static_cast<std::vector<std::pair<std::string, std::string>>*>(out)->emplace_back(name, value);
      },
      &fields);
  return fields;
}

}  // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto& [field, value] : headers)
    if (equalsIgnoringCase(field, name)) return value;
  return std::nullopt;
}

std::string HttpResponse::contentType() const {
  std::string type = header("Content-Type").value_or("");
  // Without a semicolon find() gives npos, which min() turns into the length, so nothing is
  // erased. "Text/HTML ; charset=utf-8" is cut to "Text/HTML ", then trimmed and lowered to
  // "text/html".
  type.erase(std::min(type.find(';'), type.size()));
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.pop_back();
  for (char& c : type) c = g_ascii_tolower(c);
  return type;
}

std::optional<std::uint64_t> HttpResponse::declaredLength() const {
  const std::optional<std::string> text = header("Content-Length");
  if (!text || text->empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  // The number must fill the whole field: "12 bytes", a sign or a value beyond 64 bits counts as
  // no declared length.
  if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

HttpSession::HttpSession(Proxy proxy) : HttpSession(proxy, kDefaultConnectionsPerHost) {}

HttpSession::HttpSession(Proxy proxy, unsigned connectionsPerHost) {
  // Both limits are construct-only properties.
  const unsigned perHost = std::max(connectionsPerHost, 1u);
  // The total leaves room for two fully used hosts but never drops below ten: 2 per host gives 10,
  // 8 per host gives 16.
  const unsigned total = std::max(perHost * 2, 10u);
  if (proxy == Proxy::none) {
    // A simple resolver without a default proxy or ignore list answers "direct" for each address,
    // which bypasses the system's proxy settings. The session keeps its own reference, so this one
    // may go at the end of the block.
    const GObjectPtr<GProxyResolver> direct(g_simple_proxy_resolver_new(nullptr, nullptr));
    session_ = GObjectPtr<SoupSession>(soup_session_new_with_options("proxy-resolver", direct.get(), "user-agent",
                                                                     "Nimbrel", "max-conns-per-host", perHost,
                                                                     "max-conns", total, nullptr));
  } else {
    session_ = GObjectPtr<SoupSession>(soup_session_new_with_options("user-agent", "Nimbrel", "max-conns-per-host",
                                                                     perHost, "max-conns", total, nullptr));
  }
}

// Requests still under way are cancelled before the reference to the session is dropped.
HttpSession::~HttpSession() { soup_session_abort(session_.get()); }

HttpSession& HttpSession::local() {
  static HttpSession session(Proxy::none);
  return session;
}

// Each pass of the outer loop sends to one address. `url`, `method` and `body` are working copies
// that a redirect may change, while `request` keeps the original values for later passes and
// messages. Being a coroutine parameter taken by value, `request` lives as long as the task;
// `cancellation` is only a reference.
Task<HttpResponse> HttpSession::exchange(HttpRequest request, const Cancellation& cancellation) {
  cancellation.check();
  RequestCancellable cancellable(cancellation, request.timeout);
  const auto failure = [&](HttpError::Kind kind, const std::string& url, const GErrorOwner& error) {
    std::string why = error.message();
    // An expired deadline reaches GIO as an ordinary cancel, so whatever kind the caller passed is
    // replaced here.
    if (cancellable.timedOut()) {
      kind = HttpError::Kind::timedOut;
      why = "no answer in time";
    }
    // Reached when the text parsed as a URI but libsoup made no message from it, which leaves no
    // GError to quote.
    if (why.empty()) why = "not an address it can send to";
    return HttpError(kind, "HTTP: " + request.method + " " + url + ": " + why);
  };
  std::string url = request.url;
  std::string method = request.method;
  std::optional<std::string> body = request.body;
  SoupSession* session = session_.get();
  for (int redirects = 0;; ++redirects) {
    GErrorOwner parseError;
    GUri* uri = g_uri_parse(url.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), parseError.out());
    if (!uri) throw failure(HttpError::Kind::invalidAddress, url, parseError);
    GObjectPtr<SoupMessage> message(soup_message_new_from_uri(method.c_str(), uri));
    g_uri_unref(uri);
    if (!message) throw failure(HttpError::Kind::invalidAddress, url, parseError);
    SoupMessageHeaders* headers = soup_message_get_request_headers(message.get());
    for (const auto& [name, value] : request.headers)
      soup_message_headers_replace(headers, name.c_str(), value.c_str());
    if (body) {
      GBytes* bytes = g_bytes_new(body->data(), body->size());
      soup_message_set_request_body_from_bytes(message.get(), request.contentType.c_str(), bytes);
      g_bytes_unref(bytes);
    }
    // Makes libsoup hand back the redirect answer itself, so that the loop below can put the new
    // address to the test first.
    if (request.allowRedirect) soup_message_add_flags(message.get(), SOUP_MESSAGE_NO_REDIRECT);

    // Awaiters built from lambdas are named locals: g++ 12 destroys a lambda temporary of a
    // co_await expression twice.
    AsyncCall sending([&](GAsyncReadyCallback done, gpointer data) {
      cancellable.startHeld(
          [&](GAsyncReadyCallback held, gpointer handover) {
            soup_session_send_async(session, message.get(), G_PRIORITY_DEFAULT, cancellable.get(), held, handover);
          },
          done, data);
    });
    GObjectPtr<GAsyncResult> sent = co_await sending;
    GErrorOwner error;
    // The order matters: finishing takes the answer, and only then may a waiting cancel go ahead.
    // The check comes before the stream test so that the caller's cancel surfaces as
    // CancelledError rather than a connection failure.
    GObjectPtr<GInputStream> stream(soup_session_send_finish(session, sent.get(), error.out()));
    cancellable.release();
    cancellation.check();
    if (!stream) throw failure(HttpError::Kind::connectionFailed, url, error);

    HttpResponse response;
    response.status = soup_message_get_status(message.get());
    response.headers = headerFields(message.get());
    char* answered = g_uri_to_string(soup_message_get_uri(message.get()));
    response.url = answered;
    g_free(answered);

    // A redirect status without a Location field is returned as a normal answer.
    const std::optional<std::string> location = response.header("Location");
    if (request.allowRedirect && isRedirect(response.status) && location) {
      g_input_stream_close(stream.get(), nullptr, nullptr);
      GErrorOwner redirectError;
      // Location may be relative: "c" received from "/a/b" becomes "/a/c" on the same host.
      GUri* next = g_uri_parse_relative(soup_message_get_uri(message.get()), location->c_str(),
                                        static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), redirectError.out());
      // Keeps the raw field for the error message in case it cannot be parsed.
      std::string nextUrl = *location;
      if (next) {
        char* text = g_uri_to_string(next);
        nextUrl = text;
        g_free(text);
        g_uri_unref(next);
      }
      if (!next || !request.allowRedirect(nextUrl))
        throw HttpError(HttpError::Kind::redirectRefused,
                        "HTTP: " + request.method + " " + request.url + ": redirect to " + nextUrl + " refused");
      // `redirects` counts those already followed: the twentieth arrives with 19 and is followed,
      // the next arrives with 20 and fails.
      if (redirects >= HttpError::kMaxRedirects)
        throw HttpError(HttpError::Kind::tooManyRedirects,
                        "HTTP: " + request.method + " " + request.url + ": too many redirects");
      // A 303 always continues as GET without a body, and 301 or 302 do so after a POST. With 307
      // and 308 the same method and body are sent again.
      if (response.status == 303 || ((response.status == 301 || response.status == 302) && method == "POST")) {
        method = "GET";
        body.reset();
      }
      url = std::move(nextUrl);
      continue;
    }

    // Without a coding the declared length is the body's: one too long is refused unread.
    const std::optional<std::string> coding = response.header("Content-Encoding");
    // Under a coding such as gzip the declared length is that of the encoded bytes, so the limit
    // is left to the read loop.
    const std::optional<std::uint64_t> declared = response.declaredLength();
    if (declared && *declared > request.maxBodyBytes && (!coding || *coding == "identity"))
      throw HttpError(HttpError::Kind::bodyTooLarge, "HTTP: " + request.method + " " + url + ": the answer declares " +
                                                         std::to_string(*declared) + " bytes");
    for (;;) {
      AsyncCall reading([&](GAsyncReadyCallback done, gpointer data) {
        g_input_stream_read_bytes_async(stream.get(), 16384, G_PRIORITY_DEFAULT, cancellable.get(), done, data);
      });
      GObjectPtr<GAsyncResult> read = co_await reading;
      GErrorOwner readError;
      GBytes* chunk = g_input_stream_read_bytes_finish(stream.get(), read.get(), readError.out());
      cancellation.check();
      // Null means an error; the regular end of the body is a chunk of size 0, which ends the loop
      // below.
      if (!chunk) throw failure(HttpError::Kind::readFailed, url, readError);
      gsize size = 0;
      const auto* data = static_cast<const char*>(g_bytes_get_data(chunk, &size));
      // Tested before appending, so the body never grows past the limit. With a limit of 20000, a
      // chunk of 16384 is kept and a following one of 4000 fails, as 20384 exceeds it. The chunk
      // is released before the throw.
      const bool tooLong = response.body.size() + size > request.maxBodyBytes;
      if (!tooLong) response.body.append(data, size);
      g_bytes_unref(chunk);
      if (tooLong)
        throw HttpError(HttpError::Kind::bodyTooLarge, "HTTP: " + request.method + " " + url +
                                                           ": the answer is longer than " +
                                                           std::to_string(request.maxBodyBytes) + " bytes");
      if (size == 0) break;
    }
    g_input_stream_close(stream.get(), nullptr, nullptr);
    co_return response;
  }
}

// Only HttpError becomes an empty result. CancelledError still passes through to the awaiting
// code, and an answer such as 404 is returned like any other.
Task<std::optional<HttpResponse>> HttpSession::send(HttpRequest request, const Cancellation& cancellation) {
  std::optional<HttpResponse> response;
  try {
    response = co_await exchange(std::move(request), cancellation);
  } catch (const HttpError&) {
  }
  co_return response;
}

}  // namespace Nimbrel::Platform
