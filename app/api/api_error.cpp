/*
 * Both texts come from one constant: errorDescription() passes it through the translation, and
 * what() gives it untranslated.
 */
#include "app/api/api_error.hpp"

namespace Nimbrel::VideoAPI {

namespace {

constexpr const char* kUnavailable = "暂时无法获取视频数据，请稍后重试。";

}  // namespace

std::string APIError::errorDescription(const Translate& translate) const { return translate(kUnavailable); }

const char* APIError::what() const noexcept { return kUnavailable; }

}  // namespace Nimbrel::VideoAPI
