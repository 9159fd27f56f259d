/*
 * Ties each YAML key of the preferences to the struct member that holds it and to the kind of
 * value it carries. The table is built on the first call and is constant from then on. Its entries
 * follow the order of the struct's members, so a new preference belongs at the matching place in
 * both.
 */
#include "server/config/config_preferences.hpp"

#include "server/config/record_fields.hpp"

namespace Pavona::ConfigSchema {

// The reference stays valid until the program shuts down, and the language guarantees a single
// initialisation even when threads make the first call together.
const std::vector<Field<ConfigPreferences>>& RecordTraits<ConfigPreferences>::fields() {
  using P = ConfigPreferences;
  using Strings = ListKind<StringKind>;
  // The kind has to suit the member's type: an optional string takes Nilable<StringKind>, a vector
  // of strings takes ListKind<StringKind>. The key is spelled out separately from the member,
  // which is how "continue", a C++ keyword, can map to continue_.
  static const std::vector<Field<P>> kFields = {
      field<BoolKind>("annotations", &P::annotations),
      field<BoolKind>("annotations_subscribed", &P::annotations_subscribed),
      field<BoolKind>("preload", &P::preload),
      field<BoolKind>("autoplay", &P::autoplay),
      field<Strings>("captions", &P::captions),
      field<Strings>("comments", &P::comments),
      field<BoolKind>("continue", &P::continue_),
      field<BoolKind>("continue_autoplay", &P::continue_autoplay),
      field<StringKind>("dark_mode", &P::dark_mode),
      field<BoolKind>("latest_only", &P::latest_only),
      field<BoolKind>("listen", &P::listen),
      field<BoolKind>("local", &P::local),
      field<StringKind>("locale", &P::locale),
      field<BoolKind>("watch_history", &P::watch_history),
      field<Int32Kind>("max_results", &P::max_results),
      field<BoolKind>("notifications_only", &P::notifications_only),
      field<StringKind>("player_style", &P::player_style),
      field<StringKind>("quality", &P::quality),
      field<StringKind>("quality_dash", &P::quality_dash),
      field<Nilable<StringKind>>("default_home", &P::default_home),
      field<Strings>("feed_menu", &P::feed_menu),
      field<BoolKind>("automatic_instance_redirect", &P::automatic_instance_redirect),
      field<StringKind>("region", &P::region),
      field<BoolKind>("related_videos", &P::related_videos),
      field<StringKind>("sort", &P::sort),
      field<Float32Kind>("speed", &P::speed),
      field<BoolKind>("thin_mode", &P::thin_mode),
      field<BoolKind>("unseen_only", &P::unseen_only),
      field<BoolKind>("video_loop", &P::video_loop),
      field<BoolKind>("extend_desc", &P::extend_desc),
      field<Int32Kind>("volume", &P::volume),
      field<BoolKind>("vr_mode", &P::vr_mode),
      field<BoolKind>("show_nick", &P::show_nick),
      field<BoolKind>("save_player_pos", &P::save_player_pos),
      field<BoolKind>("search_privacy", &P::search_privacy),
  };
  return kFields;
}

}  // namespace Pavona::ConfigSchema
