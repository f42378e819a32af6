// The SHT2x driver against the sensor emulator on an emulated bus: the
// commands on the wire, the waits in board time, the datasheet's checksum
// and formulas, and every way a reading fails.
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>

#include <vector>

#include "devices/sht2x_driver.h"
#include "runtime/clock.h"
#include "sim/i2c_emul.h"
#include "sim/readings.h"
#include "sim/sht2x_emul.h"
#include "vexo_devices.h"

using namespace vexo;
using sht2x::Failure;
using sht2x::Measurement;

namespace {

constexpr uint8_t address = 0x40;

// The datasheet's conversions, written out here as the oracle.
double rh_of(uint16_t s) { return -6.0 + 125.0 * s / 65536.0; }
double t_of(uint16_t s) { return -46.85 + 175.72 * s / 65536.0; }

struct Message {
  uint64_t us;
  bool read;
  std::vector<uint8_t> data;
  bool acknowledged;
};

// Sits between the bus and a device and keeps every message, with the
// board time it came at.
class Tap final : public sim::I2cEmulator {
public:
  explicit Tap(sim::I2cEmulator &device) : device_(device) {}
  bus::I2cResult transfer(bus::I2cMessage *m, size_t count, uint64_t at_ns, uint64_t *stretch_ns) override {
    for (size_t i = 0; i < count; ++i) {
      bool ack = device_.transfer(&m[i], 1, at_ns, stretch_ns) == bus::I2cResult::ok;
      messages.push_back({at_ns / 1000, m[i].read, {m[i].data, m[i].data + (ack || !m[i].read ? m[i].length : 0)}, ack});
      if (!ack) return bus::I2cResult::nack;
    }
    return bus::I2cResult::ok;
  }
  std::vector<Message> messages;

private:
  sim::I2cEmulator &device_;
};

// A sensor on a bus, with board time on the virtual clock from zero.
struct Rig {
  explicit Rig(std::vector<sim::Reading> readings = {},
               sim::Sht2xEmulator::Pace pace = sim::Sht2xEmulator::Pace::typical)
      : sensor(sim::ReadingSchedule(std::move(readings)), pace), tap(sensor) {
    clock::start(true);
    bus.attach(address, &tap);
  }
  Failure measure(Measurement what, uint16_t *ticks) { return sht2x::measure(bus, address, what, ticks); }

  sim::Sht2xEmulator sensor;
  Tap tap;
  sim::EmulatedBus bus;
};

sim::Reading air(double rh, double t) { return {sim::Reading::Kind::air, rh, t}; }

// Acknowledges its command, then answers every read with the same bytes,
// or never once when it has none.
class FixedAnswer final : public sim::I2cEmulator {
public:
  explicit FixedAnswer(std::vector<uint8_t> answer) : answer_(std::move(answer)) {}
  bus::I2cResult transfer(bus::I2cMessage *m, size_t count, uint64_t, uint64_t *) override {
    for (size_t i = 0; i < count; ++i) {
      if (!m[i].read) continue;
      if (answer_.empty()) return bus::I2cResult::nack;
      for (size_t b = 0; b < m[i].length; ++b) m[i].data[b] = answer_[b % answer_.size()];
    }
    return bus::I2cResult::ok;
  }

private:
  std::vector<uint8_t> answer_;
};

class FailingBus final : public bus::I2cBus {
public:
  bus::I2cResult transfer(bus::I2cMessage *, size_t) override { return bus::I2cResult::error; }
};

}  // namespace

TEST(Sht2xChecksum, MatchesTheDatasheetExamples) {
  const uint8_t hold_master_example[] = {0x63, 0x52};  // the checksum the part sends is 0x64
  const uint8_t application_note_example[] = {0x4E, 0x85};  // 0x6B
  EXPECT_EQ(sht2x::crc8(hold_master_example, 2), 0x64);
  EXPECT_EQ(sht2x::crc8(application_note_example, 2), 0x6B);
}

TEST(Sht2xDriver, ReadsTheDatasheetExampleAnswer) {
  // The hold master example of the datasheet: 0x6352 with its checksum;
  // the status bits are cleared before the formula.
  FixedAnswer device({0x63, 0x52, 0x64});
  sim::EmulatedBus bus;
  bus.attach(address, &device);
  clock::start(true);
  uint16_t ticks = 0;
  ASSERT_EQ(sht2x::measure(bus, address, Measurement::humidity, &ticks), Failure::none);
  EXPECT_EQ(ticks, 0x6350);
  EXPECT_FLOAT_EQ(sht2x::humidity_of(ticks), (float)rh_of(0x6350));
  EXPECT_NEAR(sht2x::humidity_of(ticks), 42.5, 0.05);
}

TEST(Sht2xDriver, FormulasAtTheEndsOfTheRawRange) {
  struct Case {
    uint16_t s;
    double rh, t;
  } cases[] = {{0x0000, -6.0, -46.85}, {0x8000, 56.5, 41.01}, {0xFFFC, rh_of(0xFFFC), t_of(0xFFFC)}};
  for (const Case &c : cases) {
    EXPECT_FLOAT_EQ(sht2x::humidity_of(c.s), (float)c.rh) << c.s;
    EXPECT_FLOAT_EQ(sht2x::temperature_of(c.s), (float)c.t) << c.s;
  }
}

// The no-hold command, a wait of the typical conversion time, then polls
// every 5 ms while the sensor does not acknowledge its read address.
TEST(Sht2xDriver, CommandsAndWaitsOnTheWire) {
  using Pace = sim::Sht2xEmulator::Pace;
  struct Case {
    Measurement what;
    Pace pace;
    uint8_t command;
    std::vector<uint64_t> read_ms;  // board time of each poll
  } cases[] = {
      {Measurement::humidity, Pace::typical, 0xF5, {22}},
      {Measurement::humidity, Pace::slowest, 0xF5, {22, 27, 32}},
      {Measurement::temperature, Pace::typical, 0xF3, {66}},
      {Measurement::temperature, Pace::slowest, 0xF3, {66, 71, 76, 81, 86}},
  };
  for (const Case &c : cases) {
    Rig rig({air(45, 20)}, c.pace);
    uint16_t ticks;
    ASSERT_EQ(rig.measure(c.what, &ticks), Failure::none);

    const std::vector<Message> &m = rig.tap.messages;
    ASSERT_EQ(m.size(), 1 + c.read_ms.size());
    EXPECT_FALSE(m[0].read);
    EXPECT_EQ(m[0].data, std::vector<uint8_t>{c.command});
    EXPECT_EQ(m[0].us, 0u);
    for (size_t i = 0; i < c.read_ms.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_TRUE(m[1 + i].read);
      EXPECT_EQ(m[1 + i].us, c.read_ms[i] * 1000);
      EXPECT_EQ(m[1 + i].acknowledged, i + 1 == c.read_ms.size());
    }
    EXPECT_EQ(m.back().data.size(), 3u);  // MSB, LSB, checksum
    EXPECT_EQ(clock::now_us(), c.read_ms.back() * 1000);
  }
}

TEST(Sht2xDriver, ReadsWhatTheSensorMeasuresAsThePartQuantisesIt) {
  Rig rig({air(45.678, -5.5)});
  uint16_t rh_ticks, t_ticks;
  ASSERT_EQ(rig.measure(Measurement::humidity, &rh_ticks), Failure::none);
  ASSERT_EQ(rig.measure(Measurement::temperature, &t_ticks), Failure::none);
  // 12 bits of humidity, 14 of temperature: the nearest step of each.
  EXPECT_EQ(rh_ticks % 16, 0);
  EXPECT_EQ(t_ticks % 4, 0);
  EXPECT_LE(fabs(rh_of(rh_ticks) - 45.678), 125.0 / 4096 / 2);
  EXPECT_LE(fabs(t_of(t_ticks) + 5.5), 175.72 / 16384 / 2);
  EXPECT_FLOAT_EQ(sht2x::humidity_of(rh_ticks), (float)rh_of(rh_ticks));
  EXPECT_FLOAT_EQ(sht2x::temperature_of(t_ticks), (float)t_of(t_ticks));
}

TEST(Sht2xDriver, EachFailureIsNamed) {
  FixedAnswer never_ready({});
  const uint8_t t_bytes[2] = {0x66, 0x58};  // status bit 1 clear: a temperature
  FixedAnswer temperature_for_humidity({t_bytes[0], t_bytes[1], sht2x::crc8(t_bytes, 2)});
  sim::Sht2xEmulator silent(sim::ReadingSchedule({{sim::Reading::Kind::no_answer}}));
  sim::Sht2xEmulator broken(sim::ReadingSchedule({{sim::Reading::Kind::bad_crc}}));
  struct Case {
    const char *name;
    sim::I2cEmulator *device;  // nullptr: nothing at the address
    Failure expected;
    uint64_t gave_up_after_ms_at_least;
  } cases[] = {
      {"nothing on the bus", nullptr, Failure::no_answer, 0},
      {"sensor does not answer", &silent, Failure::no_answer, 0},
      {"conversion never ends", &never_ready, Failure::never_ended, 29},
      {"broken checksum", &broken, Failure::bad_checksum, 22},
      {"a temperature answer", &temperature_for_humidity, Failure::wrong_status, 22},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    clock::start(true);
    sim::EmulatedBus bus;
    if (c.device) bus.attach(address, c.device);
    uint16_t ticks = 0x1234;
    EXPECT_EQ(sht2x::measure(bus, address, Measurement::humidity, &ticks), c.expected);
    EXPECT_EQ(ticks, 0x1234);  // nothing stale or half made is handed on
    EXPECT_GE(clock::now_us(), c.gave_up_after_ms_at_least * 1000);
    EXPECT_LT(clock::now_us(), 50000u);
  }

  FailingBus failing;
  uint16_t ticks;
  EXPECT_EQ(sht2x::measure(failing, address, Measurement::temperature, &ticks), Failure::bus_error);
  EXPECT_STREQ(sht2x::describe(Failure::never_ended), "conversion never ended");
  EXPECT_STREQ(sht2x::describe(Failure::no_answer), "no answer");
}

// Before Wire.begin() there is no bus to read through. The failure is
// remembered for the rest of the process (it is said once), so the case
// runs in a child process that takes that memory with it.
TEST(Sht2xReadingDeathTest, BeforeWireBeginIsAFailureReturningNaN) {
  EXPECT_EXIT(
      {
        Vexo_SHT2x sht;
        bool nan_both = isnan(sht.GetHumidity()) && isnan(sht.GetTemperature());
        exit(nan_both ? 0 : 1);
      },
      testing::ExitedWithCode(0), "^libVexoDuino: SHT2x at 0x40: bus not started \\(call Wire.begin\\(\\) first\\)\n$");
}
