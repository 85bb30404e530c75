/*
 * Maps baud rates from 1200 to 115200 to termios speeds, and fills a termios structure in raw mode
 * with a model's data bits, parity and stop bits. VMIN and VTIME of 0 make reads return at once.
 */
#include "platform/scale/serial.h"

namespace corvane::scale {

std::optional<speed_t> velocidadeSerial(int baud)
{
    switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return std::nullopt;
    }
}

void configurarSerial(termios &t, const ModeloInfo &info, speed_t velocidade)
{
    cfmakeraw(&t);
    t.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    // Seven data bits give CS7, any other count CS8.
    t.c_cflag |= CLOCAL | CREAD | (info.bitsDados == 7 ? CS7 : CS8);
    if (info.paridade == 'E' || info.paridade == 'O')
        t.c_cflag |= PARENB | (info.paridade == 'O' ? PARODD : 0);
    if (info.bitsParada == 2)
        t.c_cflag |= CSTOPB;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, velocidade);
    cfsetospeed(&t, velocidade);
}

} // namespace corvane::scale
