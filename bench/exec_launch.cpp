// Starts exec_bench (or plain_launch) again and again and reports the time
// from just before exec to the start of its setup() (or main()), as the
// median and p99 of the runs.
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

extern char **environ;

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: exec_launch PATH-OF-exec_bench [runs]\n");
    return 2;
  }
  int runs = argc > 2 ? atoi(argv[2]) : 50;
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    int out[2];
    if (pipe(out) != 0) return 1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char *child_argv[] = {argv[1], nullptr};
    timespec t0;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    pid_t pid;
    if (posix_spawn(&pid, argv[1], &actions, nullptr, child_argv, environ) != 0) return 1;
    close(out[1]);
    char text[64] = {};
    ssize_t n = read(out[0], text, sizeof text - 1);
    close(out[0]);
    waitpid(pid, nullptr, 0);
    if (n <= 0) return 1;
    long long at_setup = atoll(text);
    ms.push_back((at_setup - (t0.tv_sec * 1000000000LL + t0.tv_nsec)) / 1e6);
  }
  std::sort(ms.begin(), ms.end());
  printf("%s: median %.2f ms, p99 %.2f ms (%d runs)\n", argv[1], ms[ms.size() / 2], ms[ms.size() * 99 / 100], runs);
  return 0;
}
