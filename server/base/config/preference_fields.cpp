/*
 * Holds the table that drives the reading and writing of preferences in JSON and YAML. Row order
 * is the order of the JSON keys, while the number in the last braces orders the YAML keys
 * separately: `automatic_instance_redirect` is fifth in JSON but has place 21. Empty braces leave
 * the place at -1, which keeps `default_playlist` out of the configuration. The type of the member
 * pointer selects the code that handles a value, so a new row needs a member of one of the six
 * types in PreferenceMember.
 */
#include "server/base/config/preference_fields.hpp"

namespace Pavona {
namespace {

using P = Preferences;
using enum PreferenceRule;

// The YAML places keep the order in which the configuration has always written its keys.
constexpr PreferenceField kFields[] = {
    {"annotations", &P::annotations, Plain, {0}},
    {"annotations_subscribed", &P::annotations_subscribed, Plain, {1}},
    {"preload", &P::preload, Plain, {2}},
    {"autoplay", &P::autoplay, Plain, {3}},
    {"automatic_instance_redirect", &P::automatic_instance_redirect, Plain, {21}},
    {"captions", &P::captions, Cleaned, {4}},
    {"comments", &P::comments, Cleaned, {5}},
    {"continue", &P::continue_, Plain, {6}},
    {"continue_autoplay", &P::continue_autoplay, Plain, {7}},
    {"dark_mode", &P::dark_mode, Theme, {8}},
    {"latest_only", &P::latest_only, Plain, {9}},
    {"listen", &P::listen, Plain, {10}},
    {"local", &P::local, Plain, {11}},
    {"watch_history", &P::watch_history, Plain, {13}},
    {"vr_mode", &P::vr_mode, Plain, {31}},
    {"show_nick", &P::show_nick, Plain, {32}},
    {"locale", &P::locale, Cleaned, {12}},
    {"region", &P::region, Plain, {22}},
    {"max_results", &P::max_results, Clamped, {14}},
    {"notifications_only", &P::notifications_only, Plain, {15}},
    {"player_style", &P::player_style, Cleaned, {16}},
    {"quality", &P::quality, Cleaned, {17}},
    {"quality_dash", &P::quality_dash, Cleaned, {18}},
    {"default_home", &P::default_home, Plain, {19, true}},
    {"feed_menu", &P::feed_menu, Plain, {20}},
    {"related_videos", &P::related_videos, Plain, {23}},
    {"sort", &P::sort, Cleaned, {24}},
    {"speed", &P::speed, Plain, {25}},
    {"thin_mode", &P::thin_mode, Plain, {26}},
    {"unseen_only", &P::unseen_only, Plain, {27}},
    {"video_loop", &P::video_loop, Plain, {28}},
    {"extend_desc", &P::extend_desc, Plain, {29}},
    {"volume", &P::volume, Plain, {30}},
    {"save_player_pos", &P::save_player_pos, Plain, {33}},
    {"default_playlist", &P::default_playlist, Plain, {}},
    {"search_privacy", &P::search_privacy, Plain, {34}},
};

}  // namespace

// The span views an array with static storage, so pointers to its rows stay valid for the whole
// program. The JSON key lookup and the sorting of the YAML keys both rely on this when they hold a
// `const PreferenceField*`.
std::span<const PreferenceField> preference_fields() { return kFields; }

}  // namespace Pavona
