// libVexoDuino: the runner, timing, pins and data objects a sketch sees.
//
// A sketch defines setup() and loop(); the library owns main(), calls
// setup() once and then loop() again and again.
#ifndef VEXODUINO_H
#define VEXODUINO_H

#include <stddef.h>
#include <stdint.h>

// The sketch's two entry points, called by the library's main().
void setup();
void loop();

// One line on stderr naming the library, its version, the board and the clock.
void sayHello();

// Blocks for ms milliseconds (us microseconds) of board time.
void delay(unsigned int ms);
void delayMicroseconds(unsigned int us);

// Board time since the runner started.
unsigned long millis();
unsigned long micros();

// Library pin numbers are Broadcom GPIO numbers (0 to 27).
constexpr int INPUT = 0;
constexpr int OUTPUT = 1;
constexpr int LOW = 0;
constexpr int HIGH = 1;
// Inputs with the pin's own pull resistor on, so that an open switch reads
// HIGH (pull-up) or LOW (pull-down).
constexpr int INPUT_PULLUP = 2;
constexpr int INPUT_PULLDOWN = 3;

void pinMode(int pin, int mode);
void digitalWrite(int pin, int value);
int digitalRead(int pin);

// A PWM of value 255ths high, 0 (always low) to 255 (always high), at
// 490.196 Hz (a period of 2040 us, 8 us a step); the pin is made an output
// if it is not one. digitalWrite on the pin stops it.
void analogWrite(int pin, int value);

// Interrupts: handler runs once for each edge of the input pin, on the
// sketch's own thread, inside the next library call or during a wait
// (delay wakes for it), never in the middle of the sketch's own code and
// never inside another handler. Every GPIO can interrupt: its number is
// its interrupt number.
constexpr int CHANGE = 1;
constexpr int FALLING = 2;
constexpr int RISING = 3;
constexpr int NOT_AN_INTERRUPT = -1;
constexpr int digitalPinToInterrupt(int pin) { return pin >= 0 && pin <= 27 ? pin : NOT_AN_INTERRUPT; }
void attachInterrupt(int interrupt, void (*handler)(), int mode);
void detachInterrupt(int interrupt);

// Pseudo-random numbers, the same sequence every run unless randomSeed
// chooses another: random(max) is in 0 to max - 1, random(min, max) in min
// to max - 1.
long random(long max);
long random(long min, long max);
void randomSeed(unsigned long seed);  // 0 changes nothing

// x moved from the range in_min..in_max to out_min..out_max, in whole
// numbers (rounded toward zero).
long map(long x, long in_min, long in_max, long out_min, long out_max);

// The small helpers of microcontroller sketches, as templates rather than
// macros, so that std::min and std::max stay as they are.
template <class T, class L, class H>
constexpr T constrain(T x, L low, H high) {
  return x < low ? (T)low : high < x ? (T)high : x;
}
template <class A, class B>
constexpr auto min(A a, B b) -> decltype(a < b ? a : b) {
  return b < a ? b : a;
}
template <class A, class B>
constexpr auto max(A a, B b) -> decltype(a < b ? b : a) {
  return a < b ? b : a;
}

typedef uint8_t byte;
typedef bool boolean;

// Bit n of a value, 0 to its width - 1; a bit outside the value reads 0
// and writes nothing.
constexpr unsigned long bit(int n) { return n >= 0 && n < (int)(8 * sizeof(unsigned long)) ? 1UL << n : 0; }
template <class T>
constexpr int bitRead(T value, int n) {
  return n >= 0 && n < (int)(8 * sizeof(T)) ? (int)((unsigned long long)value >> n & 1) : 0;
}
template <class T>
void bitWrite(T &value, int n, int bit_value) {
  if (n < 0 || n >= (int)(8 * sizeof(T))) return;
  if (bit_value) value = (T)((unsigned long long)value | 1ULL << n);
  else value = (T)((unsigned long long)value & ~(1ULL << n));
}

// Serial: the sketch's console, standard output (line-buffered by the
// runner) and standard input. begin's baud rate is accepted and means
// nothing. Numbers print as microcontroller libraries print them: in base
// DEC, HEX (upper-case digits), OCT or BIN, a negative one in another base
// as its two's complement at its own width; floating point with 2 digits
// after the point unless told.
constexpr int DEC = 10;
constexpr int HEX = 16;
constexpr int OCT = 8;
constexpr int BIN = 2;

class HardwareSerial {
public:
  void begin(unsigned long baud);
  void end();
  explicit operator bool() const { return true; }  // while (!Serial) {} never waits

  // Standard input, without waiting: the bytes that can be read now, the
  // next one (-1 for none), and it again without taking it.
  int available();
  int read();
  int peek();
  void flush();  // what was written is out

  // Each gives the number of bytes written.
  size_t write(uint8_t byte);
  size_t write(const char *text);
  size_t write(const uint8_t *data, size_t length);
  size_t print(const char *text);
  size_t print(char c);
  size_t print(unsigned char n, int base = DEC);
  size_t print(int n, int base = DEC);
  size_t print(unsigned int n, int base = DEC);
  size_t print(long n, int base = DEC);
  size_t print(unsigned long n, int base = DEC);
  size_t print(long long n, int base = DEC);
  size_t print(unsigned long long n, int base = DEC);
  size_t print(double n, int digits = 2);
  // The same with a line feed after.
  size_t println();
  size_t println(const char *text);
  size_t println(char c);
  size_t println(unsigned char n, int base = DEC);
  size_t println(int n, int base = DEC);
  size_t println(unsigned int n, int base = DEC);
  size_t println(long n, int base = DEC);
  size_t println(unsigned long n, int base = DEC);
  size_t println(long long n, int base = DEC);
  size_t println(unsigned long long n, int base = DEC);
  size_t println(double n, int digits = 2);
  size_t printf(const char *format, ...) __attribute__((format(printf, 2, 3)));
};

extern HardwareSerial Serial;

// Entry h is the GPIO number of 40-pin header pin h; -1 where the header
// pin is power, ground or does not exist (entry 0).
extern int bPinTowPin[41];

// The argument count and vector that main() received.
extern int lu_argc;
extern char **lu_argv;

#endif
