// What an observer of the simulated board hears: each pin change, each
// transfer that changed the panel, each conversion the sensor starts, with
// the board time it happened at, and the moments of the run the board
// passes on.
#include <gtest/gtest.h>

#include <stdio.h>

#include <memory>
#include <string>
#include <vector>

#include "runtime/clock.h"
#include "sim/observer.h"
#include "sim_board_fixture.h"
#include "vexo_devices.h"
#include "vexoduino.h"

using namespace vexo;

namespace {

// Keeps every event as a line of text.
class Recorder final : public sim::Observer {
public:
  explicit Recorder(std::vector<std::string> &heard) : heard_(heard) {}

  void pin_changed(uint64_t at_ns, int gpio, const sim::Pins &pins) override {
    say(at_ns, "pin " + std::to_string(gpio) + (pins.output[gpio] ? pins.level[gpio] ? " high" : " low" : " input"));
  }
  void panel_changed(uint64_t at_ns, const sim::PanelModel &) override { say(at_ns, "panel"); }
  // The value to a tenth, and how long the conversion takes.
  void sensor_converting(uint64_t at_ns, const sim::Conversion &c) override {
    bool humidity = c.quantity == sim::Conversion::Quantity::humidity;
    char line[80];
    snprintf(line, sizeof line, "%s %.1f for %llu ms", humidity ? "humidity" : "temperature", c.value,
             (unsigned long long)((c.ready_ns - at_ns) / 1000000));
    heard_.push_back(line);
  }
  void call_returned(uint64_t at_ns) override { say(at_ns, "returned"); }
  void before_wait(uint64_t at_ns, uint64_t ns) override { say(at_ns, "wait " + std::to_string(ns)); }
  void before_message() override { heard_.push_back("message"); }
  void finish(uint64_t at_ns) override { say(at_ns, "finish"); }

private:
  void say(uint64_t at_ns, const std::string &what) { heard_.push_back(std::to_string(at_ns) + " " + what); }
  std::vector<std::string> &heard_;
};

struct WatchingTheSimulatedBoard : OnASimulatedBoard {
  void SetUp() override {
    OnASimulatedBoard::SetUp();
    clock::start(true);
    board->watch(std::make_unique<Recorder>(heard));
  }
  std::vector<std::string> heard;
};

using Heard = std::vector<std::string>;

}  // namespace

TEST_F(WatchingTheSimulatedBoard, HearsEachPinChangeAtItsBoardTime) {
  board->pin_mode(4, 1);
  board->pin_write(4, true);
  board->pin_write(4, true);  // no change, nothing heard
  clock::sleep_ns(1500);
  board->pin_write(4, false);
  board->pin_mode(4, 0);
  EXPECT_EQ(heard, (Heard{"0 pin 4 low", "0 pin 4 high", "1500 pin 4 low", "1500 pin 4 input"}));
}

TEST_F(WatchingTheSimulatedBoard, HearsATransferThatChangedThePanelAndNoneThatDidNot) {
  static Vexo_Oled oled;  // as in a sketch, never destroyed
  oled.begin();
  size_t after_begin = heard.size();
  EXPECT_GT(after_begin, 0u);
  for (const std::string &line : heard) EXPECT_NE(line.find(" panel"), std::string::npos) << line;

  oled.display();  // the frame has not changed: nothing is sent
  EXPECT_EQ(heard.size(), after_begin);
  oled.drawPoint(3, 3, 1);
  oled.display();
  ASSERT_GT(heard.size(), after_begin);
  EXPECT_NE(heard.back().find(" panel"), std::string::npos) << heard.back();
}

TEST_F(WatchingTheSimulatedBoard, HearsEachConversionWithWhatItWillAnswer) {
  Wire.begin();
  Vexo_SHT2x sht;
  float rh = sht.GetHumidity();
  float t = sht.GetTemperature();
  Wire.end();
  // Each conversion at the default resolution: 12-bit humidity, typically
  // 22 ms; 14-bit temperature, 66 ms. The values are what the driver read,
  // to within the part's resolution.
  char humidity[80], temperature[80];
  snprintf(humidity, sizeof humidity, "humidity %.1f for 22 ms", rh);
  snprintf(temperature, sizeof temperature, "temperature %.1f for 66 ms", t);
  EXPECT_EQ(heard, (Heard{humidity, temperature}));
}

TEST_F(WatchingTheSimulatedBoard, HearsTheMomentsOfTheRunTheBoardPassesOn) {
  clock::sleep_ns(2000);
  board->call_returned();
  board->before_wait(10);
  board->before_message();
  board->finish();
  EXPECT_EQ(heard, (Heard{"2000 returned", "2000 wait 10", "message", "2000 finish"}));
}
