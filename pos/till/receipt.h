#pragma once
// The receipt in hand: its saves that stand or fall together, what it owes, the customer of the
// next receipt, and a plain snapshot of the receipt (lines and payments) that needs no cursor
// and no window.

#include "common/db/value.h"
#include "common/util/currency.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <vector>

namespace corvane::pos {

class TDM;

// The customer of the next receipt, as the customer search or the CPF/CNPJ entry leave it.
struct Customer {
    int Clicod = 0;
    QString CliCPF, CliDes, CliFan, CliContrib, CliFone;
    int CliCEP = 0;
    QString CliRua, CliEnderNum, CliEnderCompl, CliBai, CliMun;
    int CliMunCod = 0;
    QString CliUF;
};

// A receipt as the database holds it, read in one go; fields keep their columns' names.
struct ReceiptSnapshot {
    struct Line {
        int itemcod = 0, itemseq = 0, itemprocod = 0;
        QString itemprodes, itemproun, itemcodbar;
        Currency itemqt, itemvlven, itemvltotal;
        QDateTime itemcanchorario;   // null: the line is live
    };
    struct Payment {
        int pagcod = 0, pagseq = 0, pagfincod = 0;
        QString pagfindes, pagfintipo;
        Currency pagvalor, pagpago, pagtroco;
        QDateTime pagcanchorario;    // null: the payment stands
    };
    int cupcod = 0, cupnum = 0, cupserie = 0, cupopnfcod = 0, cupclicod = 0;
    QString cupsta, cupclicnpjcpf;
    Currency cuptotal, cuppago, cuptroco, cupdesc;
    QDateTime cupinihorario, cupfimhorario, cupcanchorario;
    std::vector<Line> linhas;
    std::vector<Payment> pagamentos;

    // What the receipt owes: its live lines, each to the cent, less the discount on the total
    // while the receipt is open (closing spreads that discount over the lines).
    Currency total() const;
};

class Receipt {
public:
    explicit Receipt(TDM &dm) : dm_(dm) {}

    // Saves to the receipt in hand that stand or fall together, in one transaction; when one is
    // refused the receipt is read again, so the screen shows only what the database holds, and
    // the error goes on to the caller.
    void gravarNoCupom(const std::function<void()> &gravar);

    // What the receipt in hand owes: its lines not cancelled, each to the cent, less the
    // discount on the total.
    Currency totalDoCupom() const;
    // Lines of the receipt in hand not cancelled.
    int volume() const;
    // The code of the receipt in hand; 0 when there is none.
    int cupcod() const;

    // The receipt cupcod as the database holds it.
    ReceiptSnapshot snapshot(int cupcod) const;

    // The customer of the next receipt; a free till starts it blank ("NAO OBTIDO").
    Customer cliente;
    QString NotaLegal = QStringLiteral("N");
    void limparCliente();

private:
    TDM &dm_;
};

} // namespace corvane::pos
