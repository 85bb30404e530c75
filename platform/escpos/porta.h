#pragma once
// Where the printer's bytes go. Port strings (an optional leading "RAW:" is dropped first, as the
// till stores a printer name and the program prefixes "RAW:"):
//   ""                  no port
//   /dev/...            device file (USB printer class /dev/usb/lpN, serial /dev/ttyUSBn, ...):
//                       opened read-write when allowed, so that the status can be read back;
//                       a terminal is put in raw mode at its current speed
//   /dev/tty...:SPEED[:rtscts]
//                       a serial device set to SPEED (1200 ... 230400), with RTS/CTS hardware
//                       flow control when ":rtscts" follows and none otherwise (e.g.
//                       /dev/ttyS0:115200, /dev/ttyUSB0:9600:rtscts); any other suffix makes the
//                       port invalid. Only /dev/tty* paths take it: other device paths keep any
//                       ':' they hold
//   tcp:HOST[:PORT]     raw TCP (AppSocket), port 9100 by default; HOST may be [IPv6]
//   sim:DIR             the simulator (simulador.h)
//   file:PATH, /PATH    plain file, each job appended
//   anything else       a CUPS queue; each job goes to `lp -d NAME -o raw` on its stdin
//
// Every wait of a port (connecting, a printer that takes no more bytes, a status reply, lp) runs
// in slices of about 25 ms on the calling thread, letting pending events other than user input
// run between slices when a QCoreApplication exists. An event that starts another job on the
// same port meanwhile gets ErroImpressora (the port is busy); one that closes the printer
// (destroying the port) ends the waiting job with ErroImpressora.

#include "platform/escpos/tipos.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace corvane::escpos {

enum class TipoPorta { Vazia, Dispositivo, Tcp, Simulador, Arquivo, Cups, Invalida };

struct EnderecoPorta {
    TipoPorta tipo = TipoPorta::Vazia;
    QString caminho; // device, file, simulator folder or queue name
    QString host;
    quint16 portaTcp = 9100;
    int velocidade = 0;  // serial speed in bit/s; 0 keeps the terminal's current one
    bool rtscts = false; // serial RTS/CTS flow control (only with a speed)
    QString original; // as given, for messages
};

EnderecoPorta interpretarPorta(const QString &porta);

class Porta {
public:
    virtual ~Porta() = default;
    // Throws ErroImpressora when the port cannot be used.
    virtual void abrir() = 0;
    virtual void fechar() {}
    // One whole job; throws ErroImpressora.
    virtual void enviar(const QByteArray &trabalho) = 0;
    // Whether replies can be read back from the printer.
    virtual bool podeConsultar() const { return false; }
    // Sends each request and reads its one-byte reply, waiting up to esperaMs for each; stops
    // at the first reply that does not come.
    virtual QList<QByteArray> consultar(const QList<QByteArray> &, int) { return {}; }
    // The simulator's own answer to a status request.
    virtual std::optional<StatusImpressora> statusSimulado() const { return std::nullopt; }
    // The printer's family and width changed (the simulator reads the bytes with them).
    virtual void configurar(Familia, int) {}
};

// familia and colunas tell the simulator how to read the bytes.
std::unique_ptr<Porta> criarPorta(const EnderecoPorta &e, Familia familia, int colunas);

} // namespace corvane::escpos
