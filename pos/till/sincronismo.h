#pragma once
// The sales export: closed receipts that are fiscally settled go, with their lines, payments
// and instalments, to the back-office database (section Retag), one remote transaction per
// receipt, and are marked in cupom.cupprochorario so that none goes twice.

#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "common/db/value.h"

namespace corvane::db {
class Result;
} // namespace corvane::db

namespace corvane::pos {

class TDM;
struct MapaColunas;

// The general menu's export page as the FISCAL run reads and writes it.
class PaginaExportacao {
public:
    virtual ~PaginaExportacao() = default;
    virtual QDate de() const = 0;                  // DTPDeExportacao
    virtual QDate ate() const = 0;                 // DTPAteExportacao
    virtual QString cupons() const = 0;            // EditCupom
    virtual bool exibirSql() const = 0;            // cbExibirSQLExportacao
    virtual void log(const QStringList &linhas) = 0;                  // MemoExportacao
    virtual void gauge(int maximo, int progresso, bool visivel) = 0;  // GaugeExportacao
};

class Sincronismo {
public:
    explicit Sincronismo(TDM &dm);

    // "FISCAL" exports the range and receipts of the page; anything else is "OPERADOR":
    // today's receipts, silently, within the short limits below. Configuration, connection and
    // local query errors leave as exceptions; a receipt that fails is shown, rolled back and
    // left pending, and the others go on.
    void Exportar(const QString &Rotina, PaginaExportacao *pagina = nullptr);

    // Receipts the last run exported (the counter of its log).
    int exportados() const { return exportados_; }

    // The codes typed in EditCupom: integers separated by commas; anything else raises, worded.
    static std::vector<qint64> listaCupons(const QString &texto);

    // The four local queries of a run, as built (the receipt list, when given, is bound).
    static QString sqlCupom(bool listaCupons);
    static QString sqlItem(bool fiscal, bool listaCupons);
    static QString sqlPag(bool fiscal, bool listaCupons);
    static QString sqlParc(bool fiscal, bool listaCupons);
    // The insert into the back office's table, its parameters in lines of ten.
    static QString sqlInsert(const QString &tabela);

    // The automatic run holds the cashier: it gives up quickly on a back office that does not
    // answer.
    static constexpr int kConexaoOperadorMs = 500;
    static constexpr int kComandoOperadorMs = 3000;
    static constexpr int kRedeOperadorMs = 1500;
    // No receipt is started after this long; the rest go with the next sale.
    static constexpr int kTempoOperadorMs = 2000;
    // The menu's run waits longer, but not for ever, for a back office that stops answering.
    static constexpr int kComandoFiscalMs = 60000;
    static constexpr int kRedeFiscalMs = 30000;

    // Off: each remote statement waits for its answer before the next is sent (for comparison).
    bool emPipeline = true;
    // Pending window events, let run after each receipt of a FISCAL run.
    std::function<void()> processEvents;
    // Called at each step of a receipt's transfer ("lido", "enviado", "marcado") with the
    // receipt's code; what it raises counts as the step's failure.
    std::function<void(const char *etapa, qint64 cupcod)> aoEtapa;

private:
    // Sends one receipt; false when it failed (already shown). *parar: the next ones would fail
    // the same way (the back office gone, busy or short of resources).
    bool exportarCupom(const db::Result &cupons, const MapaColunas &mapaCup, int linha, bool concentrador, bool *parar);
    void conectar();
    db::Value listaParametro() const;
    // After an unknown or refused transfer: true when the back office holds the receipt (its
    // code, shop, till, closing time and total, as sent).
    bool conferirNaRetaguarda(const std::vector<db::Value> &cupom);
    void marcar(qint64 cupcod);
    void etapa(const char *nome, qint64 cupcod);

    TDM &dm_;
    QDate de_, ate_;
    std::vector<qint64> lista_;
    QString sqlItem_, sqlPag_, sqlParc_;
    bool operador_ = true;
    bool emAndamento_ = false;
    int exportados_ = 0;
};

} // namespace corvane::pos
