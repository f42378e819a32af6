// Wire's transmission calls on the simulated board, against the SHT2x
// emulator: what microcontroller users expect of them.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sim_board_fixture.h"
#include "vexo_devices.h"

using namespace vexo;

namespace {

constexpr uint8_t sensor = 0x40;
constexpr uint8_t nobody = 0x51;
constexpr uint8_t read_user_register = 0xE7;
constexpr uint8_t user_register_default = 0x02;  // datasheet: after power-on

struct WireOnTheSimulatedBoard : OnASimulatedBoard {
  void TearDown() override {
    Wire.end();
    OnASimulatedBoard::TearDown();
  }
};

}  // namespace

TEST_F(WireOnTheSimulatedBoard, BeforeBeginEveryTransmissionFails) {
  Wire.beginTransmission(sensor);
  Wire.write(read_user_register);
  EXPECT_EQ(Wire.endTransmission(), 4);
  EXPECT_EQ(Wire.requestFrom(sensor, 1), 0);
  EXPECT_EQ(Wire.available(), 0);
  EXPECT_EQ(Wire.read(), -1);
}

TEST_F(WireOnTheSimulatedBoard, AWriteThenARepeatedStartReadsARegister) {
  Wire.begin();
  Wire.beginTransmission(sensor);
  EXPECT_EQ(Wire.write(read_user_register), 1u);
  EXPECT_EQ(Wire.endTransmission(false), 0);
  ASSERT_EQ(Wire.requestFrom(sensor, 1), 1);
  EXPECT_EQ(Wire.available(), 1);
  EXPECT_EQ(Wire.read(), user_register_default);
  EXPECT_EQ(Wire.available(), 0);
  EXPECT_EQ(Wire.read(), -1);
}

TEST_F(WireOnTheSimulatedBoard, AnAddressNobodyAnswersIsStatusTwoAndNoData) {
  Wire.begin();
  Wire.beginTransmission(nobody);
  Wire.write(0x00);
  EXPECT_EQ(Wire.endTransmission(), 2);
  EXPECT_EQ(Wire.requestFrom(nobody, 4), 0);
  EXPECT_EQ(Wire.available(), 0);
}

TEST_F(WireOnTheSimulatedBoard, MoreThanTheBufferIsStatusOneAndNothingIsSent) {
  Wire.begin();
  Wire.beginTransmission(nobody);
  uint8_t bytes[TwoWire::buffer_size + 1] = {};
  EXPECT_EQ(Wire.write(bytes, sizeof bytes), TwoWire::buffer_size);
  EXPECT_EQ(Wire.endTransmission(), 1);  // not 2: it never went out
}
