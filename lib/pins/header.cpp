// The 40-pin header of the Raspberry Pi: which GPIO each pin carries.
#include "vexoduino.h"

int bPinTowPin[41] = {
    -1,                //  0: no such pin
    -1, -1,            //  1: 3V3       2: 5V
    2,  -1,            //  3: GPIO 2    4: 5V
    3,  -1,            //  5: GPIO 3    6: GND
    4,  14,            //  7: GPIO 4    8: GPIO 14
    -1, 15,            //  9: GND      10: GPIO 15
    17, 18,            // 11: GPIO 17  12: GPIO 18
    27, -1,            // 13: GPIO 27  14: GND
    22, 23,            // 15: GPIO 22  16: GPIO 23
    -1, 24,            // 17: 3V3      18: GPIO 24
    10, -1,            // 19: GPIO 10  20: GND
    9,  25,            // 21: GPIO 9   22: GPIO 25
    11, 8,             // 23: GPIO 11  24: GPIO 8
    -1, 7,             // 25: GND      26: GPIO 7
    0,  1,             // 27: GPIO 0   28: GPIO 1
    5,  -1,            // 29: GPIO 5   30: GND
    6,  12,            // 31: GPIO 6   32: GPIO 12
    13, -1,            // 33: GPIO 13  34: GND
    19, 16,            // 35: GPIO 19  36: GPIO 16
    26, 20,            // 37: GPIO 26  38: GPIO 20
    -1, 21,            // 39: GND      40: GPIO 21
};
