/*
 * Keeps the running program's data module and implements it. DM() and setDM hand out one
 * process-wide TDM. The constructor binds every shared dataset to the local connection and wires
 * their new-record and scroll hooks. DataModuleCreate must run first: it reads section Local and
 * opens FDDBCorvane, which every query here and GravarConfiguracaoJasper's values depend on.
 * CarregarACBR then turns the till and shop rows into the NFC-e, SAT and TEF settings and
 * activates the receipt printer. NFCeStatusChange mirrors the issuer's progress in a status
 * window. New receipts and lines take their defaults from the rows FDQueryAbertura and FDQueryCup
 * are standing on.
 */
#include "pos/till/datamodule.h"

#include "common/db/sqlhelpers.h"
#include "common/prompt/prompter.h"
#include "common/schema/schema.h"
#include "common/util/inifile.h"
#include "platform/nfce/webservice.h"
#include "pos/till/funcao.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

namespace corvane::pos {

using db::Dataset;
using db::EncontraValor;
using db::Value;

namespace {

// Null until setDM is called. DM() refuses to hand out a missing module rather than dereference
// it.
TDM *g_dm = nullptr;

// The till's columns by name; the software house's signature is read as text.
QString pdvSelect()
{
    // schema::findTable is dereferenced unchecked, so the schema must describe a pdv table. The
    // signature column is cast under its own name, so field lookups by name still find it.
    QStringList cols;
    for (const schema::Column &c : schema::findTable(QStringLiteral("pdv"))->columns)
        cols << (c.name == u"pdvsatshassinatura" ? QStringLiteral("cast(pdvsatshassinatura as varchar) as pdvsatshassinatura")
                                                 : c.name);
    return QStringLiteral("select ") + cols.join(QStringLiteral(", ")) + QStringLiteral(" FROM public.pdv");
}

// What FormStatus says at each step of the issuer's conversation; empty: the step leaves the
// window as it is.
QString textoStatus(nfce::Status status)
{
    using enum nfce::Status;
    // A switch with no default: a new Status value that is left out here makes the compiler warn.
    // An out-of-range value falls through to the empty return below.
    switch (status) {
    case StatusServico: return QStringLiteral("Verificando Status do servico...");
    case Recepcao: return QStringLiteral("Enviando dados da NFe...");
    case RetRecepcao: return QStringLiteral("Recebendo dados da NFe...");
    case Consulta: return QStringLiteral("Consultando NFe...");
    case Cancelamento: return QStringLiteral("Enviando cancelamento de NFe...");
    case Inutilizacao: return QStringLiteral("Enviando pedido de Inutilização...");
    case Recibo: return QStringLiteral("Consultando Recibo de Lote...");
    case Cadastro: return QStringLiteral("Consultando Cadastro...");
    case Email: return QStringLiteral("Enviando Email...");
    case CCe: return QStringLiteral("Enviando Carta de Correção...");
    case Evento: return QStringLiteral("Enviando Evento...");
    case Idle:
    case ConsNFeDest:
    case DownloadNFe:
    case AdmCSCNFCe:
    case DistDFeInt:
    case EnvioWebService: return {};
    }
    return {};
}

// The sequence name is pasted into the SQL text, not bound. Pass only fixed sequence names. The
// value comes back narrowed to int.
int nextval(db::Connection &conn, const char *sequence)
{
    return static_cast<int>(EncontraValor(conn, QStringLiteral("select nextval('%1')").arg(QLatin1String(sequence))).toInt());
}

} // namespace

// Throws std::logic_error when setDM has not been given a module, so callers never touch a null
// pointer.
TDM &DM()
{
    if (!g_dm)
        throw std::logic_error("data module not created");
    return *g_dm;
}

// Does not take ownership. Passing nullptr makes DM() throw again.
void setDM(TDM *dm) { g_dm = dm; }

// The datasets are built over FDDBCorvane, so that connection must be declared before them in the
// class. It is, so it is constructed first.
TDM::TDM(QString dir)
    : FDQueryAbertura(FDDBCorvane, QStringLiteral("abertura")),
      FDQueryEstado(FDDBCorvane, QStringLiteral("estado")),
      FDQueryMv(FDDBCorvane, QStringLiteral("mv")),
      FDQueryCup(FDDBCorvane, QStringLiteral("cupom")),
      FDQueryItem(FDDBCorvane, QStringLiteral("item")),
      FDQueryPDV(FDDBCorvane, QStringLiteral("pdv")),
      FDQueryEmp(FDDBCorvane, QStringLiteral("emp")),
      FDQueryBal(FDDBCorvane, QStringLiteral("bal")),
      dir_(std::move(dir))
{
    // Only the latest opening by start time: new receipts take their cupabertcod from this single
    // row.
    FDQueryAbertura.setSql(QStringLiteral("select * from abertura order by abertinihorario desc limit 1"));
    FDQueryEstado.setSql(QStringLiteral("select * from estado"));
    FDQueryMv.setSql(QStringLiteral("select * from mv limit 1"));
    // The receipt with the highest number is the one in hand after opening.
    FDQueryCup.setSql(QStringLiteral("select * from cupom order by cupnum desc limit 1"));
    // :0 is the receipt key, bound by FDQueryCupAfterScroll each time FDQueryCup moves.
    FDQueryItem.setSql(QStringLiteral("select * from item where itemcupcod=:0"));
    FDQueryPDV.setSql(pdvSelect());
    FDQueryEmp.setSql(QStringLiteral("select * from emp"));
    FDQueryBal.setSql(QStringLiteral("select * from bal limit 1"));

    // The lambdas capture this, so a TDM must not be copied or moved while its datasets can still
    // fire hooks.
    FDQueryAbertura.onNewRecord = [this](Dataset &ds) { FDQueryAberturaNewRecord(ds); };
    FDQueryCup.onNewRecord = [this](Dataset &ds) { FDQueryCupNewRecord(ds); };
    FDQueryItem.onNewRecord = [this](Dataset &ds) { FDQueryItemNewRecord(ds); };
    FDQueryMv.onNewRecord = [this](Dataset &ds) { FDQueryMvNewRecord(ds); };
    FDQueryCup.afterScroll = [this](Dataset &ds) { FDQueryCupAfterScroll(ds); };
    // By default, NFCeStatusChange uses this to repaint the status window during a blocking
    // web-service call. Tests can replace it.
    processEvents = [] { QCoreApplication::processEvents(); };
}

// Each call rebuilds the path from dir_. Every reader opens the file anew, so edits to
// CorvanePDV.ini take effect on the next read.
QString TDM::iniPath() const { return QDir(dir_).filePath(QStringLiteral("CorvanePDV.ini")); }

void TDM::DataModuleCreate()
{
    // The values are kept in fields, because GravarConfiguracaoJasper later writes server, port
    // and database into conf.ini.
    const IniFile ini(iniPath());
    server = ini.readString("Local", "server");
    port = ini.readString("Local", "port");
    user_name = ini.readString("Local", "user_name");
    password = ini.readString("Local", "password");
    database = ini.readString("Local", "database");
    // Closing first lets this run again to reconnect. Whatever open throws reaches the caller.
    FDDBCorvane.close();
    FDDBCorvane.open(db::ConnectionSettings{server, port, user_name, password, database});
}

bool TDM::PodeIniciar()
{
    // Always true. conf.ini is written before anything else starts, and a failure to write it does
    // not stop start-up.
    GravarConfiguracaoJasper();
    return true;
}

void TDM::GravarConfiguracaoJasper()
{
    // The old file is removed first. QFile::setPermissions then applies to a freshly created file
    // and not to one left by another user.
    const QString path = QDir(dir_).filePath(QStringLiteral("conf.ini"));
    QFile::remove(path);
    QFile f(path);
    // The viewer's login is in it: readable by the shop's user only.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Text))
        return;
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // server, port and database are the ones read by DataModuleCreate, which therefore has to run
    // first. The viewer credentials come from build-time macros.
    const QString text = QStringLiteral("[Jasper]\ndriverName=org.postgresql.Driver\nurl=jdbc:postgresql://%1:%2/%3\n"
                                        "userName=%4\npassWord=%5\n")
                             .arg(server, port, database, QStringLiteral(CORVANE_VIEWER_USER),
                                  QStringLiteral(CORVANE_VIEWER_PASSWORD));
    f.write(text.toUtf8());
}

// Reads section Retag at every call. Zero limits pass through to ConnectionSettings unchanged.
void TDM::ConectarRetag(int conexaoMs, int comandoMs, int redeMs)
{
    const IniFile ini(iniPath());
    const db::ConnectionSettings s{ini.readString("Retag", "server_remoto"), ini.readString("Retag", "port_remoto"),
                                   ini.readString("Retag", "user_name_remoto"),
                                   ini.readString("Retag", "password_remoto"),
                                   ini.readString("Retag", "database_remoto"), conexaoMs, comandoMs, redeMs};
    // Closing before opening makes a repeated call a reconnection. If the open fails, FDDBRemoto
    // is left closed.
    FDDBRemoto.close();
    FDDBRemoto.open(s);
}

void TDM::ValidaBanco(const std::function<void(const QString &)> &mensagem)
{
    // The callback is optional; with none the check runs silently.
    if (mensagem)
        mensagem(QStringLiteral("Conferindo tabelas..."));
    // Only what the catalogue lacks is changed: a current schema takes no lock.
    const schema::Catalogue catalogo = schema::readCatalogue(FDDBCorvane);
    // Tables are created before columns are checked, so a column text can rely on its table
    // existing. Both are worked out from the same catalogue read once.
    if (const QString tabelas = schema::checkTablesText(&catalogo); !tabelas.isEmpty())
        db::ExecutaQuery(FDDBCorvane, tabelas, QString());
    // Empty texts mean that table's columns already match and nothing is executed.
    for (const QString &text : schema::checkColumnTexts(&catalogo))
        if (!text.isEmpty())
            db::ExecutaQuery(FDDBCorvane, text, QString());
}

void TDM::CarregarACBR()
{
    // 1. One row with every value this configuration needs; fixed-width columns without their
    //    padding.
    QStringList cols;
    // Each column is a scalar subselect, so the outer select always yields exactly one row. A
    // missing pdv or emp row gives nulls rather than no row. More than one row in either table
    // makes the subselect fail in PostgreSQL.
    for (const char *c : {"pdvimpressoranfce", "pdvsefazambiente", "pdvcertnumserie", "pdvidcsc", "pdvcsc",
                          "pdvnfesslcryptlib", "pdvnfesslhttplib", "pdvnfessllib", "pdvnfesslxmlsignlib", "pdvnfessltype",
                          "pdvsatmodelo", "pdvsatversao", "pdvnum"})
        cols << QStringLiteral("(select %1 from pdv) as %1").arg(QLatin1String(c));
    for (const char *c : {"pdvpreviewdanfe", "pdvtefrede", "pdvusatef", "pdvusasat", "pdvsatarqlog", "pdvsatdll",
                          "pdvsatcodativacao", "pdvsatshcnpj", "pdvenvcont", "pdvsatshassinatura"})
        cols << QStringLiteral("(select cast(%1 as varchar) from pdv) as %1").arg(QLatin1String(c));
    // Null becomes "00" and only the first two characters count. For example, "12 Epson" reads
    // "12", and toInt at the model line gives 12.
    cols << QStringLiteral("(select trim(SUBSTRING(coalesce(pdvimpressoramodelo,'00'),1,2)) from pdv) as pdvimpressoramodelo");
    for (const char *c : {"empcnpj", "empie"})
        cols << QStringLiteral("(select %1 from emp) as %1").arg(QLatin1String(c));
    for (const char *c : {"empuf", "empregtrib"})
        cols << QStringLiteral("(select cast(%1 as varchar) from emp) as %1").arg(QLatin1String(c));
    db::Query q(FDDBCorvane);
    q.setSql(QStringLiteral("select ") + cols.join(QStringLiteral(", ")));
    db::sql_OpenQuery(q);
    // Both lambdas read through q, so they are only valid while q is open in this function.
    const auto f = [&q](const char *name) { return q.field(QLatin1String(name)); };
    const auto texto = [&f](const char *name) { return f(name).toString(); };
    const IniFile ini(iniPath());

    // 2. The design state; the certificate comes from the store by its serial number.
    nfce = NfceSettings{};

    // 3-5.
    cont = EncontraValor(FDDBCorvane, QStringLiteral("select pdvenvcont from pdv"), QString()).toString();
    // Only an exact "S" turns SAT or TEF on; anything else, null included, leaves it off.
    UsaSat = texto("pdvusasat") == u"S";
    UsaTef = texto("pdvusatef") == u"S";
    signAC = texto("pdvsatshassinatura");
    codigoDeAtivacao = texto("pdvsatcodativacao");

    // 6.
    QString validacao;
    // Checks are gathered into one message. A missing printer or an unknown environment is shown,
    // but configuration still continues.
    if (f("pdvimpressoranfce").isEmpty())
        validacao += QStringLiteral("-Informe o caminho da impressora NFCe!\r\n");
    const QString ambiente = texto("pdvsefazambiente");
    if (ambiente != u"H" && ambiente != u"P")
        validacao += QStringLiteral("-Informe se ambiente homologação ou produção!\r\n");
    if (!validacao.isEmpty())
        Mensagem(validacao, Informacao);

    // 7. Security libraries, in this order: the SSL library brings its companions over the
    //    cryptography and HTTP chosen before it; the XML signature chosen after it wins over its
    //    companion.
    const auto escolha = [&texto](const char *column, std::initializer_list<const char *> nomes) -> QString {
        const QString v = texto(column);
        for (const char *n : nomes)
            if (v == QLatin1String(n))
                return v;
        return {};
    };
    const QString crypt = escolha("pdvnfesslcryptlib", {"cryNone", "cryOpenSSL", "cryCapicom", "cryWinCrypt"});
    const QString http =
        escolha("pdvnfesslhttplib", {"httpNone", "httpWinINet", "httpWinHttp", "httpOpenSSL", "httpIndy"});
    const QString lib =
        escolha("pdvnfessllib", {"libNone", "libOpenSSL", "libCapicom", "libCapicomSoap", "libWinCrypt", "libCustom"});
    const QString xmlSign =
        escolha("pdvnfesslxmlsignlib", {"xsNone", "xsXmlSec", "xsMsXml", "xsMsXmlCapicom", "xsLibXml2"});
    const QString tipo = escolha("pdvnfessltype", {"LT_all", "LT_SSLv2", "LT_SSLv3", "LT_TLSv1", "LT_TLSv1_1",
                                                   "LT_TLSv1_2", "LT_TLSv1_3", "LT_SSHv2"});
    if (!crypt.isEmpty())
        nfce.sslCryptLib = crypt;
    if (!http.isEmpty())
        nfce.sslHttpLib = http;
    // Example: crypt cryCapicom and lib libOpenSSL give sslCryptLib cryOpenSSL, because the
    // companion row overwrites the earlier choice. An xsLibXml2 signature choice still wins
    // afterwards, at the xmlSign step.
    if (!lib.isEmpty()) {
        nfce.sslLib = lib;
        struct Companheiras {
            const char *lib, *crypt, *http, *xmlSign;
        };
        static constexpr Companheiras companheiras[] = {{"libNone", "cryNone", "httpNone", "xsNone"},
                                                        {"libOpenSSL", "cryOpenSSL", "httpOpenSSL", "xsXmlSec"},
                                                        {"libCapicom", "cryCapicom", "httpWinINet", "xsMsXmlCapicom"},
                                                        {"libCapicomSoap", "cryCapicom", "httpIndy", "xsMsXmlCapicom"},
                                                        {"libWinCrypt", "cryWinCrypt", "httpWinHttp", "xsLibXml2"}};
        for (const Companheiras &c : companheiras)
            if (lib == QLatin1String(c.lib)) {   // libCustom keeps the others
                nfce.sslCryptLib = QLatin1String(c.crypt);
                nfce.sslHttpLib = QLatin1String(c.http);
                nfce.sslXmlSignLib = QLatin1String(c.xmlSign);
            }
    }
    if (!xmlSign.isEmpty())
        nfce.sslXmlSignLib = xmlSign;
    if (!tipo.isEmpty())
        nfce.sslType = tipo;
    // The issuer always works on OpenSSL, xmlsec and libcurl over TLS 1.2 or later: a library or
    // protocol the till chose that cannot be had here is said once. The design values, not
    // chosen, are not.
    static const QStringList semSuporte{QStringLiteral("cryCapicom"),  QStringLiteral("cryWinCrypt"),
                                        QStringLiteral("httpWinINet"), QStringLiteral("httpWinHttp"),
                                        QStringLiteral("httpIndy"),    QStringLiteral("libCapicom"),
                                        QStringLiteral("libCapicomSoap"), QStringLiteral("libWinCrypt"),
                                        QStringLiteral("xsMsXml"),     QStringLiteral("xsMsXmlCapicom")};
    static const QStringList protocolosAntigos{QStringLiteral("LT_SSLv2"), QStringLiteral("LT_SSLv3"),
                                               QStringLiteral("LT_TLSv1"), QStringLiteral("LT_TLSv1_1"),
                                               QStringLiteral("LT_SSHv2")};
    QStringList bibliotecas;
    // A library is reported only if the till chose it and it survived the companion overwrite. For
    // example, cryCapicom replaced by cryOpenSSL through libOpenSSL is not reported. Empty choices
    // never match the list.
    for (const auto &[escolhida, efetiva] : {std::pair{crypt, nfce.sslCryptLib}, std::pair{http, nfce.sslHttpLib},
                                             std::pair{lib, nfce.sslLib}, std::pair{xmlSign, nfce.sslXmlSignLib}})
        if (escolhida == efetiva && semSuporte.contains(escolhida))
            bibliotecas << escolhida;
    QString avisoSeguranca;
    if (!bibliotecas.isEmpty())
        avisoSeguranca += (bibliotecas.size() == 1 ? QStringLiteral("-A biblioteca %1 não existe")
                                                   : QStringLiteral("-As bibliotecas %1 não existem"))
                              .arg(bibliotecas.join(QStringLiteral(", "))) +
                          QStringLiteral(" nesta plataforma; o emissor usa OpenSSL, xmlsec e libcurl.\r\n");
    // An empty or LT_TLSv1_2/LT_TLSv1_3/LT_all choice is not in the list, so no warning.
    if (protocolosAntigos.contains(tipo))
        avisoSeguranca +=
            QStringLiteral("-O protocolo %1 não é usado; o emissor conversa com a SEFAZ em TLS 1.2 ou superior.\r\n").arg(tipo);
    if (!avisoSeguranca.isEmpty())
        Mensagem(avisoSeguranca, Informacao);

    // 8. The DANFE.
    nfce.impressora = texto("pdvimpressoranfce");
    nfce.mostraPreview = texto("pdvpreviewdanfe") == u"S";

    // 9. The document (model 65, layout 4.00); "P", empty and null all mean production. What the
    //    rows do not hold comes from section NFCe of CorvanePDV.ini.
    nfce.idCSC = texto("pdvidcsc");
    nfce.CSC = texto("pdvcsc");
    nfce.numeroSerie = texto("pdvcertnumserie");
    nfce.uf = texto("empuf");
    nfce.homologacao = ambiente == u"H";
    // Only the exact text "300" selects 300. Anything else, empty included, gives 200.
    nfce.versaoQRCode = ini.readString("NFCe", "versao_qrcode", QString()) == u"300" ? 300 : 200;
    nfce.pastaCertificados = ini.readString("NFCe", "pasta_certificados", QString());
    nfce.servidor = ini.readString("NFCe", "servidor", QString());
    nfce.pastaConfianca = ini.readString("NFCe", "pasta_confianca", corvane::nfce::defaultTrustFolder());
    // Non-numeric, zero or negative values fall back to the default. For example,
    // tempo_conexao_ms=0 gives 3000.
    const auto tempo = [&ini](const char *chave, int padrao) {
        bool ok = false;
        const int ms = ini.readString("NFCe", chave, QString()).toInt(&ok);
        return ok && ms > 0 ? ms : padrao;
    };
    nfce.tempoConexaoMs = tempo("tempo_conexao_ms", 3000);
    nfce.tempoRespostaMs = tempo("tempo_resposta_ms", 10000);
    nfce.respTecCNPJ = ini.readString("NFCe", "resptec_cnpj", QString());
    nfce.respTecContato = ini.readString("NFCe", "resptec_contato", QString());
    nfce.respTecEmail = ini.readString("NFCe", "resptec_email", QString());
    nfce.respTecFone = ini.readString("NFCe", "resptec_fone", QString());

    // 10. TEF: the client's identification and options are its design values.
    tef = TefSettings{};
    // Without an ini entry, the library and folder are taken relative to the program's folder.
    tef.biblioteca = ini.readString("TEF", "biblioteca", dir_ + QStringLiteral("/PGWebLib.so"));
    tef.pasta = ini.readString("TEF", "pasta", dir_ + QStringLiteral("/TEF"));
    // Skipped when TEF is off or no client has installed the hook. A failure is only shown, so the
    // till still starts.
    if (UsaTef && inicializarTef) {
        try {
            inicializarTef(tef);
        } catch (const std::exception &e) {
            Mensagem(QString::fromUtf8(e.what()), Informacao);
        }
    }

    // 11. Receipt printer: the till's printer name, "RAW:" naming the printer's own port.
    impressora.deactivate();
    impressora.setPort(QStringLiteral("RAW:") + nfce.impressora);
    impressora.setCutPaper(true);
    impressora.setTranslateTags(true);
    impressora.setModel(escpos::modelFromNumber(texto("pdvimpressoramodelo").toInt()));
    // Fixed layout: five feed lines between receipts and one QR-code size for every model.
    impressora.setLinesBetweenReceipts(5);
    impressora.setQRCode(2, 4, 0);
    const QString contingencia = ini.readString("Impressora", "arquivo_contingencia", QString());
    if (!contingencia.isEmpty())
        impressora.setFallbackFile(contingencia);
    if (impressora.port().isEmpty())
        throw std::runtime_error("Porta da impressora TEF não definida");
    // A second failure, on the fallback file itself, is not caught and propagates to the caller.
    try {
        impressora.activate();
    } catch (const std::exception &) {
        // The printer cannot be reached (or has no name): its output goes to the fallback file.
        impressora.setPort(QStringLiteral("file:") + QFileInfo(impressora.fallbackFile()).absoluteFilePath());
        satInicializado = false;
        impressora.activate();
    }

    // 12. The sale screen applies CBOpHabilitado to its check box.
    FTefRede = texto("pdvtefrede");
    CBOpHabilitado = texto("pdvusatef") != u"S";

    // 13. SAT; the device itself is initialised when the sale screen starts and before each sale.
    if (UsaSat) {
        // Filled only when SAT is on; otherwise sat keeps whatever it held before.
        sat.modelo = static_cast<int>(f("pdvsatmodelo").toInt());
        sat.arqLog = texto("pdvsatarqlog");
        sat.nomeDLL = texto("pdvsatdll");
        sat.numeroCaixa = static_cast<int>(f("pdvnum").toInt());
        sat.homologacao = ambiente == u"H";
        sat.ideCNPJ = texto("pdvsatshcnpj");
        // SAT test devices accept only this emitter.
        sat.emitCNPJ = sat.homologacao ? QStringLiteral("11111111111111") : texto("empcnpj");
        sat.emitIE = sat.homologacao ? QStringLiteral("111.111.111.111") : texto("empie");
        sat.simplesNacional = texto("empregtrib") == u"SN";
        sat.paginaDeCodigo = 0;
        sat.ehUTF8 = true;
        sat.versaoDadosEnt = f("pdvsatversao").toDouble();
    }
    // 14. The query closes with q.
}

void TDM::NFCeStatusChange(nfce::Status status)
{
    // Idle hides the window but keeps it, so the next conversation reuses the same window.
    if (status == nfce::Status::Idle) {
        if (FormStatus)
            FormStatus->hide();
    } else if (const QString texto = textoStatus(status); !texto.isEmpty()) {
        // The window is built once, on the first step that has a text. With no factory the steps
        // show nothing.
        if (!FormStatus && statusWindowFactory)
            FormStatus = statusWindowFactory();
        if (FormStatus) {
            FormStatus->setStatus(texto);
            FormStatus->showOnTop();
        }
    }
    // Runs for every status, Idle and silent steps included, so the interface keeps responding
    // during the conversation.
    if (processEvents)
        processEvents();
}

void TDM::FDQueryAberturaNewRecord(Dataset &ds)
{
    // The key is drawn from the sequence at insert time, before the row is saved, so other
    // datasets can refer to it at once.
    ds.setField(QStringLiteral("abertcod"), nextval(FDDBCorvane, "abertura_abertcod_seq"));
}

void TDM::FDQueryCupNewRecord(Dataset &ds)
{
    // A sequence number used by an insert that is later cancelled is simply skipped.
    ds.setField(QStringLiteral("cupcod"), nextval(FDDBCorvane, "cupom_cupcod_seq"));
    ds.setField(QStringLiteral("cuppdvnum"), NumeroPDVLogado);
    // FDQueryAbertura must be open on the current opening before a receipt is inserted; otherwise
    // the receipt gets whatever field() yields for no row.
    ds.setField(QStringLiteral("cupabertcod"), FDQueryAbertura.field(QStringLiteral("abertcod")));
}

void TDM::FDQueryItemNewRecord(Dataset &ds)
{
    // FDQueryCup must be standing on the receipt the line belongs to.
    const Value pdv = FDQueryCup.field(QStringLiteral("cuppdvcod"));
    const Value opnf = FDQueryCup.field(QStringLiteral("cupopnfcod"));
    const Value cup = FDQueryCup.field(QStringLiteral("cupcod"));
    // The line's number: one more than the receipt's highest, cancelled lines included (numbers
    // are never reused). The lines dataset holds every line of the receipt in hand, so this is
    // what "max(itemseq)+1 from item where itempdvcod, itemopnfcod, itemcupcod" reads. The key
    // (itemcod) is left to the column's default, nextval of its sequence, as the row is saved.
    int seq = 0;
    const int colPdv = ds.position(QStringLiteral("itempdvcod")), colOpnf = ds.position(QStringLiteral("itemopnfcod")),
              colCup = ds.position(QStringLiteral("itemcupcod")), colSeq = ds.position(QStringLiteral("itemseq"));
    for (int r = 0; r < ds.recordCount(); ++r) {
        if (r == ds.recNo() || ds.valueAt(r, colPdv) != pdv || ds.valueAt(r, colOpnf) != opnf || ds.valueAt(r, colCup) != cup)
            continue;
        seq = std::max(seq, static_cast<int>(ds.valueAt(r, colSeq).toInt()));
    }
    ds.setField(QStringLiteral("itemlojacod"), FDQueryCup.field(QStringLiteral("cuplojacod")));
    ds.setField(QStringLiteral("itempdvcod"), pdv);
    ds.setField(QStringLiteral("itemopnfcod"), opnf);
    ds.setField(QStringLiteral("itemcupcod"), cup);
    // Local wall-clock time of the till.
    ds.setField(QStringLiteral("itemcadhorario"), QDateTime::currentDateTime());
    ds.setField(QStringLiteral("itemseq"), seq + 1);
}

void TDM::FDQueryMvNewRecord(Dataset &ds)
{
    ds.setField(QStringLiteral("mvcod"), nextval(FDDBCorvane, "mv_mvcod_seq"));
}

void TDM::FDQueryCupAfterScroll(Dataset &ds)
{
    // Rebinding needs a close and reopen; the dataset is requeried for every scroll.
    FDQueryItem.close();
    // A receipt without a key binds 0, which matches no line, so the lines dataset opens empty
    // rather than failing on a null parameter.
    FDQueryItem.setParams(ds.field(QStringLiteral("cupcod")).isEmpty() ? Value(0) : ds.field(QStringLiteral("cupcod")));
    FDQueryItem.open();
}

} // namespace corvane::pos
