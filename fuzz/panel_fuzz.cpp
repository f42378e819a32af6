// The OLED controller emulator fed any I2C byte stream, cut into messages:
// it acknowledges every write, answers every read with its status, and
// whatever the commands and data, the picture is read only from its RAM.
//
// Input: the controller (1 byte: bit 0 set for the SH1106), then messages,
// each a length byte and that many bytes; a length of 0xFF is a read of
// one to four bytes.
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "runtime/run.h"
#include "sim/ssd1306_emul.h"

using namespace vexo;

// The emulator notes malformed input in the trace: those notes are formatted
// too, into memory, and dropped with each input.
std::string notes;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  current_run().trace().keep_in(&notes);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  notes.clear();
  if (size < 1) return 0;
  sim::Ssd1306Emulator panel(data[0] & 1 ? ssd1306::Controller::sh1106 : ssd1306::Controller::ssd1306);
  size_t at = 1;
  while (at < size) {
    size_t length = data[at++];
    if (length == 0xFF) {
      size_t count = at < size ? 1 + data[at++] % 4 : 1;
      std::vector<uint8_t> status(count);
      if (panel.read(status.data(), count, 0) != bus::I2cResult::ok) abort();
      for (uint8_t byte : status)
        if (byte != (panel.display_on() ? 0x00 : 0x40)) abort();
      continue;
    }
    if (length > size - at) length = size - at;
    // Each message in a block of its own, as the bus hands it over.
    std::vector<uint8_t> message(data + at, data + at + length);
    at += length;
    if (panel.write(message.data(), message.size(), 0) != bus::I2cResult::ok) abort();
  }

  // Every pixel and its border, in whatever scan, offset and remap the
  // commands left: under the sanitizers, no read lands outside the RAM.
  for (int y = -1; y <= panel.height(); ++y)
    for (int x = -1; x <= panel.width(); ++x) (void)panel.lit(x, y);
  for (int page = 0; page < 8; ++page)
    if (panel.ram_byte(page, -1) != 0 || panel.ram_byte(page, panel.ram_columns()) != 0) abort();
  return 0;
}
