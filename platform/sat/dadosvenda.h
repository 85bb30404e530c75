#pragma once
// The sale data a till hands to the SAT device (dadosVenda) and the cancellation data of the
// last sale (dadosCancelamento): only the application's fields, in the layout's order. The
// device fills in the rest (key, numbers, totals, taxes computed, signature).

#include "common/util/currency.h"

#include <QByteArray>
#include <QString>
#include <vector>

namespace corvane::sat {

struct ItemVenda {
    QString cProd, cEAN, xProd, NCM, CFOP, uCom;
    Currency qCom, vUnCom;
    Currency vDesc, vOutro;   // written when above zero
    Currency vItem12741;      // approximate tax of the item, written when above zero
    // ICMS: in the Simples Nacional the CSOSN, else the CST, as the till's rows hold them.
    bool simplesNacional = true;
    QString cst, csosn;
    Currency pICMS;           // per cent
    // PIS and COFINS: the CST, the base and the rates in per cent (the device wants a fraction).
    QString cstPis, cstCofins;
    Currency vBC, pPIS, pCOFINS;
};

struct Pagamento {
    QString cMP;   // "01" cash ... "99" other
    Currency vMP;
};

struct DadosVenda {
    QString versaoDadosEnt = QStringLiteral("0.07");
    // ide: the software house and its signature, the till's number.
    QString ideCNPJ, signAC;
    int numeroCaixa = 0;
    // emit
    QString emitCNPJ, emitIE;
    QString cRegTribISSQN;              // empty: left out
    QString indRatISSQN = QStringLiteral("N");
    // dest: CPF (11 digits) or CNPJ (14), else none
    QString destCpfCnpj, destNome;
    // entrega, written when xLgr is given
    QString entregaLgr, entregaNro, entregaCpl, entregaBairro, entregaMun, entregaUF;
    std::vector<ItemVenda> itens;
    Currency vCFeLei12741;              // written when above zero
    std::vector<Pagamento> pagamentos;
    QString infCpl;   // lines go joined by "; "
};

// The XML text, UTF-8 with no declaration, as EnviarDadosVenda takes it.
QByteArray xmlDadosVenda(const DadosVenda &d);

// The cancellation data of the last sale: its key ("CFe" + 44 digits) and the same ide.
QByteArray xmlCancelamento(const QString &chave, const QString &ideCNPJ, const QString &signAC, int numeroCaixa);

// The item's value as the device computes it (indRegra "A"): qCom and vUnCom as written, their
// product rounded to the cent.
Currency valorProduto(const ItemVenda &i);
// Makes the device's item total (valorProduto - vDesc) the amount the line was sold for, to the
// cent: the difference below the product value goes in vDesc; a line sold above it gets the
// least unit price that reaches it, the remaining cent in vDesc.
void precoVendido(ItemVenda &i, Currency vendido);


} // namespace corvane::sat
