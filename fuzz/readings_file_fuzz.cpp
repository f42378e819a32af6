// VEXO_SHT2X=@FILE fed any file: its readings are accepted, each one the
// sensor can send, or refused in one line that names the setting; nothing
// of it reaches the message raw.
#include <fcntl.h>
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sim/readings.h"

using namespace vexo;

namespace {

std::string folder, file;

void remove_folder() { std::filesystem::remove_all(folder); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  char folder[] = "/tmp/vexo-readings-file-fuzz-XXXXXX";
  if (!mkdtemp(folder)) abort();
  ::folder = folder;
  file = ::folder + "/readings";
  atexit(remove_folder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || write(fd, data, size) != (ssize_t)size) abort();
  close(fd);

  std::vector<sim::Reading> readings;
  std::string error;
  if (!sim::parse_readings("@" + file, &readings, &error)) {
    if (error.rfind("VEXO_SHT2X=\"@" + file + "\" cannot be used: ", 0) != 0) abort();
    for (unsigned char c : error)
      if (c < 0x20 || c == 0x7F) abort();
    return 0;
  }
  if (readings.empty() || !error.empty()) abort();
  for (const sim::Reading &r : readings)
    if (r.kind == sim::Reading::Kind::air &&
        (!isfinite(r.rh) || !isfinite(r.t) || r.rh < sim::min_rh || r.rh > sim::max_rh || r.t < sim::min_t ||
         r.t > sim::max_t))
      abort();
  return 0;
}
