#include "pos/till/datamodule.h"

#include "common/db/sqlhelpers.h"
#include "common/prompt/prompter.h"
#include "common/schema/schema.h"
#include "common/util/inifile.h"
#include "pos/till/funcao.h"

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

TDM *g_dm = nullptr;

// The till's columns by name; the software house's signature is read as text.
QString pdvSelect()
{
    QStringList cols;
    for (const schema::Column &c : schema::findTable(QStringLiteral("pdv"))->columns)
        cols << (c.name == u"pdvsatshassinatura" ? QStringLiteral("cast(pdvsatshassinatura as varchar) as pdvsatshassinatura")
                                                 : c.name);
    return QStringLiteral("select ") + cols.join(QStringLiteral(", ")) + QStringLiteral(" FROM public.pdv");
}

int nextval(db::Connection &conn, const char *sequence)
{
    return static_cast<int>(EncontraValor(conn, QStringLiteral("select nextval('%1')").arg(QLatin1String(sequence))).toInt());
}

} // namespace

TDM &DM()
{
    if (!g_dm)
        throw std::logic_error("data module not created");
    return *g_dm;
}

void setDM(TDM *dm) { g_dm = dm; }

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
    FDQueryAbertura.setSql(QStringLiteral("select * from abertura order by abertinihorario desc limit 1"));
    FDQueryEstado.setSql(QStringLiteral("select * from estado"));
    FDQueryMv.setSql(QStringLiteral("select * from mv limit 1"));
    FDQueryCup.setSql(QStringLiteral("select * from cupom order by cupnum desc limit 1"));
    FDQueryItem.setSql(QStringLiteral("select * from item where itemcupcod=:0"));
    FDQueryPDV.setSql(pdvSelect());
    FDQueryEmp.setSql(QStringLiteral("select * from emp"));
    FDQueryBal.setSql(QStringLiteral("select * from bal limit 1"));

    FDQueryAbertura.onNewRecord = [this](Dataset &ds) { FDQueryAberturaNewRecord(ds); };
    FDQueryCup.onNewRecord = [this](Dataset &ds) { FDQueryCupNewRecord(ds); };
    FDQueryItem.onNewRecord = [this](Dataset &ds) { FDQueryItemNewRecord(ds); };
    FDQueryMv.onNewRecord = [this](Dataset &ds) { FDQueryMvNewRecord(ds); };
    FDQueryCup.afterScroll = [this](Dataset &ds) { FDQueryCupAfterScroll(ds); };
}

QString TDM::iniPath() const { return QDir(dir_).filePath(QStringLiteral("CorvanePDV.ini")); }

void TDM::DataModuleCreate()
{
    const IniFile ini(iniPath());
    server = ini.readString("Local", "server");
    port = ini.readString("Local", "port");
    user_name = ini.readString("Local", "user_name");
    password = ini.readString("Local", "password");
    database = ini.readString("Local", "database");
    FDDBCorvane.close();
    FDDBCorvane.open(db::ConnectionSettings{server, port, user_name, password, database});
}

bool TDM::PodeIniciar()
{
    GravarConfiguracaoJasper();
    return true;
}

void TDM::GravarConfiguracaoJasper()
{
    const QString path = QDir(dir_).filePath(QStringLiteral("conf.ini"));
    QFile::remove(path);
    QFile f(path);
    // The viewer's login is in it: readable by the shop's user only.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Text))
        return;
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QString text = QStringLiteral("[Jasper]\ndriverName=org.postgresql.Driver\nurl=jdbc:postgresql://%1:%2/%3\n"
                                        "userName=%4\npassWord=%5\n")
                             .arg(server, port, database, QStringLiteral(CORVANE_VIEWER_USER),
                                  QStringLiteral(CORVANE_VIEWER_PASSWORD));
    f.write(text.toUtf8());
}

void TDM::ConectarRetag()
{
    const IniFile ini(iniPath());
    const db::ConnectionSettings s{ini.readString("Retag", "server_remoto"), ini.readString("Retag", "port_remoto"),
                                   ini.readString("Retag", "user_name_remoto"),
                                   ini.readString("Retag", "password_remoto"),
                                   ini.readString("Retag", "database_remoto")};
    FDDBRemoto.close();
    FDDBRemoto.open(s);
}

void TDM::ValidaBanco(const std::function<void(const QString &)> &mensagem)
{
    if (mensagem)
        mensagem(QStringLiteral("Conferindo tabelas..."));
    // Only what the catalogue lacks is changed: a current schema takes no lock.
    const schema::Catalogue catalogo = schema::readCatalogue(FDDBCorvane);
    if (const QString tabelas = schema::checkTablesText(&catalogo); !tabelas.isEmpty())
        db::ExecutaQuery(FDDBCorvane, tabelas, QString());
    for (const QString &text : schema::checkColumnTexts(&catalogo))
        if (!text.isEmpty())
            db::ExecutaQuery(FDDBCorvane, text, QString());
}

void TDM::CarregarACBR()
{
    QStringList cols;
    for (const char *c : {"pdvimpressoranfce", "pdvsefazambiente", "pdvpreviewdanfe", "pdvcertnumserie", "pdvidcsc", "pdvcsc",
                          "pdvnfesslcryptlib", "pdvnfesslhttplib", "pdvnfessllib", "pdvnfesslxmlsignlib", "pdvnfessltype",
                          "pdvtefrede", "pdvusatef", "pdvusasat", "pdvsatmodelo", "pdvsatarqlog", "pdvsatdll",
                          "pdvsatcodativacao", "pdvsatversao", "pdvsatshcnpj", "pdvnum", "pdvenvcont"})
        cols << QStringLiteral("(select %1 from pdv) as %1").arg(QLatin1String(c));
    cols << QStringLiteral("(select cast(pdvsatshassinatura as varchar) from pdv) as pdvsatshassinatura")
         << QStringLiteral("(select trim(SUBSTRING(coalesce(pdvimpressoramodelo,'00'),1,2)) from pdv) as pdvimpressoramodelo");
    for (const char *c : {"empuf", "empcnpj", "empie", "empregtrib"})
        cols << QStringLiteral("(select %1 from emp) as %1").arg(QLatin1String(c));
    db::Query q(FDDBCorvane);
    q.setSql(QStringLiteral("select ") + cols.join(QStringLiteral(", ")));
    db::sql_OpenQuery(q);
    const auto f = [&q](const char *name) { return q.field(QLatin1String(name)); };

    cont = EncontraValor(FDDBCorvane, QStringLiteral("select pdvenvcont from pdv"), QString()).toString();
    UsaSat = f("pdvusasat").toString() == u"S";
    UsaTef = f("pdvusatef").toString() == u"S";
    signAC = f("pdvsatshassinatura").toString();
    codigoDeAtivacao = f("pdvsatcodativacao").toString();

    QString validacao;
    if (f("pdvimpressoranfce").isEmpty())
        validacao += QStringLiteral("-Informe o caminho da impressora NFCe!\r\n");
    const QString ambiente = f("pdvsefazambiente").toString();
    if (ambiente != u"H" && ambiente != u"P")
        validacao += QStringLiteral("-Informe se ambiente homologação ou produção!\r\n");
    if (!validacao.isEmpty())
        Mensagem(validacao, Informacao);

    // Receipt printer: the till's printer name, "RAW:" naming the printer's own port.
    impressora.deactivate();
    impressora.setPort(QStringLiteral("RAW:") + f("pdvimpressoranfce").toString());
    impressora.setCutPaper(true);
    impressora.setTranslateTags(true);
    impressora.setModel(escpos::modelFromNumber(f("pdvimpressoramodelo").toString().toInt()));
    impressora.setLinesBetweenReceipts(5);
    impressora.setQRCode(2, 4, 0);
    const QString contingencia = IniFile(iniPath()).readString("Impressora", "arquivo_contingencia", QString());
    if (!contingencia.isEmpty())
        impressora.setFallbackFile(contingencia);
    if (impressora.port().isEmpty())
        throw std::runtime_error("Porta da impressora TEF não definida");
    try {
        impressora.activate();
    } catch (const std::exception &) {
        // The printer cannot be reached (or has no name): its output goes to the fallback file.
        impressora.setPort(QStringLiteral("file:") + QFileInfo(impressora.fallbackFile()).absoluteFilePath());
        satInicializado = false;
        impressora.activate();
    }

    FTefRede = f("pdvtefrede").toString();
}

void TDM::FDQueryAberturaNewRecord(Dataset &ds)
{
    ds.setField(QStringLiteral("abertcod"), nextval(FDDBCorvane, "abertura_abertcod_seq"));
}

void TDM::FDQueryCupNewRecord(Dataset &ds)
{
    ds.setField(QStringLiteral("cupcod"), nextval(FDDBCorvane, "cupom_cupcod_seq"));
    ds.setField(QStringLiteral("cuppdvnum"), NumeroPDVLogado);
    ds.setField(QStringLiteral("cupabertcod"), FDQueryAbertura.field(QStringLiteral("abertcod")));
}

void TDM::FDQueryItemNewRecord(Dataset &ds)
{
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
    ds.setField(QStringLiteral("itemcadhorario"), QDateTime::currentDateTime());
    ds.setField(QStringLiteral("itemseq"), seq + 1);
}

void TDM::FDQueryMvNewRecord(Dataset &ds)
{
    ds.setField(QStringLiteral("mvcod"), nextval(FDDBCorvane, "mv_mvcod_seq"));
}

void TDM::FDQueryCupAfterScroll(Dataset &ds)
{
    FDQueryItem.close();
    FDQueryItem.setParams(ds.field(QStringLiteral("cupcod")).isEmpty() ? Value(0) : ds.field(QStringLiteral("cupcod")));
    FDQueryItem.open();
}

} // namespace corvane::pos
