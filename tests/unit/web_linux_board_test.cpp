// The web view of the Linux board, over the stand-in kernel: the kit as
// the library drives it, shown and never driven.
#include <gtest/gtest.h>

#include <math.h>

#include <memory>
#include <string>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "devices/sht2x_driver.h"
#include "linux_board/linux_board.h"
#include "linux_fake_kernel.h"
#include "runtime/clock.h"
#include "runtime/run.h"
#include "sim/readings.h"
#include "sim/sht2x_emul.h"
#include "sim/watched_board.h"
#include "vexoduino.h"
#include "web/web_view.h"

using namespace vexo;
using nlohmann::json;

namespace {

// Stands a watched Linux board on the fake kernel, with a 58-line GPIO chip and a sensor at 0x40,
// and serves it through a read-only web view. Tests act as the sketch, through calls such as
// pinMode, or set kernel lines from outside, then ask the view over HTTP what it shows.
struct WebKit : ::testing::Test {
  void SetUp() override {
    clock::start(true);
    kernel.add_chip("/dev/gpiochip0", "pinctrl-bcm2711", 58);
    kernel.adapters["/dev/i2c-1"].devices[0x40] = &sensor_on_board_time;
    auto kit = std::make_unique<sim::WatchedBoard>(linux_board::make(linux_board::Settings(), kernel),
                                                   sim::WatchedBoard::Settings());
    // Taken before the move, after which kit no longer holds the board. The fixture keeps this
    // plain pointer without owning it.
    board = kit.get();
    run.use_board(std::move(kit), board);
    web::WebView::Options options;
    options.real_clock = false;
    options.read_only = true;
    std::string error;
    std::unique_ptr<web::WebView> view = web::WebView::start(options, board->panel(), &error);
    // A fatal failure here leaves SetUp and skips the test body, but TearDown still runs; board is
    // already set by then.
    ASSERT_TRUE(view) << error;
    // Read while view still holds the object, since it is handed to the board on the next line.
    port = view->port();
    board->watch(std::move(view));
  }
  void TearDown() override {
    board->finish();
  }
  // Opens a new client for each call, and the read timeout turns a silent server into a failed
  // result rather than a hang. The result may hold no response, so callers check it before using
  // it. Methods other than "POST" are sent as GET, without the body.
  httplib::Result request(const char *method, const char *path, const std::string &body = "") {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(5);
    if (std::string(method) == "POST") return c.Post(path, body, "application/json");
    return c.Get(path);
  }

  // The declaration order matters: the wrapper below is built from this sensor, and the kernel is
  // given the wrapper's address. Members are destroyed in reverse, so the users go before what
  // they use.
  sim::Sht2xEmulator sensor{sim::ReadingSchedule({{sim::Reading::Kind::air, 45.5, 21.25}})};
  fake::OnBoardTime sensor_on_board_time{sensor};
  fake::Kernel kernel;
  vexo::Run run;  // after the kernel its board uses
  sim::WatchedBoard *board = nullptr;
  int port = 0;
};

TEST_F(WebKit, ShowsWhatTheSketchDroveAndReadAndRefusesEveryPost) {
  pinMode(4, OUTPUT);
  digitalWrite(4, HIGH);
  pinMode(17, OUTPUT);
  // Sets the level from outside, as a wire would, so that digitalRead and the page have a high
  // input to show.
  kernel.line("/dev/gpiochip0", 27).level = true;
  pinMode(27, INPUT);
  EXPECT_EQ(digitalRead(27), HIGH);
  delay(1);  // publishes

  auto r = request("GET", "/state");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  json state = json::parse(r->body);
  EXPECT_EQ(state["read_only"], true);
  EXPECT_EQ(state["pins"][4]["mode"], "output");
  EXPECT_EQ(state["pins"][4]["level"], 1);
  EXPECT_EQ(state["pins"][17]["mode"], "output");
  // Pin 17 was made an output but never written, and shows as low.
  EXPECT_EQ(state["pins"][17]["level"], 0);
  EXPECT_EQ(state["pins"][27]["mode"], "input");
  EXPECT_EQ(state["pins"][27]["level"], 1);
  EXPECT_EQ(state["pins"][5]["mode"], nullptr);

  struct Case {
    const char *path, *body;
  } posts[] = {{"/pin", R"({"gpio": 27, "level": 0})"}, {"/sensor", R"({"rh": 50})"}, {"/pause", "{}"}, {"/resume", "{}"}};
  for (const Case &c : posts) {
    auto p = request("POST", c.path, c.body);
    ASSERT_TRUE(p) << c.path;
    EXPECT_EQ(p->status, 405) << c.path;
  }
  // The first POST asked for level 0 on this line, which was set high above, so a high level now
  // means the request had no effect.
  EXPECT_TRUE(kernel.line("/dev/gpiochip0", 27).level);  // nothing driven
}

// What the watched board tells: the readings the driver took, the frames
// it sent.
struct Heard final : sim::Observer {
  // Records the raw signal of each conversion. A silent sensor is recorded as -1, so it too adds
  // an entry and cannot pass for no conversion at all.
  void sensor_converting(uint64_t, const sim::Conversion &c) override { signals.push_back(c.signal); }
  void sensor_silent(uint64_t, sim::Conversion::Quantity) override { signals.push_back(-1); }
  void panel_changed(uint64_t, const sim::PanelModel &panel) override { lit = panel.lit(0, 0); }
  std::vector<int> signals;
  // Stays -1 until a panel change is reported, then holds the state of the top-left pixel, 0 or 1.
  int lit = -1;
};

TEST_F(WebKit, ReadingsAndFramesAreDecodedFromTheBus) {
  auto heard_owned = std::make_unique<Heard>();
  // Taken before ownership passes to kit, so the test can still look at what the observer
  // recorded.
  Heard &heard = *heard_owned;
  // A second board over the same fake kernel, separate from the one the fixture gave to run, so
  // that Heard can watch it in place of the web view.
  sim::WatchedBoard kit(linux_board::make(linux_board::Settings(), kernel), sim::WatchedBoard::Settings());
  kit.watch(std::move(heard_owned));
  bus::I2cBus *bus = kit.i2c();
  ASSERT_TRUE(bus);
  uint16_t ticks = 0;
  ASSERT_EQ(sht2x::measure(*bus, 0x40, sht2x::Measurement::humidity, &ticks), sht2x::Failure::none);
  EXPECT_NEAR(sht2x::humidity_of(ticks), 45.5, 0.02);
  ASSERT_EQ(heard.signals.size(), 1u);
  // The two lowest bits of an SHT2x reading are status, not measurement, so they are masked off on
  // both sides.
  EXPECT_EQ(heard.signals[0] & ~3, ticks & ~3);
  // No panel on the bus: nothing was written, nothing is shown.
  const uint8_t all_on[] = {0x00, 0x8D, 0x14, 0xA5, 0xAF};  // charge pump, entire display on, display on
  EXPECT_EQ(bus->write(0x3C, all_on, sizeof all_on), bus::I2cResult::nack);
  EXPECT_EQ(heard.lit, -1);
  // A panel there: its frame as the emulator decodes it.
  sim::Ssd1306Emulator panel;
  kernel.adapters["/dev/i2c-1"].devices[0x3C] = &panel;
  EXPECT_EQ(bus->write(0x3C, all_on, sizeof all_on), bus::I2cResult::ok);
  // The "entire display on" command lights every pixel whatever the display memory holds, so (0,
  // 0) is lit although no image data was sent.
  EXPECT_EQ(heard.lit, 1);
  // TearDown finishes just the fixture's board, so this one is finished here.
  kit.finish();
}

}  // namespace
