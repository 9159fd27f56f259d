#pragma once
// The server-wide defaults of every per-user preference (`default_user_preferences`).
// Members are in declaration order, which is the order of the YAML keys.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Pavona {

struct ConfigPreferences {
  bool annotations = false;
  bool annotations_subscribed = false;
  bool preload = true;
  bool autoplay = false;
  std::vector<std::string> captions = {"", "", ""};
  std::vector<std::string> comments = {"youtube", ""};
  bool continue_ = false;  // key "continue"
  bool continue_autoplay = true;
  std::string dark_mode;
  bool latest_only = false;
  bool listen = false;
  bool local = false;
  std::string locale = "en-US";
  bool watch_history = true;
  std::int32_t max_results = 40;
  bool notifications_only = false;
  std::string player_style = "pavona";
  std::string quality = "dash";
  std::string quality_dash = "auto";
  std::optional<std::string> default_home = "Popular";
  std::vector<std::string> feed_menu = {"Popular", "Trending", "Subscriptions", "Playlists"};
  bool automatic_instance_redirect = false;
  std::string region = "US";
  bool related_videos = true;
  std::string sort = "published";
  float speed = 1.0f;
  bool thin_mode = false;
  bool unseen_only = false;
  bool video_loop = false;
  bool extend_desc = false;
  std::int32_t volume = 100;
  bool vr_mode = true;
  bool show_nick = true;
  bool save_player_pos = false;
  // The default of a user's default playlist: always none. No YAML key reads or writes it.
  std::optional<std::string> default_playlist;
  bool search_privacy = false;

  bool operator==(const ConfigPreferences&) const = default;
};

}  // namespace Pavona
