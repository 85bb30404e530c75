#pragma once
// Where the printer's bytes go. Port strings (an optional leading "RAW:" is dropped first, as the
// till stores a printer name and the program prefixes "RAW:"):
//   ""                  no port
//   /dev/...            device file (USB printer class /dev/usb/lpN, serial /dev/ttyUSBn, ...):
//                       opened read-write when allowed, so that the status can be read back;
//                       a terminal is put in raw mode at its current speed
//   tcp:HOST[:PORT]     raw TCP (AppSocket), port 9100 by default; HOST may be [IPv6]
//   sim:DIR             the simulator (simulador.h)
//   file:PATH, /PATH    plain file, each job appended
//   anything else       a CUPS queue; each job goes to `lp -d NAME -o raw` on its stdin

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
