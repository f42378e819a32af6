// libVexoDuino: the runner, timing, pins and data objects a sketch sees.
//
// A sketch defines setup() and loop(); the library owns main(), calls
// setup() once and then loop() again and again.
#ifndef VEXODUINO_H
#define VEXODUINO_H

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

void pinMode(int pin, int mode);
void digitalWrite(int pin, int value);
int digitalRead(int pin);

// Entry h is the GPIO number of 40-pin header pin h; -1 where the header
// pin is power, ground or does not exist (entry 0).
extern int bPinTowPin[41];

// The argument count and vector that main() received.
extern int lu_argc;
extern char **lu_argv;

#endif
