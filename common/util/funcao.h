#pragma once
// Free helpers used by every screen: the rounding rule for money and quantities, text
// padding, CPF/CNPJ check digits.

#include "common/util/currency.h"

#include <QAnyStringView>
#include <QString>

namespace corvane {

// Rounds (any tipo but "T": half to even) or truncates toward zero ("T") a 4-decimal
// fixed-point value to casasDecimais places, with exact integer arithmetic. Four or more
// places leave the value unchanged; negative places round to tens, hundreds, ...
double Arredondar(Currency valor, int casasDecimais, QAnyStringView tipo);
// The double is first brought to 4 decimals, ties to even (2.34999 -> 2.3500).
double Arredondar(double valor, int casasDecimais, QAnyStringView tipo);
// Same rule, keeping the result as a fixed-point value (exact, no double round trip).
Currency ArredondarMoeda(Currency valor, int casasDecimais, QAnyStringView tipo);

// Pad to tamanho characters with caractere, on the left or on the right; a longer value is
// returned unchanged, never cut.
QString LPad(const QString &value, int tamanho, QChar caractere);
QString RPad(const QString &value, int tamanho, QChar caractere);

// nrCgc when its CPF (11 characters) or CNPJ (14 characters) check digits are right, else
// empty text. Digits only, no punctuation. formata is accepted and ignored.
QString ValidarCNPJCPF(const QString &nrCgc, bool formata = false);

// s without any '.'.
QString RetirarPonto(QString s);

} // namespace corvane
