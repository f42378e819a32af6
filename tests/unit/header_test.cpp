// bPinTowPin against the Raspberry Pi's 40-pin header as the official
// pinout gives it, entry by entry; and the README's table of it, which users
// wire their own sketches by.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "vexoduino.h"

namespace {

// The Raspberry Pi 40-pin header (every model with it, Pi 1 B+ to Pi 5),
// pin 1 to 40, as the official pinout names each pin.
const char *const pinout[41] = {
    nullptr,
    "3V3",    "5V",      //  1  2
    "GPIO2",  "5V",      //  3  4
    "GPIO3",  "GND",     //  5  6
    "GPIO4",  "GPIO14",  //  7  8
    "GND",    "GPIO15",  //  9 10
    "GPIO17", "GPIO18",  // 11 12
    "GPIO27", "GND",     // 13 14
    "GPIO22", "GPIO23",  // 15 16
    "3V3",    "GPIO24",  // 17 18
    "GPIO10", "GND",     // 19 20
    "GPIO9",  "GPIO25",  // 21 22
    "GPIO11", "GPIO8",   // 23 24
    "GND",    "GPIO7",   // 25 26
    "GPIO0",  "GPIO1",   // 27 28 (ID EEPROM)
    "GPIO5",  "GND",     // 29 30
    "GPIO6",  "GPIO12",  // 31 32
    "GPIO13", "GND",     // 33 34
    "GPIO19", "GPIO16",  // 35 36
    "GPIO26", "GPIO20",  // 37 38
    "GND",    "GPIO21",  // 39 40
};

// The GPIO a pin of the pinout carries, or -1 for power and ground.
int gpio_of(const char *name) { return strncmp(name, "GPIO", 4) == 0 ? atoi(name + 4) : -1; }

}  // namespace

TEST(HeaderTable, EveryEntryIsThePinoutsGpio) {
  EXPECT_EQ(bPinTowPin[0], -1) << "there is no pin 0";
  for (int pin = 1; pin <= 40; ++pin) EXPECT_EQ(bPinTowPin[pin], gpio_of(pinout[pin])) << "header pin " << pin;
}

TEST(HeaderTable, TheReadmeShowsEveryGpioPinAsThePinoutHasIt) {
  std::ifstream in(VEXO_SOURCE_DIR "/README.md");
  ASSERT_TRUE(in);
  std::stringstream text;
  text << in.rdbuf();
  std::string readme = text.str();
  size_t start = readme.find("| Header | GPIO | Header | GPIO |");
  ASSERT_NE(start, std::string::npos);
  size_t end = readme.find("\n\n", start);
  std::string table = readme.substr(start, end - start);

  std::map<int, int> shown;
  std::regex pair(R"(\| (\d+) \| (\d+) )");
  for (std::sregex_iterator i(table.begin(), table.end(), pair), stop; i != stop; ++i)
    EXPECT_TRUE(shown.emplace(std::stoi((*i)[1]), std::stoi((*i)[2])).second) << "pin " << (*i)[1] << " twice";
  std::map<int, int> expected;
  for (int pin = 1; pin <= 40; ++pin)
    if (gpio_of(pinout[pin]) >= 0) expected[pin] = gpio_of(pinout[pin]);
  EXPECT_EQ(shown, expected);
}
