#pragma once
// The termios set-up of a serial port, shared by the receipt printer and the scale.

#include <optional>
#include <termios.h>

namespace corvane::serial {

// A serial frame: data bits, parity ('N', 'E' or 'O'), stop bits and hardware flow control.
struct Frame {
    int dataBits = 8;
    char parity = 'N';
    int stopBits = 1;
    bool rtscts = false;
};

// The termios speed of a baud rate (1200 to 230400); nullopt for any other value.
std::optional<speed_t> baudRate(int baud);

// Raw mode, no software flow control, reads that never wait (the caller polls or the port is
// non-blocking). With a speed, the frame and that speed; without one the port keeps its speed,
// stop bits and flow control.
void configure(termios &t, const Frame &frame, std::optional<speed_t> speed);

} // namespace corvane::serial
