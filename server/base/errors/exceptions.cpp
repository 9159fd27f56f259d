/*
 * Gives the server's errors their shown names, and derives a platform failure's message and HTTP
 * status from its cause. The constructor and cause_sentence share one sentence function, so the
 * full message always starts with the sentence shown alone.
 */
#include "server/base/errors/exceptions.hpp"

#include "server/base/text/composed_html.hpp"

namespace Pavona {

// Sets the markup flag; the constructors inherited from std::runtime_error leave it false.
ServerException::ServerException(const ComposedHtml& message)
    : std::runtime_error(message.str()), html_message_(true) {}

// VideoRefusedException does not override this, so it is shown under this name too.
std::string_view InfoException::type_name() const { return "InfoException"; }
std::string_view NotFoundException::type_name() const { return "NotFoundException"; }
std::string_view BrokenTubeException::type_name() const { return "BrokenTubeException"; }

namespace {

std::string_view sentence(PlatformFailureException::Cause cause) {
  switch (cause) {
    case PlatformFailureException::Cause::Unreachable: return "The video platform could not be reached";
    case PlatformFailureException::Cause::TimedOut: return "The video platform did not answer in time";
    case PlatformFailureException::Cause::BadAnswer: break;
  }
  return "The video platform answered with an error";
}

}  // namespace

// The base is built before cause_ is set, so the sentence comes from the parameter.
PlatformFailureException::PlatformFailureException(Cause cause, const std::string& detail)
    : ServerException(std::string(sentence(cause)) + ": " + detail), cause_(cause) {}

std::string_view PlatformFailureException::cause_sentence() const { return sentence(cause_); }

int PlatformFailureException::http_status() const { return cause_ == Cause::TimedOut ? 504 : 502; }

std::string_view PlatformFailureException::type_name() const { return "PlatformFailureException"; }

}  // namespace Pavona
