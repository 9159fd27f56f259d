// Picture in picture's window: GStreamer's playbin decodes the video into an application sink
// whose frames a picture draws, in a small window that asks the window manager to keep it
// above the others. Everything runs on the main loop: a timer reads the pipeline's messages and
// its newest frame.
#include "app/views/picture_in_picture_window.hpp"

#include "app/translations/l10n.hpp"

#include <gdkmm/memorytexture.h>
#include <glibmm/bytes.h>
#include <glibmm/main.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/picture.h>
#include <gtkmm/window.h>
// Xlib's macros only after the C++ toolkit's headers.
#include <gdk/x11/gdkx.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video-info.h>

#include <cmath>

namespace Nimbrel::Views {

namespace {

// Asks an X11 window manager to keep `window` above the others; other displays keep their own
// stacking.
void keepAbove(Gtk::Window& window) {
  GdkSurface* surface = window.get_surface() ? window.get_surface()->gobj() : nullptr;
  if (!surface || !GDK_IS_X11_SURFACE(surface)) return;
  Display* display = GDK_SURFACE_XDISPLAY(surface);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = gdk_x11_surface_get_xid(surface);
  event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = 1;  // add
  event.xclient.data.l[1] = static_cast<long>(XInternAtom(display, "_NET_WM_STATE_ABOVE", False));
  event.xclient.data.l[3] = 1;  // a normal application
  XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(display);
}

class GStreamerWindow final : public PictureInPicturePlayer {
 public:
  GStreamerWindow() {
    window_.set_title(L10n::t("画中画"));
    window_.set_default_size(480, 270);
    window_.set_child(picture_);
    picture_.set_content_fit(Gtk::ContentFit::CONTAIN);
    picture_.add_css_class("detail-status");
    window_.signal_close_request().connect(
        [this] {
          // Emitted last: the owner may end this window from it.
          if (!closed_) signal_closed().emit();
          return true;
        },
        false);
    // P, the key that opened the window, closes it again, and so does Escape.
    auto keys = Gtk::EventControllerKey::create();
    keys->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType state) {
          const auto modifiers = Gdk::ModifierType::SHIFT_MASK | Gdk::ModifierType::CONTROL_MASK |
                                 Gdk::ModifierType::ALT_MASK | Gdk::ModifierType::SUPER_MASK;
          if ((state & modifiers) != Gdk::ModifierType{}) return false;
          if (keyval != GDK_KEY_Escape && gdk_keyval_to_lower(keyval) != GDK_KEY_p) return false;
          if (!closed_) signal_closed().emit();
          return true;
        },
        false);
    window_.add_controller(keys);
    window_.signal_map().connect([this] { keepAbove(window_); });
    // A click pauses or resumes, as the window's one control.
    auto click = Gtk::GestureClick::create();
    click->signal_released().connect([this](int, double, double) {
      if (!playbin_ || !started_) return;
      gst_element_set_state(playbin_, playing() ? GST_STATE_PAUSED : GST_STATE_PLAYING);
    });
    picture_.add_controller(click);
  }

  ~GStreamerWindow() override {
    stopPipeline();
    window_.destroy();
  }

  void open(const std::string& uri, const WebPlaybackState& start) override {
    start_ = start;
    if (!gst_is_initialized()) gst_init(nullptr, nullptr);
    playbin_ = gst_element_factory_make("playbin", nullptr);
    sink_ = gst_element_factory_make("appsink", nullptr);
    if (!playbin_ || !sink_) {
      failLater("GStreamer playbin");
      return;
    }
    GstCaps* caps = gst_caps_from_string("video/x-raw,format=RGBA");
    g_object_set(sink_, "caps", caps, "max-buffers", 2, "drop", TRUE, "sync", TRUE, nullptr);
    gst_caps_unref(caps);
    g_object_set(playbin_, "uri", uri.c_str(), "video-sink", sink_, "volume", start.volume, "mute",
                 start.muted || !start.shouldPlay ? TRUE : FALSE, nullptr);
    gst_element_set_state(playbin_, GST_STATE_PAUSED);
    window_.present();
    timer_ = g_timeout_add(30, &GStreamerWindow::pollThunk, this);
  }

  void seek(double seconds) override {
    if (!playbin_) return;
    // Before the first picture the window starts there.
    if (!prerolled_) {
      start_.currentTime = seconds;
      return;
    }
    seekTo(seconds);
  }

  void play(double volume) override {
    if (!playbin_) return;
    g_object_set(playbin_, "volume", volume, "mute", FALSE, nullptr);
    // Before it has started the window goes on to play by itself.
    if (started_) gst_element_set_state(playbin_, GST_STATE_PLAYING);
  }

  double position() const override {
    gint64 at = 0;
    if (!playbin_ || !gst_element_query_position(playbin_, GST_FORMAT_TIME, &at) || at < 0) return NAN;
    return static_cast<double>(at) / GST_SECOND;
  }

  bool playing() const override {
    if (!playbin_) return false;
    GstState state = GST_STATE_NULL, pending = GST_STATE_VOID_PENDING;
    gst_element_get_state(playbin_, &state, &pending, 0);
    return (pending == GST_STATE_VOID_PENDING ? state : pending) == GST_STATE_PLAYING;
  }

  void pause() override {
    if (playbin_) gst_element_set_state(playbin_, GST_STATE_PAUSED);
    // The page's own volume from now on.
    if (playbin_) g_object_set(playbin_, "mute", start_.muted ? TRUE : FALSE, nullptr);
  }

  void close() override {
    closed_ = true;
    stopPipeline();
    window_.set_visible(false);
  }

 private:
  static gboolean pollThunk(gpointer self) { return static_cast<GStreamerWindow*>(self)->poll(); }

  void failLater(const std::string& message) {
    Glib::signal_idle().connect_once([this, message] {
      if (!closed_) signal_failed().emit(message);
    });
  }

  gboolean poll() {
    if (!playbin_) return G_SOURCE_REMOVE;
    GstBus* bus = gst_element_get_bus(playbin_);
    while (GstMessage* message = gst_bus_pop(bus)) {
      const bool stop = handle(message);
      gst_message_unref(message);
      if (stop) {
        gst_object_unref(bus);
        return G_SOURCE_REMOVE;
      }
    }
    gst_object_unref(bus);
    drawNewestFrame();
    return G_SOURCE_CONTINUE;
  }

  // Whether the window ended.
  bool handle(GstMessage* message) {
    switch (GST_MESSAGE_TYPE(message)) {
      case GST_MESSAGE_ERROR: {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        const std::string text = error ? error->message : "";
        if (error) g_error_free(error);
        timer_ = 0;
        if (!closed_) signal_failed().emit(text);
        return true;
      }
      case GST_MESSAGE_ASYNC_DONE:
        if (!prerolled_) {
          prerolled_ = true;
          seekTo(start_.currentTime);
          gst_element_set_state(playbin_, GST_STATE_PLAYING);
        }
        return false;
      case GST_MESSAGE_STATE_CHANGED:
        if (GST_MESSAGE_SRC(message) == GST_OBJECT(playbin_) && prerolled_ && !started_) {
          GstState old = GST_STATE_NULL, now = GST_STATE_NULL;
          gst_message_parse_state_changed(message, &old, &now, nullptr);
          if (now == GST_STATE_PLAYING) {
            started_ = true;
            if (start_.shouldPlay) g_object_set(playbin_, "mute", start_.muted ? TRUE : FALSE, nullptr);
            signal_started().emit();
            return closed_;
          }
        }
        return false;
      default: return false;
    }
  }

  // A seek at the window's rate; a time at (or past) the end starts from the beginning, where
  // GStreamer would find no segment to play.
  void seekTo(double seconds) {
    gint64 duration = -1;
    const double known = gst_element_query_duration(playbin_, GST_FORMAT_TIME, &duration) && duration > 0
                             ? static_cast<double>(duration) / GST_SECOND
                             : NAN;
    const double at = pictureInPictureStartTime(seconds, known);
    gst_element_seek(playbin_, start_.playbackRate, GST_FORMAT_TIME,
                     static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), GST_SEEK_TYPE_SET,
                     static_cast<gint64>(at * GST_SECOND), GST_SEEK_TYPE_NONE, -1);
  }

  void drawNewestFrame() {
    GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink_), 0);
    if (!sample) return;
    GstVideoInfo info;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) && buffer &&
        gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      auto bytes = Glib::Bytes::create(map.data, map.size);
      picture_.set_paintable(Gdk::MemoryTexture::create(GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info),
                                                        Gdk::MemoryTexture::Format::R8G8B8A8, bytes,
                                                        GST_VIDEO_INFO_PLANE_STRIDE(&info, 0)));
      gst_buffer_unmap(buffer, &map);
      ++frames_;
    }
    gst_sample_unref(sample);
  }

  void stopPipeline() {
    if (timer_) g_source_remove(timer_);
    timer_ = 0;
    if (playbin_) {
      gst_element_set_state(playbin_, GST_STATE_NULL);
      gst_object_unref(playbin_);
    }
    playbin_ = nullptr;
    sink_ = nullptr;
  }

  Gtk::Window window_;
  Gtk::Picture picture_;
  GstElement* playbin_ = nullptr;
  GstElement* sink_ = nullptr;  // owned by the playbin
  guint timer_ = 0;
  WebPlaybackState start_;
  bool prerolled_ = false;
  bool started_ = false;
  bool closed_ = false;
  std::size_t frames_ = 0;
};

}  // namespace

std::unique_ptr<PictureInPicturePlayer> makePictureInPictureWindow() { return std::make_unique<GStreamerWindow>(); }

}  // namespace Nimbrel::Views
