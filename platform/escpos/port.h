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
//   sim:DIR             the simulator (simulator.h)
//   file:PATH, /PATH    plain file, each job appended
//   anything else       a CUPS queue; each job goes to `lp -d NAME -o raw` on its stdin
//
// Every wait of a port (connecting, a printer that takes no more bytes, a status reply, lp) runs
// in slices of about 25 ms on the calling thread, letting pending events other than user input
// run between slices when a QCoreApplication exists. An event that starts another job on the
// same port meanwhile gets PrinterError (the port is busy); one that closes the printer
// (destroying the port) ends the waiting job with PrinterError.

#include "platform/escpos/types.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace corvane::escpos {

enum class PortType { Empty, Device, Tcp, Simulator, File, Cups, Invalid };

struct PortAddress {
    PortType type = PortType::Empty;
    QString path; // device, file, simulator folder or queue name
    QString host;
    quint16 tcpPort = 9100;
    int speed = 0;       // serial speed in bit/s; 0 keeps the terminal's current one
    bool rtscts = false; // serial RTS/CTS flow control (only with a speed)
    QString original;    // as given, for messages
};

PortAddress parsePort(const QString &port);

class Port {
public:
    virtual ~Port() = default;
    // Throws PrinterError when the port cannot be used.
    virtual void open() = 0;
    virtual void close() {}
    // One whole job; throws PrinterError.
    virtual void send(const QByteArray &job) = 0;
    // Whether replies can be read back from the printer.
    virtual bool canQuery() const { return false; }
    // Sends each request and reads its one-byte reply, waiting up to waitMs for each; stops
    // at the first reply that does not come.
    virtual QList<QByteArray> query(const QList<QByteArray> &, int) { return {}; }
    // The simulator's own answer to a status request.
    virtual std::optional<PrinterStatus> simulatedStatus() const { return std::nullopt; }
    // The printer's family and width changed (the simulator reads the bytes with them).
    virtual void configure(Family, int) {}
};

// family and columns tell the simulator how to read the bytes.
std::unique_ptr<Port> makePort(const PortAddress &e, Family family, int columns);

} // namespace corvane::escpos
