#pragma once
// Small pieces of the receipt tape shared by selling and by taking a sale up again.

#include "common/db/value.h"
#include "common/util/currency.h"

#include <QString>

namespace corvane::pos {

// Amount of a line, qt x price, as numeric(14, 4) stores it (halves away from zero).
Currency valorLinha(Currency qt, Currency preco);
// A rate as the tape shows it: no trailing zeros, decimal comma.
QString aliquotaTexto(const db::Value &v);

} // namespace corvane::pos
