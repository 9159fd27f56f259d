/*
 * Drives write_all over real pipes: one large write that a reader thread must drain meanwhile, and
 * one write that fails because the reading end is closed.
 */
#include "lib/files/descriptor.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <thread>

namespace {

TEST(WriteAll, GoesOnUntilAPipeSmallerThanTheBytesHasTakenThemAll) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  Files::Descriptor reading(ends[0]);
  Files::Descriptor writing(ends[1]);
  // Ten times what a pipe holds: each write takes only a part.
  std::string bytes(10 * 65536, '\0');
  // 251 divides neither the 4096-byte buffer nor 65536, so a lost or swapped block breaks the
  // pattern.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);

  std::string received;
  std::thread reader([&] {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(reading.get(), buffer, sizeof buffer)) > 0) received.append(buffer, static_cast<std::size_t>(n));
  });
  EXPECT_TRUE(Files::write_all(writing.get(), bytes));
  ::close(writing.release());
  // The writing end is closed by now, so read returns 0 and the thread ends; with it open, join
  // would wait forever.
  reader.join();
  EXPECT_EQ(received, bytes);
}

TEST(WriteAll, AFailedWriteIsFalseWithTheReasonInErrno) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  ::close(ends[0]);
  Files::Descriptor writing(ends[1]);
  // Without this, the default action of SIGPIPE would end the test process before write could
  // return EPIPE.
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  errno = 0;
  EXPECT_FALSE(Files::write_all(writing.get(), "nobody reads this"));
  EXPECT_EQ(errno, EPIPE);
  std::signal(SIGPIPE, previous);
}

}  // namespace
