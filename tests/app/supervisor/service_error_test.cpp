/*
 * Checks the text a user sees for each kind of service error. The table builds errors through the
 * factory functions and compares errorDescription() with the complete sentence, and a last test
 * passes a translation function to see what it is given.
 */
#include "app/supervisor/service_error.hpp"

#include <gtest/gtest.h>

using Nimbrel::ServiceError;

namespace {

struct ErrorCase {
  std::string name;
  ServiceError error;
  std::string text;
};

void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.name; }

class ServiceErrorText : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ServiceErrorText, ComposesTheUserText) { EXPECT_EQ(GetParam().error.errorDescription(), GetParam().text); }

// For a failed process the output is cut at line feeds, empty lines are dropped and the last three
// are joined by spaces: of one, two, three, four and five, "three four five" remains. A carriage
// return is no line end here, so it stays in "broken\r".
INSTANTIATE_TEST_SUITE_P(
    Cases, ServiceErrorText,
    ::testing::Values(
        ErrorCase{"PortInUse", ServiceError::portInUse(38473),
                  "本地端口 38473 已被其他进程占用。请关闭占用该端口的程序后重试。"},
        ErrorCase{"ProcessExited", ServiceError::processExited("本地服务"),
                  "本地服务 启动后立即退出。请查看设置中的日志目录。"},
        ErrorCase{"StartupTimedOut", ServiceError::startupTimedOut("PostgreSQL"),
                  "PostgreSQL 启动超时。请查看设置中的日志目录。"},
        ErrorCase{"ProcessFailedKeepsTheLastThreeNonEmptyLines",
                  ServiceError::processFailed("initdb", "one\n\ntwo\nthree\n\n\nfour\nfive\n"),
                  "initdb 启动失败：three four five"},
        ErrorCase{"ProcessFailedWithFewLines", ServiceError::processFailed("tar", "\nbroken\r"),
                  "tar 启动失败：broken\r"},
        ErrorCase{"ProcessFailedSilently", ServiceError::processFailed("createdb", ""), "createdb 启动失败："},
        ErrorCase{"RuntimeMissing", ServiceError::runtimeMissing(), "本地服务运行组件不完整，请重新安装 Nimbrel。"}),
    [](const auto& info) { return info.param.name; });

TEST(ServiceError, TheWholeTextGoesThroughTheTranslation) {
  // The brackets show what the function receives: the finished sentence, with the port number
  // already in it.
  const auto translate = [](std::string_view text) { return "[" + std::string(text) + "]"; };
  EXPECT_EQ(ServiceError::portInUse(38475).errorDescription(translate),
            "[本地端口 38475 已被其他进程占用。请关闭占用该端口的程序后重试。]");
}

}  // namespace
