#pragma once
// termios settings of a scale's serial port.

#include "platform/scale/protocol.h"

#include <optional>
#include <termios.h>

namespace corvane::scale {

// The termios speed of a baud rate (1200 to 115200); nullopt for any other value.
std::optional<speed_t> velocidadeSerial(int baud);

// Raw mode, no flow control, reads that never wait (the caller polls), the model's data bits,
// parity and stop bits, at the given speed.
void configurarSerial(termios &t, const ModeloInfo &info, speed_t velocidade);

} // namespace corvane::scale
