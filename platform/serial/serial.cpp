/*
 * Maps baud rates to termios speeds and puts a termios structure in raw mode with non-waiting
 * reads. Only when a speed is given does it also apply the frame's data bits, parity, stop bits
 * and RTS/CTS.
 */
#include "platform/serial/serial.h"

namespace corvane::serial {

std::optional<speed_t> baudRate(int baud)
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
    case 230400: return B230400;
    default: return std::nullopt;
    }
}

void configure(termios &t, const Frame &frame, std::optional<speed_t> speed)
{
    cfmakeraw(&t);
    t.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    // Without a speed, cfmakeraw's 8 data bits and no parity stand, and the frame's fields go
    // unused.
    if (!speed)
        return;
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    t.c_cflag |= frame.dataBits == 7 ? CS7 : CS8;
    if (frame.parity == 'E' || frame.parity == 'O')
        t.c_cflag |= PARENB | (frame.parity == 'O' ? PARODD : 0);
    if (frame.stopBits == 2)
        t.c_cflag |= CSTOPB;
    if (frame.rtscts)
        t.c_cflag |= CRTSCTS;
    cfsetispeed(&t, *speed);
    cfsetospeed(&t, *speed);
}

} // namespace corvane::serial
