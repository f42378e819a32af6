// climate: reads relative humidity and temperature from the kit's SHT2x
// sensor and prints both on one line, about once a second, for ever.
#include <stdio.h>

#include <vexo_devices.h>
#include <vexoduino.h>

Vexo_SHT2x sht;

void setup() {
  sayHello();
  Wire.begin();
}

void loop() {
  printf("Humidity(%%RH): %.2f", sht.GetHumidity());
  printf("     Temperature(C): %.2f\n", sht.GetTemperature());
  delay(1000);
}
