#pragma once
// Free helpers used by every screen: the rounding rule for money and quantities, text
// padding, CPF/CNPJ check digits.

#include "common/util/currency.h"

#include <QAnyStringView>
#include <QString>
#include <optional>

namespace corvane {

// Rounds (any tipo but "T": half to even) or truncates toward zero ("T") a 4-decimal
// fixed-point value to casasDecimais places, with exact integer arithmetic. Four or more
// places leave the value unchanged; negative places round to tens, hundreds, ...
double Arredondar(Currency valor, int casasDecimais, QAnyStringView tipo);
// The double is first brought to 4 decimals, ties to even (2.34999 -> 2.3500).
double Arredondar(double valor, int casasDecimais, QAnyStringView tipo);
// Same rule, keeping the result as a fixed-point value (exact, no double round trip).
Currency ArredondarMoeda(Currency valor, int casasDecimais, QAnyStringView tipo);

// To the cent, halves away from zero: how an amount is shown ("###0.00") and charged.
Currency centavos(Currency valor);
// What a line of qt at preco adds to its receipt: the exact product to the cent, halves away
// from zero, as round(itemqt * itemvlven, 2) gives it in the database.
Currency valorLinha(Currency qt, Currency preco);
// The 4-decimal unit price nearest alvo / qt whose line amount is exactly alvo; nullopt when
// the quantity's steps skip that cent (more than 100 units) or qt is not above 0.
std::optional<Currency> precoParaValor(Currency qt, Currency alvo);

// Pad to tamanho characters with caractere, on the left or on the right; a longer value is
// returned unchanged, never cut.
QString LPad(const QString &value, int tamanho, QChar caractere);
QString RPad(const QString &value, int tamanho, QChar caractere);

// nrCgc when its CPF (11 characters) or CNPJ (14 characters) check digits are right, else
// empty text. Digits only, no punctuation. formata is accepted and ignored.
QString ValidarCNPJCPF(const QString &nrCgc, bool formata = false);

// s without any '.'.
QString RetirarPonto(QString s);

// The digits of s, in order ("12.345.678/0001-90" -> "12345678000190").
QString SomenteDigitos(const QString &s);

} // namespace corvane
