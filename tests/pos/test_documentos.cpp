// The electronic documents screen: which receipts its filters list, the action on each status,
// sends, reprints, the protocol fetch, the export and the cancellation, against a scripted
// authority.

#include "platform/nfce/issuer.h"
#include "pos/fiscal/documentos.h"
#include "support/nfcetest.h"
#include "support/scriptedauthority.h"

#include <QDir>
#include <QTemporaryDir>

using namespace corvane;
using corvane::db::EncontraValor;
using corvane::db::ExecutaQuery;
using corvane::db::Value;
using corvane::test::protocolo;
using corvane::test::semProtocolo;

namespace {

// Fixture that points the till's NFC-e issuer at the scripted sefaz and swaps DANFE printing for a
// recorder, then opens the documents screen; each print adds "tpEmis:proc" or "tpEmis:nfe" to
// prints, depending on whether the XML holds an nfeProc.
class Documentos : public test::NfceTest {
protected:
    void SetUp() override
    {
        NfceTest::SetUp();
        // A fatal failure in the base SetUp leaves till unusable, so the rest of the setup is
        // skipped.
        if (HasFatalFailure())
            return;
        auto &e = till->emissorNFCe();
        e.autorizador = [this]() -> pos::Autorizador & { return sefaz; };
        e.imprimirDanfe = [this](const QByteArray &xml, bool) {
            prints << QStringLiteral("%1:%2").arg(nfce::readStored(xml).tpEmis).arg(xml.contains("<nfeProc") ? "proc" : "nfe");
        };
        tela = std::make_unique<pos::DocumentosEletronicos>(*till);
        tela->FormShow();
    }
    // A closed receipt of the fiscal operation with this status, numbered n.
    int recibo(const char *situacao, int numero)
    {
        // One item and one DINHEIRO payment of 10; the status given next replaces the one set
        // here, and a null situacao is stored as SQL null.
        const int c = cupom({{"", "1", "10", "10"}}, {{"DINHEIRO", "10"}}, false, QStringLiteral("NAO OBTIDO"), numero);
        ExecutaQuery("update cupom set cupsefazsituacao = :0 where cupcod = :1",
                     {situacao ? Value(QString::fromLatin1(situacao)) : Value(), Value(c)});
        return c;
    }
    QStringList listados()
    {
        // Runs the selection with whatever filter is current, then returns the cupnum column in
        // the order the rows are listed.
        tela->bbSelecionarClick();
        QStringList r;
        const db::Rows l(tela->linhas());
        for (int i = 0; i < l.size(); ++i)
            r << l(i, "cupnum").toString();
        return r;
    }
    // Makes the receipt's row the current one.
    void escolher(int cup)
    {
        // One fixed filter under which every status used in these tests is listed, except receipts
        // that are already cancelled.
        tela->filtro = {QDate(), QDate(), true, false, false, false, false, false, true, true, true, true};
        tela->bbSelecionarClick();
        const db::Rows l(tela->linhas());
        for (int i = 0; i < l.size(); ++i)
            if (l(i, "cupcod").toInt() == cup)
                return tela->setAtual(i);
        // FAIL() ends only this helper; the calling test goes on, but with no row chosen.
        FAIL() << "receipt " << cup << " not listed";
    }
    QString situacao(int cup) { return EncontraValor("select cupsefazsituacao from cupom where cupcod = :0", cup).toString(); }

    test::ScriptedAuthority sefaz;
    std::unique_ptr<pos::DocumentosEletronicos> tela;
    QStringList prints;
};

TEST_F(Documentos, FiltersListTheReceiptsTheyName)
{
    // Receipts 1 to 11: number 6 has a null status, 7 belongs to another operation, 8 has been
    // transferred, 9 is from yesterday, 10 is cancelled and 11 is still open.
    recibo("NAO ENVIADO", 1);
    recibo("CONTINGENCIA", 2);
    recibo("REJEITADO", 3);
    recibo("AUTORIZADO", 4);
    recibo("DENEGADO", 5);
    recibo(nullptr, 6);
    const int pedido = recibo("NAO ENVIADO", 7);
    ExecutaQuery("update cupom set cupopnfcod = 1 where cupcod = :0", Value(pedido));   // not fiscal
    const int exportado = recibo("NAO ENVIADO", 8);
    ExecutaQuery("update cupom set cupprochorario = now() where cupcod = :0", Value(exportado));
    const int ontem = recibo("NAO ENVIADO", 9);
    ExecutaQuery("update cupom set cupfimhorario = now() - interval '1 day' where cupcod = :0", Value(ontem));
    const int cancelado = recibo("AUTORIZADO", 10);
    ExecutaQuery("update cupom set cupcanchorario = now() where cupcod = :0", Value(cancelado));
    const int aberto = recibo("NAO ENVIADO", 11);
    ExecutaQuery("update cupom set cupsta = 'ABERTO' where cupcod = :0", Value(aberto));

    struct Case {
        const char *name;
        std::function<void(pos::FiltroDocumentos &)> ajustar;
        QStringList numeros;
    };
    // By default only today's NFC-e with statuses not sent, rejected or contingency are listed, in
    // descending order. Receipts 10 and 11 never appear in any case, and number 8 is listed even
    // though it was transferred.
    const std::vector<Case> cases = {
        {"as the screen opens", [](pos::FiltroDocumentos &) {}, {"8", "3", "2", "1"}},
        {"no status ticked: every status, null included",
         [](pos::FiltroDocumentos &f) { f.naoEnviado = f.rejeitado = f.contingencia = false; },
         {"8", "6", "5", "4", "3", "2", "1"}},
        {"other documents alone", [](pos::FiltroDocumentos &f) { f.nfce = false, f.outrosDocs = true; }, {"7"}},
        {"no kind ticked", [](pos::FiltroDocumentos &f) { f.nfce = false; }, {}},
        {"transferred only", [](pos::FiltroDocumentos &f) { f.naoProcessados = false; }, {"8"}},
        {"not transferred only", [](pos::FiltroDocumentos &f) { f.processados = false; }, {"3", "2", "1"}},
        {"any date", [](pos::FiltroDocumentos &f) { f.qualquerData = true; }, {"9", "8", "3", "2", "1"}},
        {"yesterday", [](pos::FiltroDocumentos &f) { f.de = f.ate = QDate::currentDate().addDays(-1); }, {"9"}},
        {"authorised and denied", [](pos::FiltroDocumentos &f) { f = {f.de, f.ate, false, false, false, true, true, false}; },
         {"5", "4"}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // The filter is cleared and FormShow then fills in the defaults, which is why the first
        // case's adjustment can be empty.
        tela->filtro = {};
        tela->FormShow();
        k.ajustar(tela->filtro);
        EXPECT_EQ(listados(), k.numeros);
    }
}

TEST_F(Documentos, TheActionFollowsTheRowsStatus)
{
    for (const auto &[s, n] : {std::pair{"AUTORIZADO", 1}, std::pair{"CONTINGENCIA", 2}, std::pair{"DENEGADO", 3},
                               std::pair{"REJEITADO", 4}, std::pair{"NAO ENVIADO", 5}})
        recibo(s, n);
    // Adding these two to the default statuses lists all five receipts.
    tela->filtro.autorizado = tela->filtro.denegado = true;
    ASSERT_EQ(listados(), (QStringList{"5", "4", "3", "2", "1"}));
    // Row by row, in the order of the list: each status's caption, the others keep the last.
    const std::vector<std::pair<QString, bool>> esperado = {
        {"&Enviar", true}, {"&Reenviar", true}, {"&Reenviar", false}, {"&Reenviar", true}, {"&Reimprimir", true}};
    for (int i = 0; i < 5; ++i) {
        tela->setAtual(i);
        EXPECT_EQ(tela->acaoCaption(), esperado[static_cast<std::size_t>(i)].first) << i;
        EXPECT_EQ(tela->acaoVisivel(), esperado[static_cast<std::size_t>(i)].second) << i;
    }
}

TEST_F(Documentos, SendingFromHere)
{
    // A contingency document goes again and is not printed again.
    const int cont = recibo("NAO ENVIADO", 1);
    // No answer is scripted, so this first send fails and the receipt is left in contingency.
    till->emissorNFCe().MeuImprimirNFCe(cont, false);   // no authority: contingency
    ASSERT_EQ(situacao(cont), "CONTINGENCIA");
    escolher(cont);
    sefaz.envios = {protocolo(100, "Autorizado o uso da NF-e")};
    tela->bbAcaoClick();
    EXPECT_EQ(situacao(cont), "AUTORIZADO");
    // Authorising a contingency receipt from this screen does not print it again.
    EXPECT_TRUE(prints.isEmpty()) << prints.join(u',').toStdString();

    // Reprinted with its protocol.
    escolher(cont);
    EXPECT_EQ(tela->acaoCaption(), "&Reimprimir");
    tela->bbAcaoClick();
    // The reprint uses the stored XML, now wrapped in nfeProc, and keeps the tpEmis it was issued
    // with.
    EXPECT_EQ(prints, QStringList{"9:proc"});

    // A receipt already transferred to the back office is not sent from here, unless its
    // operation is 215.
    const int exportado = recibo("NAO ENVIADO", 2);
    ExecutaQuery("update cupom set cupprochorario = now() where cupcod = :0", Value(exportado));
    escolher(exportado);
    tela->bbAcaoClick();
    EXPECT_EQ(prompts.messages.last(), "Cupom já processado, favor utilizar a rotina NFce!");
    // Both sends belong to the first receipt; the transferred one never reaches the authority.
    EXPECT_EQ(sefaz.sentKeys.size(), 2);   // the first try (no network), then the send from here
    EXPECT_EQ(situacao(exportado), "NAO ENVIADO");
}

TEST_F(Documentos, TheProtocolFetchRecordsWhatTheAuthorityHolds)
{
    const int cup = recibo("NAO ENVIADO", 1);
    const pos::NotaNFCe nota = till->emissorNFCe().MeuCarregarNFCe(cup);
    const QString digest = nfce::readStored(nota.xml).digestValue;
    // Builds a scripted query answer from protocolo(cStat, ..., top) with its digVal replaced, so
    // one case can carry a digest that differs from the stored XML.
    const auto comDigest = [](int top, int cStat, QString digVal) {
        return [=](const QString &key) {
            pos::RespostaSefaz r = protocolo(cStat, "Autorizado o uso da NF-e", top)(key);
            r.protocolo->digVal = digVal;
            return r;
        };
    };
    struct Case {
        const char *name;
        test::ScriptedAuthority::Answer consulta;
        const char *situacao;
        int prints;
    };
    // Only an answer whose digest matches the stored XML changes the status and prints: as
    // authorised with top 100, or as cancelled with top 101.
    const std::vector<Case> cases = {
        {"unknown", semProtocolo(217, "Rejeicao: NF-e nao consta na base de dados da SEFAZ"), "NAO ENVIADO", 0},
        {"another document under its key", comDigest(100, 100, QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAA=")), "NAO ENVIADO", 0},
        {"authorised", comDigest(100, 100, digest), "AUTORIZADO", 1},
        {"cancelled since", comDigest(101, 100, digest), "CANCELADO", 1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // Status and XML are reset before each case, so every case starts from a receipt that was
        // never sent.
        ExecutaQuery("update cupom set cupsefazsituacao = 'NAO ENVIADO', cupsefazxml = null where cupcod = :0", Value(cup));
        prints.clear();
        escolher(cup);
        sefaz.consultas = {k.consulta};
        tela->bbProtocolarClick();
        EXPECT_EQ(situacao(cup), k.situacao);
        EXPECT_EQ(prints.size(), k.prints);
        EXPECT_EQ(sefaz.queriedKeys.last(), nota.chave);
    }
    // After the last case the receipt holds the protocol number, the matching digest, and a proc
    // XML that validates against the ProcNFe schema.
    const Value r = EncontraValor("select cupsefazprotocolo, cupsefazinfprotdigval, cupsefazxml from cupom where cupcod = :0", cup);
    EXPECT_EQ(r[0].toString(), "135260000000042");
    EXPECT_EQ(r[1].toString(), digest);
    EXPECT_NO_THROW(nfce::validate(nfce::parse(r[2].toString().toUtf8()).get(), nfce::Schema::ProcNFe));
}

TEST_F(Documentos, ExportWritesTheStoredFilesBesideOldOnes)
{
    QTemporaryDir pasta;
    tela->pastaExportar = pasta.filePath("Exportar");
    tela->bbExportarClick();
    // With nothing selected, the export stops at this message and creates nothing.
    EXPECT_EQ(prompts.messages.last(), "Selecione ao menos um Doc-e!");

    QDir().mkpath(tela->pastaExportar);
    QFile antigo(QDir(tela->pastaExportar).filePath("antigo.xml"));
    ASSERT_TRUE(antigo.open(QIODevice::WriteOnly));
    antigo.write("<antigo/>");
    antigo.close();
    // Export suffix for each status; rejected and not-sent receipts have no file written.
    const std::vector<std::pair<const char *, const char *>> linhas = {
        {"AUTORIZADO", ".xml"}, {"CANCELADO", "-canc.xml"}, {"DENEGADO", "-den.xml"}, {"CONTINGENCIA", "-CONTINGENCIA.xml"},
        {"REJEITADO", nullptr}, {"NAO ENVIADO", nullptr}};
    QStringList esperados{"antigo.xml"};
    int n = 0;
    for (const auto &[s, sufixo] : linhas) {
        const int c = recibo(s, ++n);
        // A fixed prefix followed by n padded to 19 digits, so for n = 3 the key ends in eighteen
        // zeros and a 3.
        const QString chave = QStringLiteral("3526123471265800014865001%1").arg(n, 19, 10, QLatin1Char('0'));
        ExecutaQuery("update cupom set cupsefazchave = :0, cupsefazxml = :1 where cupcod = :2",
                     {Value(chave), Value(QStringLiteral("<doc n=\"%1\"/>").arg(n)), Value(c)});
        if (sufixo)
            esperados << chave + QString::fromLatin1(sufixo);
    }
    // A key that would lead out of the folder names a file inside it.
    const int estranho = recibo("AUTORIZADO", ++n);
    ExecutaQuery("update cupom set cupsefazchave = '../../fora', cupsefazxml = '<x/>' where cupcod = :0", Value(estranho));
    // The key "../../fora" becomes fora.xml inside the export folder, and nothing is written to
    // the folder above it.
    esperados << "fora.xml";
    tela->filtro.qualquerData = true;
    tela->filtro.naoEnviado = tela->filtro.rejeitado = tela->filtro.contingencia = false;   // every status
    tela->bbSelecionarClick();
    tela->bbExportarClick();
    QStringList arquivos = QDir(tela->pastaExportar).entryList(QDir::Files, QDir::Name);
    esperados.sort();
    EXPECT_EQ(arquivos, esperados);
    EXPECT_FALSE(QFile::exists(pasta.filePath("fora.xml")));
    QFile um(QDir(tela->pastaExportar).filePath(esperados.filter("-den").first()));
    ASSERT_TRUE(um.open(QIODevice::ReadOnly));
    // Denied was the third row, so its file holds the XML stored for n = 3.
    EXPECT_EQ(um.readAll(), "<doc n=\"3\"/>");
    // 7 selected (six rows plus the odd key), 5 exported: authorised, cancelled, denied,
    // contingency and fora.xml.
    EXPECT_EQ(prompts.messages.last(), QStringLiteral("- Arquivos exportados em \"%1\" !\n- Nº registros selecionados: 7\n"
                                                      "- Nº de registros exportados: 5")
                                           .arg(QDir::toNativeSeparators(tela->pastaExportar)));
}

TEST_F(Documentos, CancellationNeedsTheSupervisorAndTheAuthoritysWord)
{
    const int cup = recibo("NAO ENVIADO", 1);
    sefaz.envios = {protocolo(100, "Autorizado o uso da NF-e")};
    till->emissorNFCe().MeuImprimirNFCe(cup, false);
    ASSERT_EQ(situacao(cup), "AUTORIZADO");
    // Builds a scripted event answer: the lot status is always 128, the event status and reason
    // come from the arguments, and only 135 carries a proc document.
    const auto evento = [](int cStat, const char *motivo) {
        return [=](const QString &) {
            pos::RespostaEvento e;
            e.cStat = 128;
            e.cStatEvento = cStat;
            e.xMotivoEvento = QString::fromUtf8(motivo);
            e.nProt = QStringLiteral("135260000000099");
            if (cStat == 135)
                e.proc = "<procEventoNFe/>";
            return e;
        };
    };

    // Nobody authorised: nothing happens.
    escolher(cup);
    // With no login scripted, the supervisor check aborts silently before any cancellation request
    // is sent.
    EXPECT_THROW(tela->bbCancelarClick(), SilentAbort);
    EXPECT_TRUE(sefaz.cancelledKeys.isEmpty());

    // Refused, and the authority still says authorised: nothing written.
    prompts.logins = {{"FISCAL", "1234"}};
    sefaz.eventos = {evento(501, "Rejeicao: Prazo de Cancelamento superior ao previsto na Legislacao")};
    // The query after the refusal still reports the receipt as authorised, so the status stays
    // AUTORIZADO.
    sefaz.consultas = {protocolo(100, "Autorizado o uso da NF-e", 100)};
    tela->bbCancelarClick();
    EXPECT_EQ(situacao(cup), "AUTORIZADO");
    EXPECT_TRUE(prompts.messages.last().contains("501")) << prompts.messages.last().toStdString();
    // The request carried the protocol that the earlier authorisation stored.
    EXPECT_EQ(sefaz.cancelledProtocols, QStringList{"135260000000042"});

    // Registered: the receipt is cancelled and leaves the list; the event is kept.
    prompts.logins = {{"FISCAL", "1234"}};
    sefaz.eventos = {evento(135, "Evento registrado e vinculado a NF-e")};
    sefaz.consultas = {protocolo(100, "Cancelamento de NF-e homologado", 101)};
    escolher(cup);
    tela->bbCancelarClick();
    const Value r = EncontraValor("select cupsefazsituacao, cupsta, cupcanchorario is not null, cupsefazxmlretorno, "
                                  "cupsefazmens from cupom where cupcod = :0",
                                  cup);
    EXPECT_EQ(r[0].toString(), "CANCELADO");
    EXPECT_EQ(r[1].toString(), "CANCELADO");
    EXPECT_TRUE(r[2].toBool());
    EXPECT_EQ(r[3].toString(), "<procEventoNFe/>");
    // The stored message is "Lote processado", not the event's reason.
    EXPECT_EQ(r[4].toString(), "Lote processado");
    tela->filtro = {QDate(), QDate(), true, false, false, false, false, false, true, true, true, true};
    // With the fixed filter from escolher, the now-cancelled receipt is no longer listed.
    EXPECT_TRUE(listados().isEmpty());
}

} // namespace
