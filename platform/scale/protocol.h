#pragma once
// Serial retail scales: the model list, each model's request and framing, and the decoding of
// their replies into a weight.

#include "common/util/currency.h"
#include "platform/serial/serial.h"

#include <QByteArray>
#include <QByteArrayView>
#include <iosfwd>
#include <optional>

namespace corvane::scale {

// Model numbers as stored in bal.balbalanca:
//   0  none
//   1  Filizola            ENQ -> STX ddddd ETX (or CR), 3 implied decimals; 8N1
//   2  Toledo Prix         ENQ -> STX ddddd ETX (Prt1/Prt3/Prt5), 3 implied decimals; 8N1
//   3  Toledo 8217         'W' -> STX dd.ddd [N] CR, or STX '?' status CR; 7E1
//   4  Urano POP-S / US    ENQ (UDC series: EOT) -> text "PESO L:  1,234kg ..."; 8N2
//   5  generic continuous  no request; streams "ST,GS,+  1.234kg" CR LF; 8N1
// Toledo and Filizola fill the weight field with I (in motion), N (negative) or S (overload).
enum class Model { None = 0, Filizola = 1, Toledo = 2, Toledo8217 = 3, Urano = 4, Generic = 5 };

enum class Reading { Ok, Unstable, Negative, Overload, NoReply, Error };

// One reading. kg is the weight only when reading is Ok, else 0.
struct Weight {
    Reading reading = Reading::NoReply;
    Currency kg;
    bool operator==(const Weight &) const = default;
};
// "Ok 1.2500", "Unstable", ... for logs and test output.
std::ostream &operator<<(std::ostream &out, const Weight &weight);

struct ModelInfo {
    Model model;
    const char *name;
    QByteArray request;       // sent once per reading; empty for scales that stream
    QByteArray alternative;   // sent halfway through the wait when nothing came back yet
    int dataBits;             // 7 or 8
    char parity;              // 'N', 'E' or 'O'
    int stopBits;             // 1 or 2
    int defaultSpeed;         // when bal.balvelocidade is empty or 0

    serial::Frame frame() const { return {dataBits, parity, stopBits, false}; }
};

// Unknown numbers are None.
Model modelFromNumber(int number);
const ModelInfo &modelInfo(Model model);

// The reading carried by the last complete frame in what the scale sent; nullopt while no frame
// is complete. Bytes before a frame's start and incomplete frames are skipped.
std::optional<Weight> decode(Model model, QByteArrayView received);

} // namespace corvane::scale
