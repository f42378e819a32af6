/* kit-gpio-sampler STOP INTERVAL_US: what the kernel shows of the GPIO
   lines, every INTERVAL_US microseconds until the file STOP exists, for the
   kit test's checks of the LEDs' timing.

   Each sample is one line: the monotonic time in microseconds when the read
   of /sys/kernel/debug/gpio began, when it ended, and the chips' header
   lines and the requested lines, each ended by ';'. The kernel reads each
   line's level somewhere between the two times, so a change that a sample
   shows for the first time happened after the start of the sample before
   and before the end of this one. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static long long now_us(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000000 + t.tv_nsec / 1000;
}

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: kit-gpio-sampler STOP INTERVAL_US\n");
    return 2;
  }
  const char *stop = argv[1];
  useconds_t interval = (useconds_t)atoi(argv[2]);
  static char text[65536];
  while (access(stop, F_OK) != 0) {
    long long began = now_us();
    int fd = open("/sys/kernel/debug/gpio", O_RDONLY);
    size_t length = 0;
    if (fd >= 0) {
      ssize_t n;
      while (length < sizeof text - 1 && (n = read(fd, text + length, sizeof text - 1 - length)) > 0)
        length += (size_t)n;
      close(fd);
    }
    long long ended = now_us();
    text[length] = '\0';
    printf("%lld %lld ", began, ended);
    /* The header lines of the chips and the requested lines (those with a
       consumer, "name|consumer"), as one line. */
    for (char *line = strtok(text, "\n"); line; line = strtok(NULL, "\n"))
      if (strncmp(line, "gpiochip", 8) == 0 || strchr(line, '|')) printf("%s;", line);
    putchar('\n');
    usleep(interval);
  }
  return 0;
}
