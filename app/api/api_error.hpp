#pragma once
// The one error of the local server's JSON API that is not a transport or decoding failure:
// the server answered, but not with success.
#include "app/supervisor/service_error.hpp"

#include <exception>

namespace Nimbrel::VideoAPI {

class APIError : public std::exception {
 public:
  enum class Case { unavailable };

  static APIError unavailable() { return APIError(Case::unavailable); }

  Case errorCase() const { return case_; }
  // The user message, through `translate`: "暂时无法获取视频数据，请稍后重试。"
  // ("Video data is temporarily unavailable. Try again shortly.").
  std::string errorDescription(const Translate& translate = untranslated) const;
  const char* what() const noexcept override;

  bool operator==(const APIError& other) const { return case_ == other.case_; }

 private:
  explicit APIError(Case c) : case_(c) {}
  Case case_;
};

}  // namespace Nimbrel::VideoAPI
