#pragma once
// The NFC-e of a closed receipt: read from the receipt's rows, written, signed and stored in the
// receipt (cupsefazchave, cupsefazxmlnaoautorizado). A receipt's document is built once and then
// reused until the offline builder replaces it with a contingency one.

#include "common/db/connection.h"
#include "platform/nfce/document.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace corvane::nfce {
class Certificate;
}

namespace corvane::db {
class Rows;
}

namespace corvane::pos {

class Till;
class Autorizador;
struct RespostaSefaz;

// The queries of a receipt's fiscal document, shared by the NFC-e and the CF-e: the header with
// the shop and the totals, the lines that stand (offline: amounts truncated; porSequencia: in
// the order they were sold) and the payments that stand; each with the receipt's code as :0.
QString sqlCabecalho(bool offline);
// The header row of the receipt; a receipt without lines that stand has none and gets "O cupom N
// não tem itens para " + documento ("a NFC-e", "o CF-e").
db::Result lerCabecalho(db::Connection &conn, int cupom, bool offline, const QString &documento);
QString sqlLinhas(bool offline, bool porSequencia);
extern const QString kSqlPagamentos;
// The tax codes as the documents take them: the CST of the normal regime ("00" for an unknown
// one), the CSOSN (empty when unknown), the PIS/COFINS CST ("01" for an unknown one).
QString cst(const QString &itemtribcst);
QString csosn(qint64 codigo);
QString cstPisCofins(const QString &codigo);
// The additional information of the documents: till and operator, consumer protection, the
// approximate taxes of the header row (sqlCabecalho) and their source.
QString infCpl(const db::Rows &cabecalho);
// A receipt closed as an order ticket moves to the consumer document's operation and numbering
// before its document is built; the four tables change in one transaction.
void renumerarNaoFiscal(Till &till, int cupom);

// From text, the part between the start marker and the end marker (markers compared in lower
// case); text keeps what follows the end marker.
QString getValor(QString &texto, const QString &inicio, const QString &fim);

// The document in hand, as NotasFiscais holds it after a build.
struct NotaNFCe {
    QString id;             // "NFe" + key
    QString chave;
    QByteArray xml;         // signed
    int tpEmis = 1;
    bool reaproveitada = false;   // loaded from the receipt instead of built
};

class EmissorNFCe {
public:
    explicit EmissorNFCe(Till &till);
    ~EmissorNFCe();

    // The normal builder: the stored document when the receipt has one; otherwise, after the
    // service status check (production only), a new one, in contingency when cbOffline is
    // ticked. Raises database, document and signature errors.
    const NotaNFCe &MeuCarregarNFCe(int cupom);
    // The offline builder: always a new contingency document, stored over the previous one.
    const NotaNFCe &MeuCarregarNFCeCont(int cupom);

    // The send and its outcome: recorded, then printed when imprime; a document the authority
    // cannot authorise goes out in offline contingency.
    void MeuImprimirNFCe(int cupom, bool imprime);
    // The offline-contingency path: built, printed twice when imprime, recorded.
    void MeuImprimirNFCeCont(int cupom, bool imprime);
    // The resend of the closed contingency receipts (cont "S", not on a SAT till).
    void EnviarContigencia(const QString &cont);

    // The authority's reason of the current send attempt.
    QString xMotivo;

    // The authority; by default the web services of the till's settings, made on first use.
    std::function<Autorizador &()> autorizador;
    Autorizador &autoridade();
    // The DANFE of a signed NFe or nfeProc, the consumer's copy or the establishment's.
    std::function<void(const QByteArray &xml, bool viaConsumidor)> imprimirDanfe;
    // The pending TEF receipts of the sale.
    std::function<void()> ImprimeTEF;
    // The document screen's cbExibirXML, while that screen is open.
    std::function<bool()> exibirXML;

    // The document of the last build; nullopt before the first.
    const std::optional<NotaNFCe> &nota() const { return nota_; }

    // The values the builders put into a receipt's document (no XML); for the builders and
    // their tests.
    nfce::Document montarDocumento(int cupom, bool offline, const QDateTime &agora);

    // The status of the authority's service, asked before a new document in production.
    int ultimoCStat = 0;

    // The signing certificate; by default the store's certificate of pdvcertnumserie, opened
    // once per run.
    std::function<const nfce::Certificate &()> certificado;

private:
    const NotaNFCe &construir(int cupom, bool offline);
    RespostaSefaz enviarResolvendo(const NotaNFCe &nota);
    void gravarAutorizado(int cupom, const NotaNFCe &nota, const RespostaSefaz &r);
    void imprimirAutorizado(int cupom, bool imprime);
    // A contingency document answered 539: when the normal document it replaced was authorised
    // after all, that document and its protocol are recorded. False when it was not.
    bool registrarOriginal(int cupom, const QString &motivo);
    void tratarFalha(int cupom, bool imprime, const QString &erro, int cStat, const QByteArray &retorno,
                     const QString &dhRecbto);
    const nfce::Certificate &certificadoDaLoja();

    Till &till_;
    std::optional<NotaNFCe> nota_;
    std::unique_ptr<nfce::Certificate> certificado_;
    std::unique_ptr<Autorizador> autorizador_;
    QByteArray retornoFalha_;   // the failed attempt's answer, for the contingency row
    QString horarioFalha_;
    QString serieCarregada_;
};

} // namespace corvane::pos
