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
enum class Modelo { Nenhum = 0, Filizola = 1, Toledo = 2, Toledo8217 = 3, Urano = 4, Generica = 5 };

enum class Leitura { Ok, Instavel, Negativo, Sobrecarga, SemResposta, Erro };

// One reading. kg is the weight only when leitura is Ok, else 0.
struct Peso {
    Leitura leitura = Leitura::SemResposta;
    Currency kg;
    bool operator==(const Peso &) const = default;
};
// "Ok 1.2500", "Instavel", ... for logs and test output.
std::ostream &operator<<(std::ostream &saida, const Peso &peso);

struct ModeloInfo {
    Modelo modelo;
    const char *nome;
    QByteArray requisicao;    // sent once per reading; empty for scales that stream
    QByteArray alternativa;   // sent halfway through the wait when nothing came back yet
    int bitsDados;            // 7 or 8
    char paridade;            // 'N', 'E' or 'O'
    int bitsParada;           // 1 or 2
    int velocidadePadrao;     // when bal.balvelocidade is empty or 0

    serial::Frame frame() const { return {bitsDados, paridade, bitsParada, false}; }
};

// Unknown numbers are Nenhum.
Modelo modeloDoNumero(int numero);
const ModeloInfo &infoModelo(Modelo modelo);

// The reading carried by the last complete frame in what the scale sent; nullopt while no frame
// is complete. Bytes before a frame's start and incomplete frames are skipped.
std::optional<Peso> decodificar(Modelo modelo, QByteArrayView recebido);

} // namespace corvane::scale
