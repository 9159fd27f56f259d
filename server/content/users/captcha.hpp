#pragma once
// The registration captcha: an analogue clock showing a random time, drawn as SVG, rendered
// to PNG by rsvg-convert, and a signed single-use token that carries a digest of the answer,
// so the server checks the typed time later without storing it.
#include "server/base/core/task.hpp"
#include "server/base/core/time.hpp"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Pavona::Pg {
class Pool;
}

namespace Pavona::Users::Captcha {

class PicturePool;

// The three draws behind a clock, each 0 to 11: the hour (0 shows 12), the minutes in steps
// of 5 and the seconds in steps of 5.
struct ClockTime {
  int hour = 0;
  int minute = 0;
  int second = 0;
  bool operator==(const ClockTime&) const = default;
};

// The converter failed: it could not be started, ended with a non-zero status, did not end
// in time, or wrote something that is not a PNG.
class RenderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Image {
  std::string question;             // "data:image/png;base64," and the PNG
  std::vector<std::string> tokens;  // one single-use token for the scope ":login"
};

// What sets one drawing of a clock apart from another of the same time, so that no two
// questions show the same picture: the whole dial turned by `turn` degrees about its centre,
// and grey specks strewn over it (x, y and radius in the 100 by 100 user space).
struct Variation {
  double turn = 0;
  struct Speck {
    double x = 0;
    double y = 0;
    double radius = 0;
  };
  std::vector<Speck> specks;
};

// Three independent uniform draws from the secure random source.
ClockTime random_time();
// A turn within 30 degrees either way and a dozen specks, from the secure random source.
Variation random_variation();
// "h:mm:ss" with the hour 1 to 12 without a leading zero, e.g. "7:05:40".
std::string answer_text(const ClockTime& time);
// The clock as an SVG document: a 100 by 100 user space drawn at 200 by 200 pixels.
// With a variation, the dial and the hands are drawn turned, then the specks over them.
std::string clock_svg(const ClockTime& time, const Variation& variation = {});
// HMAC-SHA256 of `answer` under `key` as 64 lower-case hexadecimal digits.
std::string answer_digest(std::string_view answer, std::string_view key);

// `svg` rendered by rsvg-convert at 400 by 400 pixels on a transparent background. Blocks
// until the converter ends (at most a few seconds); call it through Core::run_blocking.
// Throws RenderError.
std::string render_png(std::string_view svg);

// Too many questions or registrations from one address within a window: refused until
// `retry_after` has passed.
class TooManyFromAddress : public std::runtime_error {
 public:
  TooManyFromAddress(std::string_view what, Core::Duration retry_after)
      : std::runtime_error(std::string(what)), retry_after_(retry_after) {}
  Core::Duration retry_after() const { return retry_after_; }

 private:
  Core::Duration retry_after_;
};

// A clock at `time` (a random one when absent) with its token, valid for six hours and
// registered as a nonce in `db`. Throws RenderError, and Pg::Error for the nonce.
Core::Task<Image> generate_image(Pg::Pool& db, std::string key, std::optional<ClockTime> time = std::nullopt);
// The same with a clock of `pictures` for a question asked from `address`
// (PicturePool::picture, captcha_pictures.hpp): drawn anew for it. Throws TooManyFromAddress.
Core::Task<Image> generate_image(Pg::Pool& db, std::string key, PicturePool& pictures, std::string address);

// Accepts `answer` (leading "0" characters ignored) with the image's `token`; a token is
// checked once, so a wrong answer uses it up as a right one does. Throws what validate_request throws (tokens.hpp):
// InfoException "Erroneous token" for a wrong answer or a token already used, "Token is expired, please try again"
// after six hours, the "Hidden field" notice when `token` is absent.
Core::Task<void> check_answer(Pg::Pool& db, std::string answer, std::optional<std::string> token, std::string key);

}  // namespace Pavona::Users::Captcha
