// libVexoDuino: the OLED display, the I2C bus and the SHT2x sensor.
#ifndef VEXO_DEVICES_H
#define VEXO_DEVICES_H

#include <stddef.h>
#include <stdint.h>

// A 128 x 64 monochrome OLED on the I2C bus. Drawing changes only the frame
// held here; display() shows it on the panel.
class Vexo_Oled {
public:
  Vexo_Oled();
  ~Vexo_Oled();  // lets go of what begin() set up
  // One display, one object: a copy would share the panel's driver. A move
  // takes it along, and leaves an object that begin() can set up afresh.
  Vexo_Oled(const Vexo_Oled &) = delete;
  Vexo_Oled &operator=(const Vexo_Oled &) = delete;
  Vexo_Oled(Vexo_Oled &&other) noexcept;
  Vexo_Oled &operator=(Vexo_Oled &&other) noexcept;

  void begin();
  void setEncoding(unsigned char code);  // 0: GBK (the default), 1: UTF-8
  void clearDisplay();
  void setPos(unsigned char x, unsigned char y);
  void drawText(char *text);
  void drawText(const char *text) { drawText(const_cast<char *>(text)); }  // never written
  void drawPoint(unsigned char x, unsigned char y, unsigned char colour);  // 0 off, 1 on, 2 invert
  void display();

  static constexpr int width = 128;
  static constexpr int height = 64;
  static constexpr int pages = height / 8;

private:
  struct Connection;             // the library's own: the driver of the panel
  uint8_t frame_[pages][width];  // SSD1306 layout: bit b of [p][x] is row 8p + b
  int x_, y_;                    // text position, may run past the frame
  unsigned char encoding_;
  Connection *connection_;       // made by begin()
};

// The I2C bus, with the transmission calls of microcontroller libraries.
class TwoWire {
public:
  void begin();
  void end();

  void beginTransmission(uint8_t address);
  size_t write(uint8_t byte);
  size_t write(const uint8_t *data, size_t length);
  // 0 success, 1 too long, 2 address not acknowledged, 4 other error.
  uint8_t endTransmission(bool sendStop = true);
  uint8_t requestFrom(uint8_t address, uint8_t quantity, bool sendStop = true);
  int available();
  int read();

  static constexpr size_t buffer_size = 32;

private:
  friend class Vexo_SHT2x;  // reads through the bus that begin() opened

  // Each starts out set, so that a TwoWire of the sketch's own is as the
  // library's Wire (which lies in zero-filled storage), wherever it lies.
  uint8_t tx_address_ = 0;
  uint8_t tx_[buffer_size] = {};
  size_t tx_length_ = 0;
  bool tx_overflow_ = false;
  bool write_pending_ = false;  // endTransmission(false) keeps its write for the next requestFrom
  bool began_ = false;          // begin() called, and no end() since
  uint8_t rx_[buffer_size] = {};
  size_t rx_length_ = 0, rx_next_ = 0;
};

extern TwoWire Wire;

// An SHT2x humidity and temperature sensor on Wire. Holds no data.
class Vexo_SHT2x {
public:
  float GetHumidity();     // percent relative humidity, NaN when the reading fails
  float GetTemperature();  // degrees Celsius, NaN when the reading fails
};

#endif
