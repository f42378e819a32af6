/*
 * Each side records its own fact before checking the other's, so either order of calls reaches the
 * same message.
 */
#include "runtime/i2c_lines.h"

#include "runtime/log.h"

namespace vexo::i2c_lines {
namespace {

bool bus_used = false;
bool output[2] = {};  // SDA, SCL made outputs by the sketch
const char *output_call[2] = {};

const char *line_name(int gpio) { return gpio == sda_gpio ? "SDA" : "SCL"; }
int header_pin(int gpio) { return gpio == sda_gpio ? 3 : 5; }

void say(const char *call, int gpio) {
  static LogOnce said;
  said(gpio,
       "%s(%d, 1): GPIO %d is %s of the I2C bus (header pin %d) that the panel and the sensor use; driven as an "
       "output it breaks their transfers (use another pin)",
       call, gpio, gpio, line_name(gpio), header_pin(gpio));
}

}  // namespace

void made_output(const char *call, int gpio) {
  if (gpio != sda_gpio && gpio != scl_gpio) return;
  // The check above keeps the index in range: GPIO 2 gives 0, GPIO 3 gives 1.
  output[gpio - sda_gpio] = true;
  // Only the pointer is kept, so the name must outlive this call.
  output_call[gpio - sda_gpio] = call;
  if (bus_used) say(call, gpio);
}

void bus_in_use() {
  // Once the flag is set, made_output() reports later outputs itself.
  if (bus_used) return;
  bus_used = true;
  for (int gpio : {sda_gpio, scl_gpio})
    if (output[gpio - sda_gpio]) say(output_call[gpio - sda_gpio], gpio);
}

}  // namespace vexo::i2c_lines
