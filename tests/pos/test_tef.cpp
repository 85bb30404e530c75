// Card payments through the TEF client on the demo shop, the client being the emulator library:
// the payment keys' parameters, the simulated fiscal printer, what an approval stores and a
// denial does not, the reversal when a partly paid sale is given up, and a transaction a stop
// left pending settled by what the receipt holds.
#include "common/db/sqlhelpers.h"
#include "pos/payment/pagamento.h"
#include "pos/till/tef.h"
#include "support/paymenttest.h"
#include "support/scriptedtefprompts.h"

#include <QDir>
#include <QFile>

using namespace corvane;
using namespace corvane::db;
using namespace corvane::pos;

namespace {

class Tef : public corvane::test::PaymentTest {
protected:
    void SetUp() override
    {
        PaymentTest::SetUp();
        ExecutaQuery("update pdv set pdvusatef = 'S', pdvtefrede = 'REDE'");
        dm->FTefRede = QStringLiteral("REDE");
        auto &c = tef().cliente;
        c.libraryPath = QStringLiteral(CORVANE_PGWEB_EMULADOR);
        c.workingDir = dir.filePath(QStringLiteral("tef"));
        QDir().mkpath(c.workingDir);
        QFile f(c.workingDir + QStringLiteral("/emulador.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("atraso_ms=0\nleituras_pinpad=1\nconsultas_qrcode=1\n");
    }
    TefPDV &tef() { return principal->till().tef(); }
    void vender(const char *valor)
    {
        ExecutaQuery("update pro set provl = :0 where procod = 1", *Currency::parse(valor));
        enter("1");
    }
    test::ScriptedTefPrompts tefPrompts;
};

TEST_F(Tef, EachPaymentKeyPresetsWhatTheClientWouldAsk)
{
    struct Case {
        const char *indice;
        QMap<int, QString> params;
    };
    using namespace corvane::tef;
    const Case cases[] = {
        {"04", {{pgweb::CARDTYPE, "02"}, {pgweb::FINTYPE, "01"}, {pgweb::AUTHSYST, "REDE"}}},   // F5
        {"03", {{pgweb::CARDTYPE, "01"}, {pgweb::PAYMNTTYPE, "1"}, {pgweb::AUTHSYST, "REDE"}}}, // F6
        {"05", {{pgweb::PAYMNTTYPE, "8"}}},                                                     // F11
        {"00", {}},                                                                             // F1 and the rest
    };
    tef().cliente.additionalParams.insert(pgweb::FISCALREF, "stale");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.indice);
        tef().AtualizaIndiceTEF(c.indice);
        EXPECT_EQ(tef().FIndicePagto, c.indice);
        EXPECT_EQ(tef().cliente.additionalParams, c.params);
    }
}

TEST_F(Tef, TheSimulatedPrinterAnswersTheClient)
{
    vender("10.00");
    using corvane::tef::PrinterQuestion;
    const std::pair<TStatusVenda, const char *> estados[] = {
        {stsLivre, "L"}, {stsIniciada, "V"}, {stsEmPagamento, "P"}, {stsCancelada, "L"},
        {stsAguardandoTEF, "L"}, {stsOperacaoTEF, "L"}, {stsFinalizada, "L"},
    };
    for (const auto &[estado, letra] : estados) {
        tef().estadoSimuladoEcf = estado;
        EXPECT_EQ(tef().TEFInfoECF(PrinterQuestion::State), letra) << estado;
    }
    EXPECT_EQ(tef().TEFInfoECF(PrinterQuestion::Subtotal), "10,00");
    EXPECT_EQ(tef().TEFInfoECF(PrinterQuestion::AmountDue), "10,00");
    tef().estadoSimuladoEcf = stsIniciada;
    EXPECT_TRUE(tef().TEFComandaECF(corvane::tef::PrinterCommand::Subtotal));
    EXPECT_EQ(tef().estadoSimuladoEcf, stsEmPagamento);
    EXPECT_TRUE(tef().TEFComandaECF(corvane::tef::PrinterCommand::CancelReceipt));
    EXPECT_EQ(tef().estadoSimuladoEcf, stsCancelada);
    EXPECT_TRUE(tef().TEFComandaECF(corvane::tef::PrinterCommand::CloseLinked));
    EXPECT_EQ(tef().estadoSimuladoEcf, stsFinalizada);
}

// The client's menus and fields as the windows get them: shortcut keys only for numbered
// options, no window for an empty menu, the field's kind from its mask and characters, and a
// currency answer given back as its digits.
TEST_F(Tef, MenusAndFieldsReachTheWindowsAsTheClientAsks)
{
    int item = 1;
    tefPrompts.choices = {2, 0, std::nullopt};
    EXPECT_TRUE(tef().TEFPayGoWebExibeMenu("REDE", {"1 - REDE", "2 - CIELO", "3 - GETNET"}, item));
    EXPECT_EQ(item, 2);
    EXPECT_TRUE(tef().TEFPayGoWebExibeMenu("X", {"CREDITO", "DEBITO"}, item));
    EXPECT_FALSE(tef().TEFPayGoWebExibeMenu("X", {"1 - A"}, item));
    EXPECT_FALSE(tef().TEFPayGoWebExibeMenu("X", {}, item));
    ASSERT_EQ(tefPrompts.menus.size(), 3u);
    EXPECT_TRUE(tefPrompts.menus[0].teclasAtalho);
    EXPECT_EQ(tefPrompts.menus[0].itemSelecionado, 1);
    EXPECT_FALSE(tefPrompts.menus[1].teclasAtalho);

    using corvane::tef::FieldInput;
    struct Case {
        QString mask;
        FieldInput input;
        TipoCampo tipo;
        bool somenteLeitura;
        QString typed, answer;
    };
    const Case cases[] = {
        {"@.@@@,@@", FieldInput::Numeric, TipoCampo::tcoCurrency, false, "12.34", "1234"},
        {"R$ @@@,@@", FieldInput::Any, TipoCampo::tcoCurrency, false, "0.05", "005"},
        {"@@@@@@,@@", FieldInput::Numeric, TipoCampo::tcoCurrency, false, "1.00", "100"},
        {"@@,@@", FieldInput::Numeric, TipoCampo::tcoDecimal, false, "1.50", "1.50"},
        {"@@/@@", FieldInput::Numeric, TipoCampo::tcoNumeric, false, "1225", "1225"},
        {"", FieldInput::Alpha, TipoCampo::tcoAlfa, false, "ABC", "ABC"},
        {"", FieldInput::AlphaNum, TipoCampo::tcoAlfaNum, false, "A1", "A1"},
        {"", FieldInput::Any, TipoCampo::tcoString, false, "a'b\"", "a'b\""},
        {"", FieldInput::ReadOnly, TipoCampo::tcoString, true, "X", "X"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mask.toStdString() + " " + c.typed.toStdString());
        corvane::tef::FieldRequest f;
        f.title = "CAMPO";
        f.mask = c.mask;
        f.input = c.input;
        tefPrompts.fields = {c.typed};
        QString resposta;
        EXPECT_TRUE(tef().TEFPayGoWebObtemCampo(f, resposta));
        EXPECT_EQ(resposta, c.answer);
        EXPECT_EQ(tefPrompts.campos.back().tipo, c.tipo);
        EXPECT_EQ(tefPrompts.campos.back().somenteLeitura, c.somenteLeitura);
    }
    tefPrompts.fields = {std::nullopt};
    QString resposta;
    EXPECT_FALSE(tef().TEFPayGoWebObtemCampo({}, resposta));

    // Only messages with a display time reach the window.
    tef().TEFPayGoWebExibeMensagem("LEIA O CARTAO", -1);
    tef().TEFPayGoWebExibeMensagem("", 3000);
    tef().TEFPayGoWebExibeMensagem("MINIMO DE 2 PARCELAS", 3000);
    tef().TEFPayGoWebExibeMensagem("AGUARDE", 0);
    EXPECT_EQ(tefPrompts.mensagens, QStringList({"MINIMO DE 2 PARCELAS|3000", "AGUARDE|0"}));
}

// The wallet's QR code: printed for the customer, shown one pixel per module inside a quiet
// zone of two, and removed when the client says so; the till waits for the client meanwhile.
TEST_F(Tef, TheWalletsQrCodeIsPrintedShownAndRemoved)
{
    tef().estadoSimuladoEcf = stsEmPagamento;
    tef().TEFExibeQRCode("00020101021226580014br.gov.bcb.pix");
    EXPECT_EQ(tef().estadoSimuladoEcf, stsAguardandoTEF);
    EXPECT_EQ(tefPrompts.qrMostrados, 1);
    const QImage &img = tefPrompts.ultimoQr;
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.width(), img.height());
    EXPECT_EQ((img.width() - 4 - 21) % 4, 0);   // versions grow by 4 modules from 21
    EXPECT_EQ(img.pixel(1, 1), qRgb(255, 255, 255));
    EXPECT_EQ(img.pixel(2, 2), qRgb(0, 0, 0));   // the finder pattern's corner
    EXPECT_TRUE(printed().contains("00020101021226580014br.gov.bcb.pix"));
    tef().TEFExibeQRCode(QString());
    EXPECT_EQ(tefPrompts.qrOcultados, 1);
    tef().TEFExibeQRCode(QString());   // nothing left to remove
    EXPECT_EQ(tefPrompts.qrOcultados, 1);
    tef().estadoSimuladoEcf = stsOperacaoTEF;
    tef().TEFExibeQRCode("x");
    EXPECT_EQ(tef().estadoSimuladoEcf, stsOperacaoTEF);
}

// F5: a debit card on the pin pad pays the whole sale; the payment row carries the acquirer,
// the brand, the authorisation and the NSU, the transaction is confirmed and its vouchers printed
// when the sale closes.
TEST_F(Tef, AnApprovedCardPaysAndIsConfirmed)
{
    vender("10.00");
    steps = {pay("10,00", Qt::Key_F5)};
    f5();
    const Value pag = EncontraValor("select pagfintipo, pagtefcnpj, pagteftband, trim(pagtefcaut), trim(pagtefnsu), "
                                    "trim(pagtefrede), pagvalor from pag");
    EXPECT_EQ(pag[0].toString(), "TEF");
    EXPECT_EQ(pag[1].toString(), "01.425.787/0001-04");
    EXPECT_EQ(pag[2].toString(), "001");
    EXPECT_FALSE(pag[3].toString().isEmpty());
    EXPECT_FALSE(pag[4].toString().isEmpty());
    EXPECT_EQ(pag[5].toString(), "REDE");
    const Value t = EncontraValor("select tefsituacao, tefnsu, tefpagcod = (select pagcod from pag) from teftrn");
    EXPECT_EQ(t[0].toString(), "CONFIRMADA");
    EXPECT_EQ(t[1].toString(), pag[4].toString());
    EXPECT_TRUE(t[2].toBool());
    EXPECT_EQ(EncontraValor("select cupsta from cupom").toString(), "FECHADO");
    EXPECT_TRUE(tefPrompts.menus.empty());   // F5 preset the card type, the plan and the network
    EXPECT_TRUE(printed().contains(pag[4].toString()));   // the vouchers, without a fiscal document here
    EXPECT_FALSE(QFile::exists(dir.filePath("tef/corvane-confirmacao-pendente")));

    // Had a stop come before its confirmation, and its payment been cancelled since, the
    // transaction would be undone rather than confirmed.
    ExecutaQuery("update teftrn set tefsituacao = 'PENDENTE'");
    ExecutaQuery("update pag set pagcanchorario = now()");
    const Value ref = EncontraValor("select tefreqnum, tefnsulocal, tefnsu from teftrn");
    EXPECT_EQ(tef().TEFPayGoWebAvaliarTransacaoPendente({ref[0].toString(), ref[1].toString(), ref[2].toString(), "", ""}),
              corvane::tef::pgweb::CNF_REV_PWR_AUT);
}

TEST_F(Tef, ADenialStoresNothing)
{
    vender("10.51");   // the emulator denies 51 cents
    steps = {pay("10,51", Qt::Key_F5)};
    prompts.answers = {mrOk, mrYes};   // the client's reason, then leaving the screen: Yes
    f5();
    EXPECT_TRUE(prompts.messages.contains("TRANSACAO NEGADA")) << prompts.messages.join('|').toStdString();
    EXPECT_TRUE(prompts.messages.contains("Transação Negada"));
    EXPECT_EQ(EncontraValor("select count(*) from pag").toInt(), 0);
    EXPECT_EQ(EncontraValor("select count(*) from teftrn").toInt(), 0);
    EXPECT_EQ(EncontraValor("select cuppago from cupom").toCurrency(), Currency());
}

TEST_F(Tef, ACardIsChargedNoMoreThanIsDue)
{
    vender("10.00");
    steps = {pay("20,00", Qt::Key_F6)};
    prompts.answers = {mrOk, mrYes};
    f5();
    EXPECT_TRUE(prompts.messages.contains("O valor do cartão não pode ser maior que o restante a pagar."));
    EXPECT_TRUE(tefPrompts.menus.empty());
    EXPECT_EQ(EncontraValor("select count(*) from pag").toInt(), 0);
}

// Ctrl+F4 with a card payment: the card is reversed before the receipt is cancelled; when the
// acquirer refuses the reversal the sale stays open with its payment standing.
TEST_F(Tef, GivingUpAPartlyPaidSaleReversesItsCards)
{
    vender("30.00");
    steps = {pay("10,00", Qt::Key_F5), [&](Pagamento &p) {
                 // The acquirer does not know the transaction: nothing changes.
                 ExecutaQuery("update teftrn set tefnsu = '999999'");
                 prompts.logins = {{"FISCAL", "1234"}};
                 p.MeuCancelarCupom();
                 EXPECT_FALSE(p.fechar);
                 EXPECT_EQ(EncontraValor("select cupsta from cupom").toString(), "ABERTO");
                 EXPECT_EQ(EncontraValor("select count(*) from pag where pagcanchorario is null").toInt(), 1);
                 ExecutaQuery("update teftrn set tefnsu = trim((select pagtefnsu from pag))");
                 prompts.logins = {{"FISCAL", "1234"}};
                 p.MeuCancelarCupom();
                 EXPECT_TRUE(p.fechar);
             }};
    f5();
    EXPECT_EQ(EncontraValor("select cupsta from cupom").toString(), "CANCELADO");
    EXPECT_EQ(EncontraValor("select tefsituacao from teftrn where tefoperacao = 'VENDA'").toString(), "ESTORNADA");
    // The reversal itself is kept, confirmed, so a stop before its confirmation would settle it.
    EXPECT_EQ(EncontraValor("select tefsituacao from teftrn where tefoperacao = 'ESTORNO'").toString(), "CONFIRMADA");
    EXPECT_FALSE(Encontrou("select 1 from pag where pagcanchorario is null"));
    EXPECT_TRUE(printed().contains("CANCELAMENTO DE VENDA"));   // the reversal's voucher
}

// What a stop between the approval and its confirmation leaves is confirmed when the receipt
// holds the payment, undone when it does not.
TEST_F(Tef, APendingTransactionIsSettledByWhatTheTillHolds)
{
    ExecutaQuery("insert into teftrn (tefcupcod, tefpagcod, tefoperacao, tefsituacao, tefnsu, tefnsulocal, tefreqnum) "
                 "values (1, 1, 'VENDA', 'PENDENTE', '000123', 'L1', 'R1')");
    const corvane::tef::References guardada{"R1", "L1", "000123", "VM", "REDE"};
    EXPECT_EQ(tef().TEFPayGoWebAvaliarTransacaoPendente(guardada), corvane::tef::pgweb::CNF_CNF_MANU_AUT);
    EXPECT_EQ(EncontraValor("select tefsituacao from teftrn").toString(), "CONFIRMADA");
    const corvane::tef::References perdida{"R2", "L2", "000124", "VM", "REDE"};
    EXPECT_EQ(tef().TEFPayGoWebAvaliarTransacaoPendente(perdida), corvane::tef::pgweb::CNF_REV_PWR_AUT);
}

TEST_F(Tef, WithoutItsLibraryTheClientIsNotInitialised)
{
    tef().cliente.libraryPath = dir.filePath("nao-existe.so");
    try {
        principal->FormKeyDown(Qt::Key_F10, Qt::NoModifier);
        FAIL() << "F10 went on without the client";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "Cliente TEF não inicializado.");
    }
}

} // namespace

namespace {

// The general menu's "Administrativo": the client's own menu, the printer simulated as busy with
// the operation meanwhile and finished afterwards; the summary report printed as a report.
TEST_F(Tef, TheAdministrativeFunctionRunsTheClientsMenu)
{
    tefPrompts.choices = {2};   // 3 - TESTE DE COMUNICACAO
    tef().Administrativo();
    ASSERT_EQ(tefPrompts.menus.size(), 1u);
    EXPECT_EQ(tefPrompts.menus[0].titulo, "OPERACAO ADMINISTRATIVA");
    EXPECT_TRUE(tefPrompts.menus[0].teclasAtalho);
    EXPECT_TRUE(prompts.messages.contains("COMUNICACAO OK"));
    EXPECT_EQ(tef().estadoSimuladoEcf, stsFinalizada);

    tefPrompts.choices = {3};   // 4 - RELATORIO RESUMIDO
    principal->FormKeyDown(Qt::Key_F10, Qt::NoModifier);
    EXPECT_TRUE(printed().contains("RELATORIO")) << printed().toStdString();

    // Given up in its menu: nothing printed, the printer finished all the same.
    tef().estadoSimuladoEcf = stsIniciada;
    tefPrompts.choices = {std::nullopt};
    tef().Administrativo();
    EXPECT_EQ(tef().estadoSimuladoEcf, stsFinalizada);
}

} // namespace
