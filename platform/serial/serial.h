#pragma once
// The termios set-up of a serial port, shared by the receipt printer and the scale.

#include <optional>
#include <termios.h>

namespace corvane::serial {

// A serial frame: data bits, parity ('N', 'E' or 'O'), stop bits and hardware flow control.
struct Quadro {
    int bitsDados = 8;
    char paridade = 'N';
    int bitsParada = 1;
    bool rtscts = false;
};

// The termios speed of a baud rate (1200 to 230400); nullopt for any other value.
std::optional<speed_t> velocidade(int baud);

// Raw mode, no software flow control, reads that never wait (the caller polls or the port is
// non-blocking). With a speed, the frame and that speed; without one the port keeps its speed,
// stop bits and flow control.
void configurar(termios &t, const Quadro &quadro, std::optional<speed_t> velocidade);

} // namespace corvane::serial
