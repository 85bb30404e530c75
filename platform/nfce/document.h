#pragma once
// An NFC-e (model 65, layout 4.00) as the till fills it: the values, not the XML. The writer
// (xmlwriter.h) turns it into the document the layout demands: it chooses the tax groups by
// regime and code, omits optional elements that are empty or zero, writes "SEM GTIN" for a
// product without bar code, and keeps every free text inside the layout's character set.
//
// Amounts are fixed-point with 4 decimals; the writer brings each to the decimals of its tag.

#include "common/util/currency.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace corvane::nfce {

struct Address {
    QString xLgr, nro, xCpl, xBairro;
    int cMun = 0;           // IBGE, 7 digits
    QString xMun, UF;
    QString CEP;            // digits; zeros are added on the left up to 8
    QString fone;           // digits only are kept; omitted unless 6 to 14 of them
};

struct Ide {
    int cUF = 0;
    int cNF = 0;
    QString natOp;
    int serie = 0;
    qint64 nNF = 0;
    QDateTime dhEmi;        // written with its own UTC offset
    int cMunFG = 0;
    int tpEmis = 1;         // 1 normal, 9 offline contingency
    int tpAmb = 2;          // 1 production, 2 homologation
    QString verProc;
    QDateTime dhCont;       // with xJust, only when tpEmis is not 1
    QString xJust;
};

struct Emit {
    QString CNPJ, xNome, xFant;
    Address ender;
    QString IE;             // digits, or "ISENTO"
    QString IEST;           // never written in an NFC-e
    int CRT = 3;            // 1 Simples Nacional, 3 normal regime
};

struct Dest {
    QString document;       // CPF (11 digits) or CNPJ (14); separators are dropped
    QString xNome;          // empty: no name
    std::optional<Address> ender;
};

struct Icms {
    int orig = 0;
    QString CST;            // "00", "10", ... for the normal regime
    QString CSOSN;          // "101", ... for Simples Nacional
    int modBC = 3;
    Currency pRedBC, vBC, pICMS, vICMS;
    int modBCST = 4;
    Currency pMVAST, pRedBCST, vBCST, pICMSST, vICMSST;
};

struct PisCofins {
    QString CST = QStringLiteral("01");
    Currency vBC, aliquota, valor;
};

struct Det {
    QString cProd;
    QString cEAN;           // empty: "SEM GTIN"
    QString xProd, NCM, EXTIPI, CFOP, uCom;
    Currency qCom;
    double vUnCom = 0;      // written with up to 10 decimals
    Currency vProd, vFrete, vSeg, vDesc, vOutro;
    Currency vTotTrib;
    Icms icms;
    PisCofins pis, cofins;
};

struct Totals {
    Currency vBC, vICMS, vBCST, vST, vProd, vFrete, vSeg, vDesc, vII, vIPI, vPIS, vCOFINS, vOutro, vNF;
};

struct Payment {
    QString tPag = QStringLiteral("01");
    QString xPag;           // the description, for tPag 99
    Currency vPag;
    // Card (tPag 03, 04): the group is written when card is set.
    bool card = false;
    int tpIntegra = 1;
    QString CNPJ, tBand, cAut;
};

struct RespTec {
    QString CNPJ, xContato, email, fone;
};

struct Document {
    Ide ide;
    Emit emitter;           // emit
    std::optional<Dest> dest;
    std::vector<Det> det;
    Totals total;
    std::vector<Payment> pag;
    Currency vTroco;        // omitted when zero
    QString infCpl;         // line breaks become "|"
    std::optional<RespTec> respTec;
};

// The payment's code (NFC-e tPag, CF-e cMP) by the description of its collection type:
// "DINHEIRO" 01, "CHEQUE" 02, "CARTAO CRED"/"POS CRED" 03, "CARTAO DEB"/"POS DEB" 04,
// "TICKET"/"POS TICKET" 10, "CONVENIO"/"VOUCHER" 99, any other 01.
QString codigoPagamento(const QString &descricao);

} // namespace corvane::nfce
