// A write that a signal interrupts goes on: the library's handlers do not
// restart calls, and a frame of the terminal view or a line on stderr cut
// short would leave the terminal in a mess.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "runtime/write_whole.h"

namespace {

std::atomic<int> interruptions{0};
void count_interruption(int) { ++interruptions; }

TEST(WriteWhole, GoesOnAfterSignalsUntilAllIsWritten) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // A full pipe: the write blocks until the reader starts, and each signal
  // meanwhile ends it with EINTR, nothing written.
  fcntl(fds[1], F_SETFL, O_NONBLOCK);
  size_t filled = 0;
  while (write(fds[1], "f", 1) == 1) ++filled;
  fcntl(fds[1], F_SETFL, 0);

  struct sigaction action = {}, old;
  action.sa_handler = count_interruption;  // no SA_RESTART, like the library's own
  sigaction(SIGUSR1, &action, &old);
  interruptions = 0;

  const std::string payload(3000, 'p');
  std::string read_back;
  pthread_t writer = pthread_self();
  std::thread reader([&] {
    for (int i = 0; i < 20; ++i) {
      pthread_kill(writer, SIGUSR1);
      usleep(5000);
    }
    char chunk[4096];
    ssize_t n;
    while ((n = read(fds[0], chunk, sizeof chunk)) > 0)
      read_back.append(chunk, (size_t)n);
  });
  EXPECT_EQ(vexo::write_whole(fds[1], payload.data(), payload.size()), 0);
  close(fds[1]);  // the reader's end of file
  reader.join();
  sigaction(SIGUSR1, &old, nullptr);
  close(fds[0]);

  EXPECT_GT(interruptions.load(), 0);
  ASSERT_EQ(read_back.size(), filled + payload.size());
  EXPECT_EQ(read_back.substr(filled), payload);
}

TEST(WriteWhole, GivesTheErrorOfAWriteThatFails) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  signal(SIGPIPE, SIG_IGN);
  EXPECT_EQ(vexo::write_whole(fds[1], "x", 1), EPIPE);
  signal(SIGPIPE, SIG_DFL);
  close(fds[1]);
  EXPECT_EQ(vexo::write_whole(-1, "x", 1), EBADF);
}

}  // namespace
