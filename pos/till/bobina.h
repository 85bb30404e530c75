#pragma once
// The receipt tape: the lines selling writes on the screen as it goes, and the same receipt
// rebuilt from the database (a sale taken up again, the order ticket). Every line fits the
// printer's 48 columns; every amount is the one the receipt counts.

#include "common/db/value.h"
#include "common/util/currency.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace corvane::db {
class Connection;
}

namespace corvane::pos {

inline constexpr int kColunasBobina = 48;

struct LinhaBobina {
    QString texto;
    bool negrito = false;
};

// A rate as the tape shows it: no trailing zeros, decimal comma.
QString aliquotaTexto(const db::Value &v);
// A rule across the tape.
QString regua();

// A sold line, as its row holds it. A scale label shows one unit at the label's amount.
struct ItemBobina {
    int seq = 0;
    QString codbar, descricao, un, aliquota;
    Currency qt, preco, valor;
    bool etiqueta = false;
};
QStringList linhasItem(const ItemBobina &item);
QString linhaCancelamento(int seq, Currency valor);
QString linhaDescontoItem(int seq, Currency valor);
// A label and an amount of the total block ("Total R$ ", a payment, "Troco R$ ").
QString linhaValor(const QString &rotulo, Currency valor);

// The receipt's head: the shop, the customer, the control number and the columns.
std::vector<LinhaBobina> cabecalhoBobina(db::Connection &conn, const QString &cpf, const QString &nome, const QString &endereco,
                                         const db::Value &cupcod);
// The whole receipt from what the database holds: head, lines with their discounts and
// cancellations, and once payment began the total block, every payment and the change.
std::vector<LinhaBobina> bobinaDoCupom(db::Connection &conn, const db::Value &cupcod);
QString textoBobina(const std::vector<LinhaBobina> &linhas);

} // namespace corvane::pos
