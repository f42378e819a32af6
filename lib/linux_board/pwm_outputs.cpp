#include "linux_board/pwm_outputs.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/gpio.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <chrono>

#include "runtime/log.h"

namespace vexo::linux_board {
namespace {

uint64_t monotonic_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint64_t)ts.tv_sec * 1000000000u + (uint64_t)ts.tv_nsec;
}

// The channel of a pin: the BCM283x PWM has two, each on two pins; the
// Pi 5's RP1 has four, one a pin.
int channel_of(int gpio, unsigned channels) {
  if (channels >= 4) return gpio == 12 ? 0 : gpio == 13 ? 1 : gpio == 18 ? 2 : 3;
  return gpio == 12 || gpio == 18 ? 0 : 1;
}

constexpr char frequency[] = "490.196 Hz";

}  // namespace

PwmOutputs::~PwmOutputs() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

bool PwmOutputs::write_attribute(const std::string &path, const std::string &text, int *error) {
  int fd = sys_.open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = errno;
    return false;
  }
  bool whole = sys_.write(fd, text.data(), text.size()) == (long)text.size();
  *error = whole ? 0 : errno;
  sys_.close(fd);
  return whole;
}

std::string PwmOutputs::hardware_channel(int gpio, std::string *why_not) {
  if (gpio != 12 && gpio != 13 && gpio != 18 && gpio != 19) {
    *why_not = "GPIO " + std::to_string(gpio) + " has none of the SoC's PWM; GPIO 12, 13, 18 and 19 have";
    return "";
  }
  if (lines_.line_fd(gpio) >= 0) {
    *why_not = "the sketch took GPIO " + std::to_string(gpio) +
               " as a GPIO line (pinMode), which hands the pin back from the PWM; analogWrite without pinMode "
               "uses the SoC's PWM";
    return "";
  }
  // The first chip in the folder with a channel for the pin.
  std::string chip;
  unsigned channels = 0;
  for (const std::string &name : sys_.list_directory(sysfs)) {
    if (name.compare(0, 7, "pwmchip") != 0) continue;
    int fd = sys_.open((std::string(sysfs) + "/" + name + "/npwm").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char text[16] = {};
    long n = sys_.read(fd, text, sizeof text - 1);
    sys_.close(fd);
    unsigned npwm = n > 0 ? (unsigned)atoi(text) : 0;
    if (npwm >= 2 && (chip.empty() || name < chip)) {
      chip = name;
      channels = npwm;
    }
  }
  if (chip.empty()) {
    *why_not = "the kernel offers no PWM: dtoverlay=pwm-2chan in config.txt gives it GPIO 18 and 19, "
               "dtoverlay=pwm-2chan,pin=12,func=4,pin2=13,func2=4 GPIO 12 and 13";
    return "";
  }
  std::string chip_dir = std::string(sysfs) + "/" + chip;
  int channel = channel_of(gpio, channels);
  std::string dir = chip_dir + "/pwm" + std::to_string(channel);
  int error = 0;
  // Exported already (by an earlier run) is as good.
  if (!write_attribute(chip_dir + "/export", std::to_string(channel), &error) && error != EBUSY) {
    *why_not = "exporting channel " + std::to_string(channel) + " of " + chip_dir + " failed: " + strerror(error);
    return "";
  }
  // A new channel's files may belong to root for a moment, until udev
  // gives them to the gpio group.
  bool ready = false;
  for (int attempt = 0; attempt < 50 && !ready; ++attempt) {
    ready = write_attribute(dir + "/period", std::to_string(pins::pwm_period_ns), &error);
    if (!ready && error != EACCES && error != ENOENT) break;
    if (!ready) {
      timespec pause = {0, 10000000};
      nanosleep(&pause, nullptr);
    }
  }
  if (!ready) {
    *why_not = "setting up " + dir + " failed: " + strerror(error);
    return "";
  }
  return dir;
}

void PwmOutputs::set(int gpio, int duty) {
  if (!valid(gpio)) return;
  uint64_t high_ns = (uint64_t)duty * pins::pwm_step_ns;
  if (route_[gpio] == Route::none) {
    std::string why_not;
    channel_[gpio] = hardware_channel(gpio, &why_not);
    if (!channel_[gpio].empty()) {
      route_[gpio] = Route::hardware;
      if (!said_[gpio]) log_line("GPIO %d: the SoC's PWM at %s (%s)", gpio, frequency, channel_[gpio].c_str());
    } else {
      lines_.set_mode(gpio, 1);
      if (lines_.line_fd(gpio) < 0) return;  // the line cannot be had, which was said
      route_[gpio] = Route::software;
      if (!said_[gpio])
        log_line("GPIO %d: the library's own PWM at %s, timed by a thread of its own (%s)", gpio, frequency,
                 why_not.c_str());
    }
    said_[gpio] = true;
  }
  if (route_[gpio] == Route::hardware) {
    int error = 0;
    if (!write_attribute(channel_[gpio] + "/duty_cycle", std::to_string(high_ns), &error) ||
        !write_attribute(channel_[gpio] + "/enable", "1", &error)) {
      static LogOnce failed;
      failed(gpio, "GPIO %d: setting the PWM in %s failed: %s", gpio, channel_[gpio].c_str(), strerror(error));
    }
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pins::PwmWave &wave = wave_[gpio];
    if (!wave.on()) {
      wave.anchor_ns = monotonic_ns();
      fd_[gpio] = lines_.line_fd(gpio);
      written_[gpio] = -1;
    }
    wave.high_ns = high_ns;
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  }
  changed_.notify_all();
}

void PwmOutputs::stop(int gpio) {
  if (!running(gpio)) return;
  if (route_[gpio] == Route::hardware) {
    int error = 0;
    write_attribute(channel_[gpio] + "/enable", "0", &error);
  } else {
    std::lock_guard<std::mutex> lock(mutex_);
    wave_[gpio] = pins::PwmWave();
  }
  route_[gpio] = Route::none;
}

// Sleeps to the next edge of any pin, writes the levels that changed, and
// starts again; a change of the settings wakes it.
void PwmOutputs::run() {
  // Every signal is for the sketch's thread.
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    uint64_t now = monotonic_ns(), next = UINT64_MAX;
    for (int gpio = 0; gpio < pins::gpio_count; ++gpio) {
      const pins::PwmWave &wave = wave_[gpio];
      if (!wave.on()) continue;
      int level = wave.level_at(now);
      if (level != written_[gpio]) {
        gpio_v2_line_values values;
        values.bits = (uint64_t)level;
        values.mask = 1;
        sys_.ioctl(fd_[gpio], GPIO_V2_LINE_SET_VALUES_IOCTL, &values);
        written_[gpio] = level;
      }
      uint64_t edge = wave.next_edge_after(now);
      if (edge < next) next = edge;
    }
    if (next == UINT64_MAX) changed_.wait(lock);
    else changed_.wait_until(lock, std::chrono::steady_clock::time_point(std::chrono::nanoseconds(next)));
  }
}

}  // namespace vexo::linux_board
