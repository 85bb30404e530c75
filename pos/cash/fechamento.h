#pragma once
// The cash closing: the figures of any of the last 60 cash periods (header, totals, sales by
// payment type, cancellations, discounts) and the screen's actions (print the statement, open
// the drawer, settle the open period). The window (TFormFechCX) shows what this class reads.

#include "common/report/periodocaixa.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace corvane::pos {

class Till;

class Fechamento {
public:
    explicit Fechamento(Till &till);

    // CBAberturaHistorico: the last 60 periods, newest first, e.g.
    // "ABERTO em 05/06/2024 08:00:00 (0 dias) - Mov: 12".
    QStringList historico();
    // The period code after "Mov: " (at most 10 characters); 0 when it is not a number.
    static int codigoPeriodo(const QString &entrada);

    using Cabecalho = PeriodoCaixa::Cabecalho;
    using Totais = PeriodoCaixa::Totais;
    using Venda = PeriodoCaixa::Venda;
    using Cancelamento = PeriodoCaixa::Cancelamento;
    using Cancelamentos = PeriodoCaixa::Cancelamentos;
    using Desconto = PeriodoCaixa::Desconto;
    using Descontos = PeriodoCaixa::Descontos;

    Cabecalho cabecalho(int abertcod);
    Totais totais(int abertcod);
    std::vector<Venda> vendas(int abertcod);
    Cancelamentos cancelamentos(int abertcod);
    Descontos descontos(int abertcod);

    // The chosen period and its figures (CBAberturaHistoricoChange).
    void escolher(const QString &entrada);
    const Cabecalho &atual() const { return cabecalho_; }
    const Totais &totaisAtuais() const { return totais_; }
    const std::vector<Venda> &vendasAtuais() const { return vendas_; }
    const Cancelamentos &cancelamentosAtuais() const { return cancelamentos_; }
    const Descontos &descontosAtuais() const { return descontos_; }
    int periodoEscolhido() const { return periodo_; }

    static QString moeda(Currency valor) { return PeriodoCaixa::moeda(valor); }
    static QString quantidadeValor(qint64 quantidade, Currency valor)
    {
        return PeriodoCaixa::quantidadeValor(quantidade, valor);
    }

    // Imprimir (F2): the closing statement of the chosen period, on screen.
    void Imprimir();
    // Abrir Gaveta (F3): the drawer voucher and drawer, on a till with a drawer.
    void AbrirGaveta();
    // Acertar (F4): settles the data module's current period. When it closed: no more asking
    // before closing, fecharTelas closes this screen and the general menu, and the till is
    // freed. True when it closed.
    bool Acertar(const std::function<void()> &fecharTelas);
    // Closing the screen: asks while PerguntarSeDesejaDesistir is set; false keeps it open.
    bool podeFechar();

    bool PerguntarSeDesejaDesistir = false;

private:
    Till &till_;
    int periodo_ = 0;
    Cabecalho cabecalho_;
    Totais totais_;
    std::vector<Venda> vendas_;
    Cancelamentos cancelamentos_;
    Descontos descontos_;
};

} // namespace corvane::pos
