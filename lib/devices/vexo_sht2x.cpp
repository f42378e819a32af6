// Vexo_SHT2x: each reading is measured afresh through the bus Wire.begin()
// opened. The class holds no data, so the one thing remembered between
// readings, whether the sensor is failing, lives here.
#include "vexo_devices.h"

#include <limits>

#include "bus/board_bus.h"
#include "devices/settings.h"
#include "devices/sht2x_driver.h"
#include "runtime/log.h"
#include "runtime/sketch_call.h"

using namespace vexo;

namespace {

devices::Sht2xSettings settings;

// A failing sensor is said once when it starts failing and once when it
// answers again, not once a reading.
bool failing = false;

void report(uint8_t address, const char *failure) {
  if (failure && !failing) log_line("SHT2x at 0x%02x: %s", address, failure);
  if (!failure && failing) log_line("SHT2x at 0x%02x: readings are back", address);
  failing = failure != nullptr;
}

// The reading through the board's bus once Wire.begin() has been called, or
// a quiet NaN when it failed: never a stale value.
float read(sht2x::Measurement what, bool wire_began) {
  uint8_t address = settings.address;
  bus::I2cBus *bus = wire_began ? bus::board_bus() : nullptr;
  if (!bus) {
    // After Wire.begin() the board has said why there is no bus, and the
    // next reading asks for it again.
    if (!wire_began) report(address, "bus not started (call Wire.begin() first)");
    return std::numeric_limits<float>::quiet_NaN();
  }
  uint16_t ticks;
  sht2x::Failure failure = sht2x::measure(*bus, address, what, &ticks);
  if (failure != sht2x::Failure::none) {
    report(address, sht2x::describe(failure));
    return std::numeric_limits<float>::quiet_NaN();
  }
  report(address, nullptr);
  return what == sht2x::Measurement::humidity ? sht2x::humidity_of(ticks) : sht2x::temperature_of(ticks);
}

// A reading as the sketch's call: traced with its result, at the time called.
float traced_read(sht2x::Measurement what, const char *name, bool wire_began) {
  SketchCall call = SketchCall::returning(name);
  return call.result(read(what, wire_began));
}

}  // namespace

void devices::set_sht2x_settings(const Sht2xSettings &given) { settings = given; }

float Vexo_SHT2x::GetHumidity() {
  return traced_read(sht2x::Measurement::humidity, "Vexo_SHT2x::GetHumidity", Wire.began_);
}

float Vexo_SHT2x::GetTemperature() {
  return traced_read(sht2x::Measurement::temperature, "Vexo_SHT2x::GetTemperature", Wire.began_);
}
