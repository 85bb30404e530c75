// The sales export against a real back-office database: which receipts go, how each column
// arrives, the log of a run from the menu, and exactly once whatever stops a transfer (the
// program killed, either connection dropped, a COMMIT whose answer was lost).

#include "common/db/sqlhelpers.h"
#include "common/schema/backoffice.h"
#include "pos/till/funcao.h"
#include "pos/till/sincronismo.h"
#include "support/paymenttest.h"
#include "support/sessions.h"

#include <QFile>
#include <QTcpServer>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace corvane;
using namespace corvane::db;
using corvane::test::PaymentTest;
using corvane::test::ScratchDatabase;

namespace {

// The export page of the menu, as the run reads and writes it.
struct Pagina : pos::PaginaExportacao {
    QDate de_ = QDate::currentDate(), ate_ = QDate::currentDate();
    QString cupons_;
    bool sql_ = false;
    QStringList linhas;
    std::vector<std::tuple<int, int, bool>> gauges;
    QDate de() const override { return de_; }
    QDate ate() const override { return ate_; }
    QString cupons() const override { return cupons_; }
    bool exibirSql() const override { return sql_; }
    void log(const QStringList &l) override { linhas = l; }
    void gauge(int m, int p, bool v) override { gauges.emplace_back(m, p, v); }
};

class Exportacao : public PaymentTest {
protected:
    void SetUp() override
    {
        PaymentTest::SetUp();
        retaguarda = std::make_unique<ScratchDatabase>(false);
        remoto().exec(schema::backofficeStatements().join(";\n"));
        escreverIni(retaguarda->name());
        pos::CodigoPDVLogado = 1;
    }
    void TearDown() override
    {
        dm->FDDBRemoto.close();
        remoto_.reset();
        retaguarda.reset();
        PaymentTest::TearDown();
    }
    void escreverIni(const QString &banco, const QString &porta = {})
    {
        QFile ini(dir.filePath("CorvanePDV.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(QStringLiteral("[Retag]\nserver_remoto=%1\nport_remoto=%2\nuser_name_remoto=\npassword_remoto=\n"
                                 "database_remoto=%3\n")
                      .arg(porta.isEmpty() ? QString() : QStringLiteral("127.0.0.1"), porta, banco)
                      .toUtf8());
    }
    Connection &remoto()
    {
        if (!remoto_) {
            remoto_ = std::make_unique<Connection>();
            remoto_->open(retaguarda->settings());
        }
        return *remoto_;
    }
    qint64 noRemoto(const QString &sql, const Parametro &p = {}) { return EncontraValor(remoto(), sql, p).toInt(); }

    // A closed receipt of the demo till with two lines (the second cancelled), two payments (the
    // second cancelled) and an instalment of the first.
    qint64 cupom(int opnf, const QString &situacao, const QDateTime &fim = QDateTime::currentDateTime(),
                 const QString &pisCofins = "01")
    {
        const qint64 cup = EncontraValor("insert into cupom (cuplojacod, cuppdvcod, cupsta, cupopnfcod, cupfimhorario, "
                                         "cupsefazsituacao, cuptotal, cuppago, cupnum, cupserie) "
                                         "values (1, 1, 'FECHADO', :0, :1, :2, 12.34, 12.34, 7, 1) returning cupcod",
                                         {Value(opnf), Value(fim), Value(situacao)})
                               .toInt();
        for (int seq : {1, 2})
            ExecutaQuery("insert into item (itemlojacod, itempdvcod, itemcupcod, itemopnfcod, itemseq, itemprocod, "
                         "itemprodes, itemqt, itemvlven, itemvltotal, itemtribcstpiscofinscod, itemcanchorario) "
                         "values (1, 1, :0, :1, :2, 1, 'ARROZ \"TIPO 1\" 5KG', 1.5, 8.2267, 12.34, :3, "
                         "case when :2 = 2 then now() end)",
                         {Value(cup), Value(opnf), Value(seq), Value(pisCofins)});
        for (int seq : {1, 2}) {
            const qint64 pag = EncontraValor("insert into pag (paglojacod, pagpdvcod, pagopnfcod, pagcupcod, pagseq, "
                                             "pagfincod, pagcobcod, pagplpgcod, pagvalor, pagcanchorario) "
                                             "values (1, 1, :0, :1, :2, 1, 1, 0, 12.34, case when :2 = 2 then now() end) "
                                             "returning pagcod",
                                             {Value(opnf), Value(cup), Value(seq)})
                                   .toInt();
            if (seq == 1)
                ExecutaQuery("insert into parc (parclojacod, parcpdvcod, parcopnfcod, parccupcod, parcpagcod, parcseq, "
                             "parcvalor, parcdtvenc) values (1, 1, :0, :1, :2, 1, 12.34, '2027-01-10')",
                             {Value(opnf), Value(cup), Value(pag)});
        }
        return cup;
    }
    QString pendentes()
    {
        return EncontraValor("select coalesce(string_agg(cupcod::text, ',' order by cupcod), '') from cupom "
                             "where cupprochorario is null and cupsta = 'FECHADO'")
            .toString();
    }
    QString naRetaguarda()
    {
        return EncontraValor(remoto(), "select coalesce(string_agg(cupcod::text, ',' order by cupcod), '') from pdv.cupom")
            .toString();
    }
    pos::Sincronismo &sinc() { return till->sincronismo(); }

    std::unique_ptr<ScratchDatabase> retaguarda;
    std::unique_ptr<Connection> remoto_;
};

TEST_F(Exportacao, SettledReceiptsGoOnceWithTheirRowsAsTyped)
{
    const qint64 pedido = cupom(1, "NAO ENVIADO");          // "G": whatever its situation
    const qint64 nfce = cupom(2, "AUTORIZADO");
    const qint64 aguardando = cupom(2, "CONTINGENCIA");     // still waiting for the authority
    const qint64 rejeitado = cupom(2, "REJEITADO");
    const qint64 ontem = cupom(1, "", QDateTime::currentDateTime().addDays(-1));
    ExecutaQuery("update cupom set cupsefazxml = '<NFe>ação &amp; \"aspas\"</NFe>', cupsefazprotocolo = '1352' "
                 "where cupcod = :0",
                 nfce);
    const qint64 aberto = cupom(1, "");
    ExecutaQuery("update cupom set cupsta = 'ABERTO' where cupcod = :0", aberto);

    Pagina pagina;
    sinc().Exportar("FISCAL", &pagina);
    EXPECT_EQ(naRetaguarda(), QString("%1,%2").arg(pedido).arg(nfce));
    EXPECT_EQ(pendentes(), QString("%1,%2,%3").arg(aguardando).arg(rejeitado).arg(ontem));
    EXPECT_EQ(pagina.linhas, QStringList({"----------------------------------------", "*** CAIXA 01", "", "- Cupom...",
                                          " ok (2)", "", "Ok"}));
    EXPECT_EQ(std::get<0>(pagina.gauges.front()), 2);
    EXPECT_FALSE(std::get<2>(pagina.gauges.back()));
    EXPECT_TRUE(prompts.messages.isEmpty()) << qPrintable(prompts.messages.join('\n'));

    // Each receipt as the back office got it: NULLs as zeros except the listed ones, numbers as
    // they were, the export's time, the XML as text or NULL.
    const Value r = EncontraValor(remoto(), "select cupclicod = 0, cupvendcod = 0, cupclicnpjcpf = '', "
                                            "cupinihorario = '1899-12-30 00:00:00', cupcanchorario is null, "
                                            "cupcancfiscalcod is null, cupsefazxml is null, cuptotal::text, "
                                            "cupprochorario > now() - interval '1 minute', cupnum "
                                            "from pdv.cupom where cupcod = :0",
                                  pedido);
    for (int i = 0; i < 7; ++i)
        EXPECT_TRUE(r[size_t(i)].toBool()) << i;
    EXPECT_EQ(r[7].toString(), "12.3400");
    EXPECT_TRUE(r[8].toBool());
    EXPECT_EQ(r[9].toInt(), 7);
    EXPECT_EQ(EncontraValor(remoto(), "select cupsefazxml || '|' || cupsefazprotocolo from pdv.cupom where cupcod = :0", nfce)
                  .toString(),
              "<NFe>ação &amp; \"aspas\"</NFe>|1352");

    // Cancelled lines stay behind; cancelled payments go with their time; the instalment keeps
    // its due date; the PIS/COFINS code arrives as a number.
    EXPECT_EQ(noRemoto("select count(*) from pdv.item where itemcupcod = :0 and itemseq = 1 and itemcanchorario is null "
                       "and itemtribcstpiscofinscod = 1 and itemprodes = 'ARROZ \"TIPO 1\" 5KG' and itemvlven = 8.2267",
                       pedido),
              1);
    EXPECT_EQ(noRemoto("select count(*) from pdv.item where itemcupcod = :0", pedido), 1);
    EXPECT_EQ(noRemoto("select count(*) from pdv.pag where pagcupcod = :0 and (pagseq = 2) = (pagcanchorario is not null)", pedido),
              2);
    EXPECT_EQ(noRemoto("select count(*) from pdv.parc where parccupcod = :0 and parcdtvenc = '2027-01-10' "
                       "and parccheqbanco is null and parccheqag = ''",
                       pedido),
              1);
    // The back office processed each one inside its transfer.
    EXPECT_EQ(noRemoto("select count(*) from pdv.processamento"), 2);

    // Twice in a row: nothing more goes.
    pagina.gauges.clear();
    sinc().Exportar("FISCAL", &pagina);
    EXPECT_EQ(pagina.linhas.at(4), " ok (0)");
    EXPECT_TRUE(pagina.gauges.empty());
    EXPECT_EQ(noRemoto("select count(*) from pdv.processamento"), 2);

    // The automatic run takes today only; yesterday's waits for a run over its date.
    sinc().Exportar("OPERADOR");
    EXPECT_EQ(sinc().exportados(), 0);
    pagina.de_ = pagina.ate_ = QDate::currentDate().addDays(-1);
    sinc().Exportar("FISCAL", &pagina);
    EXPECT_EQ(naRetaguarda(), QString("%1,%2,%3").arg(pedido).arg(nfce).arg(ontem));
}

TEST_F(Exportacao, TheReceiptListIsReadAsCodesAndShownQueriesAreTheRunsOwn)
{
    const qint64 a = cupom(1, ""), b = cupom(1, ""), c = cupom(1, "");
    Pagina pagina;
    for (const char *ruim : {"1; delete from cupom", "1,,2", "1.5", "abc", "1,"}) {
        SCOPED_TRACE(ruim);
        pagina.cupons_ = ruim;
        try {
            sinc().Exportar("FISCAL", &pagina);
            ADD_FAILURE() << "accepted";
        } catch (const std::exception &e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("Lista de cupons inválida")) << e.what();
        }
    }
    EXPECT_EQ(pendentes(), QString("%1,%2,%3").arg(a).arg(b).arg(c));

    pagina.cupons_ = QString(" %1 , %2").arg(a).arg(c);
    pagina.sql_ = true;
    sinc().Exportar("FISCAL", &pagina);
    EXPECT_EQ(naRetaguarda(), QString("%1,%2").arg(a).arg(c));
    ASSERT_EQ(prompts.messages.size(), 4);
    EXPECT_EQ(prompts.messages[0], pos::Sincronismo::sqlCupom(true));
    EXPECT_TRUE(prompts.messages[0].startsWith("select now() as horario,\nCOUNT(cupcod) OVER (ORDER BY 1) as numreg,\n"));
    EXPECT_TRUE(prompts.messages[1].endsWith("\nand itemcupcod=:2\nand cupcod = any(cast(:3 as int8[]))\norder by itemseq"));
    EXPECT_EQ(pos::Sincronismo::sqlInsert("pag").count('\n'), 23 + 1 + 3 + 1);
    EXPECT_TRUE(pos::Sincronismo::sqlInsert("pag").endsWith(":10,:11,:12,:13,:14,:15,:16,:17,:18,:19,\n:20,:21,:22\n)"));
}

TEST_F(Exportacao, AReceiptThatCannotGoStaysPendingAndTheOthersGo)
{
    const qint64 vazio = cupom(1, "", QDateTime::currentDateTime(), "");
    const qint64 bom = cupom(1, "");
    for (int vez = 0; vez < 2; ++vez) {
        prompts.messages.clear();
        sinc().Exportar("OPERADOR");
        ASSERT_EQ(prompts.messages.size(), 1);
        EXPECT_TRUE(prompts.messages[0].contains("itemtribcstpiscofinscod")) << qPrintable(prompts.messages[0]);
        EXPECT_EQ(pendentes(), QString::number(vazio));
    }
    EXPECT_EQ(naRetaguarda(), QString::number(bom));
    EXPECT_EQ(noRemoto("select count(*) from pdv.item where itemcupcod = :0", vazio), 0);

    // A back office that refuses a row: that receipt fails, worded by the database.
    ExecutaQuery("update item set itemtribcstpiscofinscod = '01' where itemcupcod = :0", vazio);
    remoto().exec("alter table pdv.item add constraint so_positivas check (itemqt < 1) not valid");
    sinc().Exportar("OPERADOR");
    EXPECT_TRUE(prompts.messages.last().contains("so_positivas")) << qPrintable(prompts.messages.last());
    EXPECT_EQ(pendentes(), QString::number(vazio));
    EXPECT_EQ(naRetaguarda(), QString::number(bom));

    // The same key held by another receipt (a till whose database was installed again): refused
    // as a duplicate, not taken for this one.
    const qint64 outro = cupom(1, "");
    remoto().exec("insert into pdv.cupom (cupcod, cuplojacod, cuppdvcod, cupfimhorario, cuptotal) "
                  "values (:0, 1, 1, '2020-01-02 10:00', 12.34)",
                  outro);
    sinc().Exportar("OPERADOR");
    EXPECT_TRUE(prompts.messages.last().contains("pkey")) << qPrintable(prompts.messages.last());
    EXPECT_EQ(pendentes(), QString("%1,%2").arg(vazio).arg(outro));
}

// A back office too busy to take a receipt within the automatic run's limit: the run stops at
// the first, with one message, and the receipts wait.
TEST_F(Exportacao, ABusyBackOfficeStopsTheAutomaticRunAtTheFirstReceipt)
{
    cupom(1, "");
    cupom(1, "");
    remoto().exec("begin");
    remoto().exec("lock table pdv.cupom in access exclusive mode");
    sinc().Exportar("OPERADOR");
    remoto().exec("rollback");
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_TRUE(prompts.messages[0].contains("statement timeout")) << qPrintable(prompts.messages[0]);
    EXPECT_EQ(sinc().exportados(), 0);
    sinc().Exportar("OPERADOR");
    EXPECT_EQ(sinc().exportados(), 2);
}

TEST_F(Exportacao, ConcentratorIsNotAskedToProcess)
{
    // The concentrator has no processing function: a call would fail every receipt.
    remoto_.reset();   // a template takes no other session
    Connection admin;
    admin.open(ConnectionSettings{{}, {}, {}, {}, "postgres"});
    admin.exec("drop database if exists dbconcentrador with (force)");
    admin.exec(QString("create database dbconcentrador template %1").arg(retaguarda->name()));
    {
        Connection c;
        c.open(ConnectionSettings{{}, {}, {}, {}, "dbconcentrador"});
        c.exec("drop function f_processar_cupom(int4, int4, int4)");
    }
    escreverIni("dbconcentrador");
    const qint64 cup = cupom(1, "");
    sinc().Exportar("OPERADOR");
    EXPECT_TRUE(prompts.messages.isEmpty()) << qPrintable(prompts.messages.join('\n'));
    EXPECT_EQ(pendentes(), "");
    dm->FDDBRemoto.close();
    {
        Connection c;
        c.open(ConnectionSettings{{}, {}, {}, {}, "dbconcentrador"});
        EXPECT_EQ(EncontraValor(c, "select count(*) from pdv.cupom where cupcod = :0", cup).toInt(), 1);
    }
    admin.exec("drop database dbconcentrador with (force)");
}

TEST_F(Exportacao, AnUnreachableBackOfficeTouchesNothingAndGivesUpQuickly)
{
    const qint64 cup = cupom(1, "");
    // A server that takes the connection and never answers.
    QTcpServer mudo;
    ASSERT_TRUE(mudo.listen(QHostAddress::LocalHost));
    escreverIni(retaguarda->name(), QString::number(mudo.serverPort()));
    try {
        sinc().Exportar("OPERADOR");
        ADD_FAILURE() << "exported";
    } catch (const DbError &e) {
        EXPECT_EQ(e.kind(), DbError::Kind::ConnectionLost);
        EXPECT_TRUE(e.message().contains("não respondeu a tempo")) << qPrintable(e.message());
    }
    // No section at all: its keys read "Erro ao ler o valor".
    QFile::remove(dir.filePath("CorvanePDV.ini"));
    EXPECT_THROW(sinc().Exportar("OPERADOR"), DbError);
    EXPECT_EQ(pendentes(), QString::number(cup));
    EXPECT_EQ(naRetaguarda(), "");
}

// The transfer stopped at each step, by the program's death or the loss of either connection:
// the next run leaves every receipt in the back office once, processed once, and marked.
TEST_F(Exportacao, EachReceiptArrivesExactlyOnceWhateverStopsATransfer)
{
    enum class Parada { Morte, RemotoCai, LocalCai, RespostaPerdida };
    struct Caso {
        const char *etapa;
        Parada parada;
    };
    const Caso casos[] = {
        {"lido", Parada::Morte},       {"enviado", Parada::Morte},       {"marcado", Parada::Morte},
        {"lido", Parada::RemotoCai},   {"enviado", Parada::RemotoCai},   {"lido", Parada::LocalCai},
        {"enviado", Parada::LocalCai}, {"enviado", Parada::RespostaPerdida},
    };
    std::vector<qint64> cupons;
    for (int i = 0; i < 3; ++i)
        cupons.push_back(cupom(1, ""));
    const QString todos = QString("%1,%2,%3").arg(cupons[0]).arg(cupons[1]).arg(cupons[2]);

    for (const Caso &caso : casos) {
        SCOPED_TRACE(QString("%1 %2").arg(caso.etapa).arg(int(caso.parada)).toStdString());
        dm->FDDBRemoto.close();
        remoto_.reset();
        remoto().exec("truncate pdv.cupom, pdv.item, pdv.pag, pdv.parc, pdv.processamento");
        ExecutaQuery("update cupom set cupprochorario = null");
        prompts.messages.clear();
        const qint64 alvo = cupons[1];

        if (caso.parada == Parada::Morte) {
            // A program of its own, killed at the step; this one's sessions are not touched.
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                pos::TDM dm2(dir.path());
                dm2.FDDBCorvane.open(database().settings());
                pos::Sincronismo s(dm2);
                const std::string etapa = caso.etapa;
                s.aoEtapa = [&](const char *e, qint64 c) {
                    if (c == alvo && etapa == e)
                        ::kill(::getpid(), SIGKILL);
                };
                try {
                    s.Exportar("OPERADOR");
                } catch (...) {
                }
                ::_exit(3);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        } else {
            sinc().aoEtapa = [&](const char *e, qint64 c) {
                if (c != alvo || qstrcmp(e, caso.etapa) != 0)
                    return;
                if (caso.parada == Parada::RemotoCai)
                    test::terminateSessions(retaguarda->name());
                else if (caso.parada == Parada::LocalCai)
                    test::terminateSessions(database().name());
                else
                    throw DbError("A conexão com o banco de dados foi perdida durante a gravação.", "08007");
            };
            try {
                sinc().Exportar("OPERADOR");
            } catch (const DbError &e) {
                // Only the local connection's loss leaves the run.
                EXPECT_EQ(caso.parada, Parada::LocalCai) << qPrintable(e.message());
            }
            sinc().aoEtapa = nullptr;
            if (caso.parada == Parada::RespostaPerdida) {
                // Found in the back office: marked and counted, nothing shown.
                EXPECT_TRUE(prompts.messages.isEmpty()) << qPrintable(prompts.messages.join('\n'));
                EXPECT_EQ(sinc().exportados(), 3);
            }
        }
        remoto_.reset();
        try {
            conn().exec("select 1");   // the test's own session may have ended with the till's
        } catch (const DbError &) {
        }
        sinc().Exportar("OPERADOR");
        EXPECT_EQ(pendentes(), "");
        EXPECT_EQ(naRetaguarda(), todos);
        EXPECT_EQ(noRemoto("select count(*) from pdv.processamento"), 3);
        EXPECT_EQ(noRemoto("select count(*) from pdv.item"), 3);
        EXPECT_EQ(noRemoto("select count(*) from pdv.parc"), 3);
    }
}

// The till exports by itself after a closed sale, once, and an unreachable back office only
// says so on the entry line.
TEST_F(Exportacao, TheTillExportsEachClosedSaleOnce)
{
    ExecutaQuery("update pdv set pdvusasincronismo = 'S'");
    ExecutaQuery("update pro set provl = 10 where procod = 1");
    enter("1");
    steps = {pay("10,00", Qt::Key_F1)};
    f5();
    const qint64 cup = EncontraValor("select max(cupcod) from cupom").toInt();
    EXPECT_EQ(naRetaguarda(), QString::number(cup));
    EXPECT_EQ(view.mensText, "F1 p/ próximo cliente");
    // Freeing the till after it runs no second export.
    const qint64 idas = dm->FDDBRemoto.roundTrips();
    principal->FormKeyDown(Qt::Key_F1, Qt::NoModifier);
    EXPECT_EQ(view.painelText, "CAIXA LIVRE");
    EXPECT_EQ(dm->FDDBRemoto.roundTrips(), idas);

    QTcpServer mudo;
    ASSERT_TRUE(mudo.listen(QHostAddress::LocalHost));
    escreverIni(retaguarda->name(), QString::number(mudo.serverPort()));
    enter("1");
    f5();
    EXPECT_EQ(view.mensText, "Erro ao exportar cupons. F1 p/ próximo cliente");
    EXPECT_EQ(principal->till().MeuEstado(), "LIVRE");
    EXPECT_EQ(pendentes(), QString::number(cup + 1));
    // The next sale's export takes it along once the back office answers again.
    escreverIni(retaguarda->name());
    principal->FormKeyDown(Qt::Key_F1, Qt::NoModifier);
    enter("1");
    f5();
    EXPECT_EQ(pendentes(), "");
    EXPECT_EQ(naRetaguarda(), QString("%1,%2,%3").arg(cup).arg(cup + 1).arg(cup + 2));
}

} // namespace
