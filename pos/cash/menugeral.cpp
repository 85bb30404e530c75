/*
 * Backs the general menu's actions on the till. Guard methods refuse an action by telling the
 * operator why and returning false. Other methods open the drawer, start the Storekeep back-office
 * program and rewrite the tax data on items of receipts that have not been sent. The rest list the
 * closed receipts still pending export and look up or choose the signing certificate. The
 * cash-state checks go through caixa_, which is built on the same till as till_; Processar reports
 * only through the log and progress callbacks its caller passes in.
 */
#include "pos/cash/menugeral.h"

#include "common/db/sqlhelpers.h"
#include "common/prompt/prompter.h"
#include "common/util/format.h"
#include "pos/till/till.h"
#include "pos/till/datamodule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace corvane::pos {

using db::Value;

// Gives one row per distinct product, packaging and tax combination among items of unsent receipts
// (situation empty, NAO ENVIADO or CONTINGENCIA). Because every row ties on the constant ORDER BY,
// the window sum gives numreg the group count on each row: with 3 groups, every row has numreg 3.
const QString MenuGeral::kSqlTributacao = QStringLiteral(
    "select SUM(1) OVER (ORDER BY 1) as numreg,\tprocod, \tproembcod, \tproncm, \ttribcfopcod, \ttribcst,tribcsosncod, \t"
    "tribicms from item join cupom on itemcupcod = cupcod join pro on itemprocod = procod and itemproembcod = proembcod "
    "join trib on protribcod = tribcod where cupsefazsituacao in ('','NAO ENVIADO','CONTINGENCIA') "
    "group by procod,proembcod,proncm,tribcfopcod,tribcst,tribcsosncod,tribicms ");

MenuGeral::MenuGeral(Till &till) : till_(till), caixa_(till) {}

// Refused, with a message, when the till is already open.
bool MenuGeral::podeAbrirCaixa()
{
    if (caixa_.aberto()) {
        Mensagem(QStringLiteral("Caixa já está aberto."), Informacao);
        return false;
    }
    return true;
}

// Supply, withdrawal and similar movements need an open till.
bool MenuGeral::podeMovimentar()
{
    if (!caixa_.aberto()) {
        Mensagem(QStringLiteral("Caixa não está aberto!"), Informacao);
        return false;
    }
    return true;
}

// Closing is refused when the till has no unsettled movement, whether or not it is open.
bool MenuGeral::podeFecharCaixa()
{
    if (!caixa_.haMovimentoNaoAcertado()) {
        Mensagem(QStringLiteral("Caixa não possui movimento!"), Informacao);
        return false;
    }
    return true;
}

void MenuGeral::AbrirGaveta()
{
    // Does nothing unless the till uses a drawer and the drawer callback is set.
    if (till_.MeuUsaGaveta() && till_.MeuAbrirGaveta2)
        till_.MeuAbrirGaveta2(QStringLiteral("ABRIR GAVETA"), QStringLiteral("DINHEIRO"), 0.0);
}

bool MenuGeral::ProcessExists(const QString &nome)
{
    // Walks the process list: the executable's file name, compared without regard to case.
    const QDir proc(QStringLiteral("/proc"));
    for (const QString &pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        pid.toInt(&numeric);
        // Skips /proc entries that are not process ids.
        if (!numeric)
            continue;
        const QString exe = QFileInfo(proc.filePath(pid + QStringLiteral("/exe"))).symLinkTarget();
        QFile comm(proc.filePath(pid + QStringLiteral("/comm")));
        QString name = QFileInfo(exe).fileName();
        // The exe link target can come back empty, so the short name in comm is used instead; a
        // match on either the file name or the full path counts.
        if (name.isEmpty() && comm.open(QIODevice::ReadOnly))
            name = QString::fromUtf8(comm.readAll()).trimmed();
        if (name.compare(nome, Qt::CaseInsensitive) == 0 || exe.compare(nome, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void MenuGeral::CadastroPDV(const QString &pasta)
{
    const QString nome = QStringLiteral("Storekeep");
    // Does not start a second copy while one is already running.
    if (ProcessExists(nome))
        return;
    const QString programa = QDir(pasta).filePath(nome);
    if (!QFileInfo(programa).isExecutable()) {
        Mensagem(QStringLiteral("O programa de cadastro (Storekeep) não está instalado em %1.").arg(QDir::toNativeSeparators(pasta)),
                 Informacao);
        return;
    }
    // Started detached, with the folder as its working directory, so it runs on its own apart from
    // the menu.
    if (!QProcess::startDetached(programa, {}, pasta))
        Mensagem(QStringLiteral("Não foi possível iniciar o Storekeep."), Informacao);
}

// The header line is always logged; with tributacao false nothing else happens. With exibirSql the
// query is only shown, so count stays 0 and the log ends with a count of 0.
void MenuGeral::Processar(bool tributacao, bool exibirSql, const std::function<void(const QString &, bool)> &log,
                          const std::function<void(int, int)> &progress)
{
    log(QStringLiteral("* PROCESSAMENTO *"), true);
    if (!tributacao)
        return;
    log(QStringLiteral("- Tributação..."), true);
    int count = 0;
    if (exibirSql) {
        Mensagem(kSqlTributacao, Informacao);
    } else {
        auto &conn = till_.dm().FDDBCorvane;
        const db::Result rows = conn.exec(kSqlTributacao, QString());
        // Reads numreg from the first row as the total; an empty result gives 0.
        const int total = rows.rows() > 0 ? static_cast<int>(rows.value(0, 0).toInt()) : 0;
        if (progress)
            progress(0, total);
        for (int r = 0; r < rows.rows(); ++r) {
            // Row columns are 0 numreg, 1 procod, 2 proembcod, 3 proncm, 4 tribcfopcod, 5 tribcst,
            // 6 tribcsosncod. The parameter list reorders them to match :0 to :5, so CSOSN (6)
            // comes before CST (5).
            db::ExecutaQuery(conn,
                             QStringLiteral("update item set itemncm = :0, itemtribcfopcod= :1, itemtribcsosncod =:2, "
                                            "itemtribcst = :3 where itemprocod = :4 and itemproembcod = :5 and itemcupcod in "
                                            "(select cupcod from cupom where cupsefazsituacao in ('','NAO ENVIADO','CONTINGENCIA')) "),
                             {rows.value(r, 3), rows.value(r, 4), rows.value(r, 6), rows.value(r, 5),
                              rows.value(r, 1), rows.value(r, 2)});
            ++count;
            if (progress)
                progress(count, total);
            // Lets the event loop run between updates so the window and progress display stay live
            // during a long run.
            QCoreApplication::processEvents();
        }
    }
    // The count is written with thousands grouping, so 1234 updates are reported as 1,234.
    log(QStringLiteral(" ok (%1)").arg(FormatFloat("#,##0", static_cast<double>(count))), false);
}

// The pair order is the order of the select's columns; "mensagem" is not a cupom column and is
// aliased in cuponsPendentes.
const std::vector<std::pair<QString, QString>> MenuGeral::kColunasExportacao = {
    {QStringLiteral("Horário"), QStringLiteral("cupfimhorario")},     {QStringLiteral("Valor"), QStringLiteral("cuptotal")},
    {QStringLiteral("Cód.Cup"), QStringLiteral("cupcod")},            {QStringLiteral("Número"), QStringLiteral("cupnum")},
    {QStringLiteral("Série"), QStringLiteral("cupserie")},            {QStringLiteral("Opnf"), QStringLiteral("cupopnfcod")},
    {QStringLiteral("Situação"), QStringLiteral("cupsefazsituacao")}, {QStringLiteral("Mensagem"), QStringLiteral("mensagem")},
    {QStringLiteral("Cód.Operad"), QStringLiteral("cupoperadcod")},   {QStringLiteral("Cód.Cli"), QStringLiteral("cupclicod")},
    {QStringLiteral("CNPJ"), QStringLiteral("cupclicnpjcpf")},        {QStringLiteral("Cliente"), QStringLiteral("cupclides")},
    {QStringLiteral("Contrib.ICMS"), QStringLiteral("cupclicontrib")}, {QStringLiteral("Fone"), QStringLiteral("cupclifone")},
    {QStringLiteral("CEP"), QStringLiteral("cupclicep")},             {QStringLiteral("Rua"), QStringLiteral("cupclirua")},
    {QStringLiteral("Núm.Ender"), QStringLiteral("cupcliendernum")},  {QStringLiteral("Compl.Ender"), QStringLiteral("cupcliendercompl")},
    {QStringLiteral("Bairro"), QStringLiteral("cupclibai")},          {QStringLiteral("Munícipio"), QStringLiteral("cupclimun")},
    {QStringLiteral("IBGE"), QStringLiteral("cupclimuncod")},         {QStringLiteral("UF"), QStringLiteral("cupcliuf")},
    {QStringLiteral("Nota Legal"), QStringLiteral("cupnotalegal")},   {QStringLiteral("Chave"), QStringLiteral("cupsefazchave")},
    {QStringLiteral("Protocolo"), QStringLiteral("cupsefazprotocolo")},
};

// Pending means closed, with cupprochorario still null, and a closing date within de to ate
// inclusive, ordered by cupcod.
db::Result MenuGeral::cuponsPendentes(const QDate &de, const QDate &ate)
{
    QStringList cols;
    for (const auto &[titulo, coluna] : kColunasExportacao)
        cols << (coluna == u"mensagem" ? QStringLiteral("cupsefazmens as mensagem") : coluna);
    return till_.dm().FDDBCorvane.exec(QStringLiteral("select ") + cols.join(u',') +
                                           QStringLiteral(" from cupom where cupsta='FECHADO' and cupprochorario is null "
                                                          "and DATE(cupfimhorario) between :0 and :1 order by cupcod"),
                                       {db::Value(de), db::Value(ate)});
}

nfce::CertificateStore MenuGeral::certificados() const
{
    // An empty configured folder falls back to the store's default folder; a new store object is
    // built on every call.
    const QString pasta = till_.dm().nfce.pastaCertificados;
    return nfce::CertificateStore(pasta.isEmpty() ? nfce::CertificateStore::defaultFolder() : pasta);
}

std::vector<nfce::CertificateInfo> MenuGeral::certificadosInstalados()
{
    std::vector<nfce::CertificateInfo> lista = certificados().list();
    // The empty list is still returned after the operator is told where to install a certificate.
    if (lista.empty())
        Mensagem(QStringLiteral("Nenhum certificado instalado em %1. Use tools/cert-import para instalar o arquivo .pfx.")
                     .arg(QDir::toNativeSeparators(certificados().folder())),
                 Informacao);
    return lista;
}

namespace {
// Converts the UTC time to local time before formatting it, so the shown date follows the local
// day.
QString data(const QDateTime &utc) { return utc.toLocalTime().toString(QStringLiteral("dd/MM/yyyy")); }
} // namespace

QStringList MenuGeral::colunasCertificado(const nfce::CertificateInfo &c)
{
    return {c.subject, c.cnpj, c.serial, data(c.notAfter)};
}

QString MenuGeral::rotuloCertificado(const nfce::CertificateInfo &c)
{
    return QStringLiteral("Certificado (válido até %1)").arg(data(c.notAfter));
}

// A blank serial, or one the store cannot load, gives the plain label "Certificado".
QString MenuGeral::rotuloCertificadoAtual(const QString &serie) const
{
    if (!serie.trimmed().isEmpty()) {
        try {
            return rotuloCertificado(certificados().load(serie).info());
        } catch (const nfce::CertificateError &) {
            // not in this till's store
        }
    }
    return QStringLiteral("Certificado");
}

void MenuGeral::escolherCertificado(const nfce::CertificateInfo &c)
{
    // Only puts the PDV row in edit and sets the serial; nothing here posts the row.
    auto &pdv = till_.dm().FDQueryPDV;
    pdv.edit();
    pdv.setField(QStringLiteral("pdvcertnumserie"), c.serial);
}

} // namespace corvane::pos
