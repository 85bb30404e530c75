#pragma once
// The supervisor's general menu: the cash operations it guards, starting the back-office
// program, the sales export's receipts, the reprocessing of tax data and the till settings. The window (TFormMenuGeral)
// forwards its buttons here.

#include "common/db/connection.h"
#include "common/util/currency.h"
#include "pos/cash/caixa.h"
#include "platform/nfce/certificate.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace corvane::pos {

class Till;

class MenuGeral {
public:
    explicit MenuGeral(Till &till);

    Caixa &caixa() { return caixa_; }

    // Guards of the cash buttons: true when the dialog may open (otherwise the message is shown).
    bool podeAbrirCaixa();
    bool podeMovimentar();          // supply and withdrawal
    bool podeFecharCaixa();         // some movement is not settled yet
    void AbrirGaveta();             // the drawer voucher with "ABRIR GAVETA"

    // Starts the back-office program from the program's folder unless it already runs.
    void CadastroPDV(const QString &pasta);
    static bool ProcessExists(const QString &nome);

    // Reprocessing of the tax data of receipts not yet sent; log(text, newLine) writes the
    // processing log (newLine false continues the last line), progress(done, total) the gauge.
    static const QString kSqlTributacao;
    void Processar(bool tributacao, bool exibirSql, const std::function<void(const QString &, bool)> &log,
                   const std::function<void(int, int)> &progress);

    // The export page's receipts grid: the closed receipts of the range not yet exported, with
    // its columns as (caption, column).
    static const std::vector<std::pair<QString, QString>> kColunasExportacao;
    db::Result cuponsPendentes(const QDate &de, const QDate &ate);

    // The signing certificate of the settings (pdvcertnumserie). The till's store is
    // DM().nfce.pastaCertificados, or the store's default folder when that is empty.
    nfce::CertificateStore certificados() const;
    // What the store holds, soonest expiry first; an empty store says how to fill it.
    std::vector<nfce::CertificateInfo> certificadosInstalados();
    // The columns of the choice: subject, CNPJ, serial, expiry (dd/mm/yyyy).
    static QStringList colunasCertificado(const nfce::CertificateInfo &c);
    // The settings' label: "Certificado (válido até dd/mm/yyyy)" for a certificate the store
    // holds, "Certificado" otherwise.
    static QString rotuloCertificado(const nfce::CertificateInfo &c);
    QString rotuloCertificadoAtual(const QString &serie) const;
    // Puts the till row in edit and writes the chosen serial into pdvcertnumserie.
    void escolherCertificado(const nfce::CertificateInfo &c);

private:
    Till &till_;
    Caixa caixa_;
};

} // namespace corvane::pos
