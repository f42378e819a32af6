// Starts exec_bench (or plain_launch) again and again and reports the time
// from just before exec to the start of its setup() (or main()), as the
// median and p99 of the runs. Given two programs, it starts them in turn,
// run by run, and adds how the second's median compares to the first's:
// both then see the same load on a busy machine, where one after the other
// each would see its own.
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

extern char **environ;

namespace {

// Milliseconds from just before the exec to the number the program prints,
// or a negative number when it prints none.
double one_launch(char *path) {
  int out[2];
  if (pipe(out) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  char *child_argv[] = {path, nullptr};
  timespec t0;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  pid_t pid;
  int spawned = posix_spawn(&pid, path, &actions, nullptr, child_argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    return -1;
  }
  char text[64] = {};
  ssize_t n = read(out[0], text, sizeof text - 1);
  close(out[0]);
  waitpid(pid, nullptr, 0);
  if (n <= 0) return -1;
  long long at_start = atoll(text);
  return (at_start - (t0.tv_sec * 1000000000LL + t0.tv_nsec)) / 1e6;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: exec_launch PATH-OF-exec_bench [runs]\n"
                    "       exec_launch PATH-OF-plain_launch PATH-OF-exec_bench [runs]\n");
    return 2;
  }
  // A last argument that is a number is the count of runs.
  char *end = nullptr;
  long last = strtol(argv[argc - 1], &end, 10);
  bool counted = argc > 2 && *end == '\0';
  int runs = counted ? (int)last : 50;
  int programs = argc - 1 - (counted ? 1 : 0);
  if (programs > 2 || runs < 1) {
    fprintf(stderr, "exec_launch: one or two programs, and at least one run\n");
    return 2;
  }
  std::vector<std::vector<double>> ms(programs);
  for (int i = 0; i < runs; ++i)
    for (int p = 0; p < programs; ++p) {
      double t = one_launch(argv[1 + p]);
      if (t < 0) return 1;
      ms[p].push_back(t);
    }
  for (int p = 0; p < programs; ++p) {
    std::sort(ms[p].begin(), ms[p].end());
    printf("%s: median %.2f ms, p99 %.2f ms (%d runs)\n", argv[1 + p], ms[p][ms[p].size() / 2],
           ms[p][ms[p].size() * 99 / 100], runs);
  }
  if (programs == 2)
    printf("run by run in turn: %.2fx the first's median\n", ms[1][ms[1].size() / 2] / ms[0][ms[0].size() / 2]);
  return 0;
}
