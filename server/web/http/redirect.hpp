#pragma once
// The framework's redirect: status 302 and the target in "Location"; the body stays empty.
// Returns that empty body, so a route action can end with `co_return redirect(ctx, target)`.
// A target holding a line break is refused by the header check (std::invalid_argument).
#include <string>
#include <string_view>

namespace Pavona::Http {

class Context;

std::string redirect(Context& ctx, std::string_view target);

}  // namespace Pavona::Http
