#pragma once
// The electronic documents screen (TFormNFCe) without its widgets: the till's closed receipts
// with their fiscal status, chosen by period, status, kind and transfer to the back office;
// and what may be done to the current one: send or resend, reprint, fetch the protocol, export
// the stored XML files of the list, cancel.

#include "common/db/connection.h"

#include <QDate>
#include <QString>

namespace corvane::pos {

class Till;

struct FiltroDocumentos {
    QDate de, ate;
    bool qualquerData = false;
    bool naoEnviado = true, rejeitado = true, autorizado = false, denegado = false, contingencia = true;
    bool nfce = true, outrosDocs = false;
    bool processados = true, naoProcessados = true;
};

// Font colour of a row by its status; Padrao keeps the grid's.
enum class CorDocumento { Padrao, Oliva, Vermelho, Verde, Laranja };
CorDocumento corDaSituacao(const QString &situacao);

class DocumentosEletronicos {
public:
    explicit DocumentosEletronicos(Till &till);

    FiltroDocumentos filtro;
    // The folder the export writes into; empty: Exportar beside the program.
    QString pastaExportar;

    // Both dates today; the list stays empty until the first selection.
    void FormShow();
    void bbSelecionarClick();

    const db::Result &linhas() const { return linhas_; }
    int atual() const { return atual_; }
    // FDQueryDocAfterScroll: the action button follows the current row's status.
    void setAtual(int linha);
    QString acaoCaption() const { return acaoCaption_; }
    bool acaoVisivel() const { return acaoVisivel_; }

    void bbAcaoClick();
    void bbProtocolarClick();
    void bbExportarClick();
    void bbCancelarClick();

private:
    db::Value campo(const char *coluna) const;
    bool processado() const;
    // The receipt has a stored document and is not in the back office yet; else says why.
    bool documentoAoAlcance() const;
    QString chave() const;
    // The stored document whose digest the protocol names: the receipt's, or the normal one a
    // contingency document replaced; empty when neither.
    QByteArray documentoDoProtocolo(const QString &digVal) const;

    Till &till_;
    db::Result linhas_;   // no rows until the first selection
    int atual_ = -1;
    QString acaoCaption_ = QStringLiteral("&Enviar");
    bool acaoVisivel_ = true;
};

} // namespace corvane::pos
