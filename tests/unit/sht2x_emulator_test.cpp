// The SHT2x emulator as the datasheet describes the part, byte for byte:
// what a driver other than ours (hold mode, other resolutions, the user
// register, soft reset) would see.
#include <gtest/gtest.h>

#include <math.h>

#include <vector>

#include "runtime/clock.h"
#include "sim/i2c_emul.h"
#include "sim/readings.h"
#include "sim/sht2x_emul.h"

using namespace vexo;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr uint64_t ms = 1000;  // board time here is in microseconds

uint8_t crc_of(uint8_t msb, uint8_t lsb) {
  uint8_t crc = 0;
  for (uint8_t byte : {msb, lsb}) {
    crc ^= byte;
    for (int i = 0; i < 8; ++i) crc = (uint8_t)(crc & 0x80 ? (crc << 1) ^ 0x31 : crc << 1);
  }
  return crc;
}

// The emulator alone on a bus, talked to message by message on the virtual
// clock.
struct Part {
  explicit Part(std::vector<sim::Reading> readings = {}) : sensor(sim::ReadingSchedule(std::move(readings))) {
    clock::start(true);
    bus.attach(address, &sensor);
  }
  bool command(Bytes bytes) { return bus.write(address, bytes.data(), bytes.size()) == bus::I2cResult::ok; }
  // The bytes read, or none when the read address was not acknowledged.
  Bytes read(size_t length) {
    Bytes data(length);
    return bus.read(address, data.data(), length) == bus::I2cResult::ok ? data : Bytes{};
  }
  uint8_t user_register() {
    EXPECT_TRUE(command({0xE7}));
    Bytes value = read(1);
    return value.empty() ? 0 : value[0];
  }
  uint16_t measure(uint8_t command_byte) {
    EXPECT_TRUE(command({command_byte}));
    clock::sleep_ns(100 * ms * 1000);
    Bytes answer = read(3);
    EXPECT_EQ(answer.size(), 3u);
    if (answer.size() != 3) return 0;
    EXPECT_EQ(answer[2], crc_of(answer[0], answer[1]));
    return (uint16_t)(answer[0] << 8 | answer[1]);
  }

  static constexpr uint8_t address = 0x40;
  sim::Sht2xEmulator sensor;
  sim::EmulatedBus bus;
};

sim::Reading air(double rh, double t) { return {sim::Reading::Kind::air, rh, t}; }

}  // namespace

TEST(Sht2xEmulator, AnswersTheDatasheetExampleBytes) {
  // The hold master example: 0x63 0x52, checksum 0x64, for 0x6350 ticks.
  Part part({air(-6.0 + 125.0 * 0x6350 / 65536.0, 20)});
  ASSERT_TRUE(part.command({0xE5}));
  EXPECT_EQ(part.read(3), (Bytes{0x63, 0x52, 0x64}));
}

TEST(Sht2xEmulator, HoldModeAnswersAtOnceAndChargesTheConversion) {
  Part part({air(50, 20)});
  ASSERT_TRUE(part.command({0xE3}));
  EXPECT_EQ(part.read(3).size(), 3u);
  EXPECT_EQ(clock::now_us(), 66 * ms);
}

TEST(Sht2xEmulator, NoHoldModeDoesNotAnswerUntilTheConversionIsDone) {
  Part part({air(50, 20)});
  ASSERT_TRUE(part.command({0xF5}));
  clock::sleep_ns(22 * ms * 1000 - 1000);
  EXPECT_TRUE(part.read(3).empty());
  clock::sleep_ns(1000 * 1000);
  Bytes answer = part.read(3);
  ASSERT_EQ(answer.size(), 3u);
  EXPECT_EQ(answer[1] & 0x03, 0x02);  // humidity
  EXPECT_TRUE(part.read(3).empty());  // a result is read once
}

TEST(Sht2xEmulator, ClampsWhatThePartCannotRepresentToItsRawRange) {
  struct Case {
    double rh, t;
    uint16_t rh_signal, t_signal;  // with status bits
  } cases[] = {
      {200, 300, 0xFFF2, 0xFFFC},
      {-50, -100, 0x0002, 0x0000},
      {-6, -46.85, 0x0002, 0x0000},
  };
  for (const Case &c : cases) {
    Part part({air(c.rh, c.t)});
    EXPECT_EQ(part.measure(0xF5), c.rh_signal) << c.rh;
    EXPECT_EQ(part.measure(0xF3), c.t_signal) << c.t;
  }
}

TEST(Sht2xEmulator, UserRegisterSetsResolutionAndKeepsReservedBits) {
  Part part({air(47.3, 21.7)});
  EXPECT_EQ(part.user_register(), 0x02);  // 12/14 bit, heater off, OTP reload off
  ASSERT_TRUE(part.command({0xE6, 0xFF}));
  EXPECT_EQ(part.user_register(), 0x87);  // reserved bits 3..5 and the battery bit 6 stay clear

  // User register bits 7 and 0: bits of humidity and temperature, and the
  // typical conversion times of the datasheet.
  struct Case {
    uint8_t setting;
    int rh_bits, t_bits;
    uint64_t rh_ms, t_ms;
  } cases[] = {{0x00, 12, 14, 22, 66}, {0x01, 8, 12, 3, 17}, {0x80, 10, 13, 7, 33}, {0x81, 11, 11, 12, 9}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.setting);
    ASSERT_TRUE(part.command({0xE6, (uint8_t)(0x02 | c.setting)}));
    for (bool humidity : {true, false}) {
      int bits = humidity ? c.rh_bits : c.t_bits;
      uint64_t start = clock::now_us();
      ASSERT_TRUE(part.command({(uint8_t)(humidity ? 0xF5 : 0xF3)}));
      clock::sleep_ns(((humidity ? c.rh_ms : c.t_ms) * ms - 1) * 1000);
      EXPECT_TRUE(part.read(3).empty());
      clock::sleep_ns(1000);
      Bytes answer = part.read(3);
      ASSERT_EQ(answer.size(), 3u);
      uint16_t signal = (uint16_t)(answer[0] << 8 | answer[1]);
      EXPECT_EQ(signal & 0xFFFC & ((1u << (16 - bits)) - 1), 0u) << bits;  // only `bits` significant
      double value = humidity ? -6.0 + 125.0 * (signal & 0xFFFC) / 65536.0
                              : -46.85 + 175.72 * (signal & 0xFFFC) / 65536.0;
      double step = (humidity ? 125.0 : 175.72) / (1 << bits);
      EXPECT_LE(fabs(value - (humidity ? 47.3 : 21.7)), step / 2 + 1e-9);
      EXPECT_EQ(clock::now_us() - start, (humidity ? c.rh_ms : c.t_ms) * ms);
    }
  }
}

TEST(Sht2xEmulator, SoftResetRestoresDefaultsButTheHeaterAndTakes15ms) {
  Part part;
  ASSERT_TRUE(part.command({0xE6, 0x87}));
  ASSERT_TRUE(part.command({0xFE}));
  clock::sleep_ns(15 * ms * 1000 - 1000);
  EXPECT_FALSE(part.command({0xE7}));
  clock::sleep_ns(1000 * 1000);
  EXPECT_EQ(part.user_register(), 0x06);
}

double rh_of(uint16_t s) { return -6.0 + 125.0 * (s & 0xFFFC) / 65536.0; }
double t_of(uint16_t s) { return -46.85 + 175.72 * (s & 0xFFFC) / 65536.0; }

// One entry serves one measurement of each kind, in whichever order; a kind
// measured again takes the next entry.
TEST(Sht2xEmulator, EachEntryServesOneHumidityAndOneTemperatureInEitherOrder) {
  struct Case {
    const char *order;  // h: humidity, t: temperature
    std::vector<double> expected;
  } cases[] = {
      {"htht", {10, 1, 20, 2}},
      {"thth", {1, 10, 2, 20}},
      {"hhtt", {10, 20, 2, 3}},
      {"tthh", {1, 2, 20, 30}},
      {"hththt", {10, 1, 20, 2, 30, 3}},
      {"hhhh", {10, 20, 30, 30}},  // the last entry holds
  };
  for (const Case &c : cases) {
    Part part({air(10, 1), air(20, 2), air(30, 3)});
    for (size_t i = 0; c.order[i]; ++i) {
      bool humidity = c.order[i] == 'h';
      double value = humidity ? rh_of(part.measure(0xF5)) : t_of(part.measure(0xF3));
      EXPECT_NEAR(value, c.expected[i], 0.02) << c.order << " at " << i;
    }
  }
}

TEST(Sht2xEmulator, FaultEntriesServeBothKindsAndTheLastHolds) {
  using Kind = sim::Reading::Kind;
  Part part({air(10, 1), {Kind::no_answer}, {Kind::bad_crc}, air(20, 2)});
  auto rh = rh_of;
  auto t = t_of;

  EXPECT_NEAR(t(part.measure(0xF3)), 1, 0.01);
  EXPECT_NEAR(rh(part.measure(0xF5)), 10, 0.02);

  EXPECT_FALSE(part.command({0xF5}));  // nack: nothing at all is answered
  EXPECT_FALSE(part.command({0xE7}));
  EXPECT_FALSE(part.command({0xF3}));

  for (uint8_t command : {0xF5, 0xF3}) {  // crc: an answer, its checksum broken
    ASSERT_TRUE(part.command({command}));
    clock::sleep_ns(100 * ms * 1000);
    Bytes answer = part.read(3);
    ASSERT_EQ(answer.size(), 3u);
    EXPECT_NE(answer[2], crc_of(answer[0], answer[1]));
  }

  for (int pass = 0; pass < 3; ++pass) {
    EXPECT_NEAR(rh(part.measure(0xF5)), 20, 0.02);
    EXPECT_NEAR(t(part.measure(0xF3)), 2, 0.01);
  }
}

TEST(Sht2xEmulator, UnknownCommandsAreNotAcknowledged) {
  Part part;
  EXPECT_FALSE(part.command({0x00}));
  EXPECT_FALSE(part.command({0xFA, 0x0F}));
  EXPECT_TRUE(part.command({}));  // an address probe
}
