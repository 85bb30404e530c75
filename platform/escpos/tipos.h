#pragma once
// Printer models (numbered as the till's pdvimpressoramodelo), status and the small value types
// shared by the printer layer.

#include <stdexcept>
#include <string>

#include <QString>

namespace corvane::escpos {

enum class Modelo {
    Texto = 0,
    EscPosEpson = 1,
    EscBematech = 2,
    EscDaruma = 3,
    EscVox = 4,
    EscDiebold = 5,
    EscEpsonP2 = 6,
    CustomPos = 7,
    EscPosStar = 8,
    EscZJiang = 9,
    EscGPrinter = 10,
    EscDatecs = 11,
    Externo = 12
};

// 0..12 as above; any other number is an Epson ESC/POS printer.
Modelo modeloDoNumero(int n);

// conhecido = false when the model or the port cannot answer (the other fields are then false).
struct StatusImpressora {
    bool conhecido = false;
    bool gavetaAberta = false;
    bool semPapel = false;
    bool poucoPapel = false;
    bool offline = false;
};

// Command families: every model speaks one of them.
enum class Familia { Texto, Epson, Bematech, Daruma, Star };
Familia familiaDoModelo(Modelo m);

enum class Alinhamento { Esquerda = 0, Centro = 1, Direita = 2 };

struct Estilo {
    bool negrito = false;
    bool expandido = false;   // double width
    bool alturaDupla = false; // double height
    bool condensado = false;  // small font
    bool operator==(const Estilo &) const = default;
};

// QR settings: tipo 1 or 2 (model), larguraModulo in dots, nivelErro 0 L, 1 M, 2 Q, 3 H.
struct ConfigQr {
    int tipo = 2;
    int larguraModulo = 4;
    int nivelErro = 0;
};

// Every failure of the printer layer; what() is the Portuguese message shown to the cashier.
class ErroImpressora : public std::runtime_error {
public:
    explicit ErroImpressora(const QString &mensagem) : std::runtime_error(mensagem.toStdString()) {}
};

} // namespace corvane::escpos
