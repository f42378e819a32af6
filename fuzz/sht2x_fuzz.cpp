// The SHT2x emulator fed any commands, reads and waits in board time, over
// any scripted readings: every answer it gives fits the read, and a
// measurement it answers carries the checksum the datasheet's CRC gives it
// unless the script asked for a broken one.
//
// Input: the number of scripted readings (1 byte, at most 7; 0 for the
// drifting air), 3 bytes each (kind, humidity, temperature), then steps of
// an operation byte and its argument byte: a write of a command and
// parameter bytes, a read of 1 to 8 bytes, or a wait of 0 to 255 ms.
#include <stdint.h>
#include <stdlib.h>

#include <vector>

#include "devices/sht2x_driver.h"
#include "runtime/clock.h"
#include "sim/readings.h"
#include "sim/sht2x_emul.h"

using namespace vexo;

namespace {

constexpr uint64_t ms = 1000000;
constexpr uint64_t longest_conversion_ns = 85 * ms;  // 14-bit temperature

sim::Reading reading_of(const uint8_t *p) {
  sim::Reading r;
  r.kind = (sim::Reading::Kind)(p[0] % 3);
  // Well past the part's range both ways, where the quantiser clamps.
  r.rh = ((int8_t)p[1]) * 1.5;
  r.t = ((int8_t)p[2]) * 1.5;
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  size_t count = data[0] % 8, at = 1;
  if (size < at + 3 * count) return 0;
  std::vector<sim::Reading> script;
  bool any_bad_crc = false;
  for (size_t i = 0; i < count; ++i, at += 3) {
    script.push_back(reading_of(data + at));
    any_bad_crc |= script.back().kind == sim::Reading::Kind::bad_crc;
  }

  clock::start(true);
  sim::Sht2xEmulator sensor{sim::ReadingSchedule(std::move(script))};
  uint8_t last_command = 0;
  while (at + 1 < size) {
    uint8_t op = data[at++], argument = data[at++];
    switch (op % 3) {
      case 0: {
        size_t length = argument % 4;
        if (length > size - at) length = size - at;
        std::vector<uint8_t> message(data + at, data + at + length);
        at += length;
        bool acknowledged = sensor.write(message.data(), message.size(), clock::now_ns()) == bus::I2cResult::ok;
        if (acknowledged && length > 0) last_command = message[0];
        break;
      }
      case 1: {
        size_t length = 1 + argument % 8;
        std::vector<uint8_t> answer(length);
        uint64_t stretch_ns = 0;
        bool acknowledged = sensor.read(answer.data(), length, clock::now_ns(), &stretch_ns) == bus::I2cResult::ok;
        // A hold-mode read may stretch, never beyond one conversion.
        if (stretch_ns > longest_conversion_ns) abort();
        clock::charge_ns(stretch_ns);
        bool measurement = last_command == 0xE3 || last_command == 0xE5 || last_command == 0xF3 ||
                           last_command == 0xF5;
        if (acknowledged && measurement && length >= 3 && !any_bad_crc &&
            sht2x::crc8(answer.data(), 2) != answer[2])
          abort();
        if (acknowledged) last_command = 0;
        break;
      }
      default:
        clock::sleep_ns(argument * ms);
        break;
    }
  }
  return 0;
}
