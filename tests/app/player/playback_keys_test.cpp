/*
 * Runs `decidePlaybackKey` over a table of key presses and compares the action it picks. Each row
 * joins a key with a context, mostly `kPage` with one flag changed, so a failing row points at the
 * flag that decided it. Passing leaves the key to whoever has the focus, while consuming swallows
 * it without an action.
 */
#include "app/player/playback_keys.hpp"

#include <gtest/gtest.h>

using namespace Nimbrel;
using A = PlaybackKeyAction;

namespace {

struct KeyCase {
  std::string name;
  PlaybackKey key;
  PlaybackKeyContext context;
  A want;
};

// GoogleTest finds this overload through the type's namespace and prints the row's name instead of
// its raw bytes.
void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

class PlaybackKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(PlaybackKeys, ActOnlyWhereTheyBelongToThePlayer) {
  EXPECT_EQ(decidePlaybackKey(GetParam().key, GetParam().context), GetParam().want);
}

// Detail page shown, key in its window, focus on the window, model active.
const PlaybackKeyContext kPage{true, true, false, false, false, true};
// Works on a copy, so rows cannot affect each other. The parameter is a plain function pointer, so
// the lambdas given to it cannot capture anything.
PlaybackKeyContext with(void (*change)(PlaybackKeyContext&)) {
  PlaybackKeyContext c = kPage;
  change(c);
  return c;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, PlaybackKeys,
    ::testing::Values(
        KeyCase{"space_toggles", {" "}, kPage, A::togglePlayback},
        KeyCase{"held_space_repeats_pass", {" ", true}, kPage, A::pass},
        KeyCase{"modified_space_passes", {" ", false, true}, kPage, A::pass},
        KeyCase{"space_in_a_text_field_types", {" "}, with([](auto& c) { c.focusTypesOrPresses = true; }), A::pass},
        KeyCase{"space_in_the_page_is_the_pages", {" "}, with([](auto& c) { c.focusInPlayer = true; }), A::pass},
        KeyCase{"space_in_another_window", {" "}, with([](auto& c) { c.inPlayerWindow = false; }), A::pass},
        KeyCase{"space_without_detail_page", {" "}, with([](auto& c) { c.hasDetailPage = false; }), A::pass},
        KeyCase{"space_after_stop_is_swallowed", {" "}, with([](auto& c) { c.detailActive = false; }), A::consume},
        KeyCase{"f_outside_full_screen", {"f"}, kPage, A::pass},
        KeyCase{
            "f_in_full_screen_cycles", {"f"}, with([](auto& c) { c.playerFullScreen = true; }), A::cycleDisplayMode},
        KeyCase{"f_in_full_screen_even_in_a_text_field",
                {"F"},
                with([](auto& c) {
                  // Full screen outranks the text field here, where a space outside full screen
                  // would be left to the field.
                  c.playerFullScreen = true;
                  c.focusTypesOrPresses = true;
                }),
                A::cycleDisplayMode},
        KeyCase{"modified_f_passes", {"f", false, true}, with([](auto& c) { c.playerFullScreen = true; }), A::pass},
        KeyCase{"repeated_f_passes", {"f", true}, with([](auto& c) { c.playerFullScreen = true; }), A::pass}));

}  // namespace
