#include "platform/serial/serial.h"

namespace corvane::serial {

std::optional<speed_t> velocidade(int baud)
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

void configurar(termios &t, const Quadro &quadro, std::optional<speed_t> velocidade)
{
    cfmakeraw(&t);
    t.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (!velocidade)
        return;
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    t.c_cflag |= quadro.bitsDados == 7 ? CS7 : CS8;
    if (quadro.paridade == 'E' || quadro.paridade == 'O')
        t.c_cflag |= PARENB | (quadro.paridade == 'O' ? PARODD : 0);
    if (quadro.bitsParada == 2)
        t.c_cflag |= CSTOPB;
    if (quadro.rtscts)
        t.c_cflag |= CRTSCTS;
    cfsetispeed(&t, *velocidade);
    cfsetospeed(&t, *velocidade);
}

} // namespace corvane::serial
