#pragma once
// An account's and a visitor's settings: the one preferences record of the configuration,
// with its JSON reader and writer (server/base/config/preferences.hpp).
#include "server/base/config/preferences.hpp"

namespace Pavona::Users {

using Preferences = Pavona::Preferences;

}  // namespace Pavona::Users
