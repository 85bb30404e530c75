#pragma once
// The figures of one cash period, as the closing screen shows them and the closing statement
// prints them: header, totals, sales by operator and payment/collection type, cancellations and
// discounts. Read on whichever connection the caller holds (the till's, or the report viewer's
// read-only one).

#include "common/util/currency.h"

#include <QString>
#include <vector>

namespace corvane {

namespace db {
class Connection;
}

class PeriodoCaixa {
public:
    struct Cabecalho {
        int abertcod = 0;   // 0: no such period
        QString situacao;   // "ABERTO" / "FECHADO"
        QString dtabertura, fiscalabertura, operador, dtfechamento, fiscalfechamento;
        bool aberto() const { return situacao == u"ABERTO"; }
    };
    struct Totais {
        Currency abertura, suprimento, sangria, pagamento, fechamento;
        Currency caixa;   // abertura + suprimento + pagamento - sangria
    };
    // One per operator and payment/collection type.
    struct Venda {
        QString finalizadora;   // "<payment type> - <collection type>"
        QString operador;
        Currency valor;         // the cash line also carries opening + supplies - withdrawals
    };
    struct Cancelamento {
        QString tipo;    // "CUPOM" or "ITEM"
        QString cupom;   // receipt number, or "<item seq, 3 digits>-<receipt number>"
        Currency valor;
    };
    struct Cancelamentos {
        std::vector<Cancelamento> linhas;
        qint64 qtCupons = 0, qtItens = 0, qt = 0;
        Currency vlCupons, vlItens, vl;
    };
    struct Desconto {
        QString cupom;
        Currency valor;
    };
    struct Descontos {
        std::vector<Desconto> linhas;
        qint64 qt = 0;
        Currency vl;
    };

    static Cabecalho cabecalho(db::Connection &conn, int abertcod);
    static Totais totais(db::Connection &conn, int abertcod);
    static std::vector<Venda> vendas(db::Connection &conn, int abertcod);
    static Cancelamentos cancelamentos(db::Connection &conn, int abertcod);
    static Descontos descontos(db::Connection &conn, int abertcod);

    // "R$ 1.234,56" and "3 (R$ 1.234,56)", as the summaries show them.
    static QString moeda(Currency valor);
    static QString quantidadeValor(qint64 quantidade, Currency valor);
};

} // namespace corvane
