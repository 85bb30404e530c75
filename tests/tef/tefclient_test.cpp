// The TEF client over the emulator library: the flow of a sale through the client's dialogue,
// the printer events around it, the vouchers, and what is left pending across processes. Each
// case runs in a child process: the library starts once per process, as the real one does.
#include "platform/tef/tefclient.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/wait.h>
#include <unistd.h>

using namespace corvane;
using namespace corvane::tef;

namespace {

// Both "REDE" and "rede" expect the same result, so the network name is matched regardless of
// case. The ELAVON row's result depends on its second argument, "CIELO". An unknown or empty
// network gives an empty string rather than a failure.
TEST(TefTables, AcquirerAndBrandFromTheClientsNames)
{
    struct Case {
        const char *rede, *estendida, *cnpj;
    };
    for (const Case &c : {Case{"REDE", "", "01.425.787/0001-04"}, Case{"rede", "", "01.425.787/0001-04"},
                          Case{"ELAVON", "CIELO", "01.027.058/0001-91"}, Case{"GETNET", "", "10.440.482/0001-54"},
                          Case{"DEMO", "", ""}, Case{"", "", ""}}) {
        SCOPED_TRACE(c.rede);
        EXPECT_EQ(acquirerCnpj(c.rede, c.estendida), c.cnpj);
    }
    struct Brand {
        const char *nome, *codigo;
    };
    // Brand names are matched regardless of case and by their leading word ("Visa Electron" is
    // 001). "HIPERCARD" and "HIPER" expect different codes, so the longer name must not fall into
    // the shorter one. Any unrecognised name, including an empty one, gets "099", the same as
    // CARTEIRA DIGITAL.
    for (const Brand &b : {Brand{"VISA CREDITO", "001"}, Brand{"Visa Electron", "001"}, Brand{"MASTERCARD DEBITO", "002"},
                           Brand{"MAESTRO", "002"}, Brand{"AMERICAN EXPRESS", "003"}, Brand{"ELO DEBITO", "006"},
                           Brand{"HIPERCARD", "007"}, Brand{"HIPER", "017"}, Brand{"CARTEIRA DIGITAL", "099"},
                           Brand{"", "099"}, Brand{"TELOS", "099"}}) {
        SCOPED_TRACE(b.nome);
        EXPECT_EQ(brandCode(b.nome), b.codigo);
    }
}

// Runs body in a child process; its failures fail the test.
void inChild(const std::function<void()> &body)
{
    // Only the child runs body, so each case's initialise is the first one in its process; the
    // parent only waits for the child's verdict.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        body();
        // _exit keeps the child from returning into the gtest runner, which would go on to run the
        // remaining tests there. HasFailure covers only the child's own assertions, and the exit
        // code carries them to the parent. A failed ASSERT in body returns from the lambda and
        // still reaches this line.
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child that crashed or was killed is not WIFEXITED, so it fails the test as well; the raw
    // status is printed to tell the cases apart.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
}

// A client on the emulator in dir, answering its dialogue from a script and recording the
// point of sale's side.
struct Harness {
    // Each callback appends a short tag such as "via:0:1" or "ecf:2" to log, so a test can compare
    // the whole order of events with one list.
    explicit Harness(const QString &dir)
    {
        c.libraryPath = QStringLiteral(CORVANE_PGWEB_EMULADOR);
        c.workingDir = dir;
        c.applicationName = QStringLiteral("CorvanePDV");
        c.applicationVersion = QStringLiteral("22.05.12.2");
        c.softwareHouse = QStringLiteral("Quillmont");
        c.onMessage = [this](MessageKind k, const QString &m) {
            log << QStringLiteral("msg:%1:%2").arg(int(k)).arg(m);
            return true;
        };
        // State is answered from state, which starts at "V" and becomes "P" once subtotal runs.
        // AmountDue is answered from due, and every other question gets "0,00".
        c.onPrinterInfo = [this](PrinterQuestion q) {
            return q == PrinterQuestion::State ? state : q == PrinterQuestion::AmountDue ? due : QStringLiteral("0,00");
        };
        c.onSubtotal = [this] {
            log << QStringLiteral("subtotal");
            state = QStringLiteral("P");
            return true;
        };
        c.onPrintCopy = [this](VoucherKind k, int via, const QStringList &v) {
            log << QStringLiteral("via:%1:%2").arg(int(k)).arg(via);
            vouchers << v.join(u'\n');
            return true;
        };
        c.onPrinterCommand = [this](PrinterCommand p) {
            log << QStringLiteral("ecf:%1").arg(int(p));
            return true;
        };
        // Each menu is recorded as "title:option|option". Choices are consumed from the front; an
        // empty list or a negative choice declines the menu.
        c.onMenu = [this](const QString &t, const QStringList &o, int &sel) {
            menus << t + u':' + o.join(u'|');
            if (choices.empty())
                return false;
            sel = choices.front();
            choices.erase(choices.begin());
            return sel >= 0;
        };
        // Every requested field's title is recorded, and answers are handed out in order; with
        // none left the field is declined.
        c.onField = [this](const FieldRequest &f, QString &a) {
            fieldTitles << f.title;
            if (answers.isEmpty())
                return false;
            a = answers.takeFirst();
            return true;
        };
        c.onQrCode = [this](const QString &d) { qr << d; };
        // Each pending transaction reported is recorded, and all of them get the same
        // pendingAnswer.
        c.onPendingTransaction = [this](const References &r) {
            pending.push_back(r);
            return pendingAnswer;
        };
    }
    TefClient c;
    QString state = QStringLiteral("V"), due = QStringLiteral("100,00");
    QStringList log, vouchers, menus, fieldTitles, qr, answers;
    std::vector<int> choices;
    std::vector<References> pending;
    Uint32 pendingAnswer = pgweb::CNF_CNF_MANU_AUT;
};

class TefClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Each case gets a fresh temporary dir with the emulator's settings written into it.
        // setting truncates the file, so a later call replaces every line.
        setting(QStringLiteral("atraso_ms=0\nleituras_pinpad=1\nconsultas_qrcode=1\n"));
    }
    void setting(const QString &text)
    {
        QFile f(dir.filePath(QStringLiteral("emulador.ini")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
    }
    QTemporaryDir dir;
};

TEST_F(TefClientTest, ACreditSaleIsApprovedConfirmedAndItsVouchersPrinted)
{
    // The child inherits dir from the fork and writes into the same directory on disk, so files it
    // leaves there are seen by later checks and by a second child.
    inChild([&] {
        Harness h(dir.path());
        h.c.initialise(ClientKind::PayGoWeb);
        ASSERT_TRUE(h.c.initialised(ClientKind::PayGoWeb));
        h.c.additionalParams = {{pgweb::CARDTYPE, QStringLiteral("01")}, {pgweb::PAYMNTTYPE, QStringLiteral("1")},
                                {pgweb::AUTHSYST, QStringLiteral("REDE")}};
        // One choice, for the single menu this sale is expected to show.
        h.choices = {0};   // A VISTA
        ASSERT_TRUE(h.c.sale(Currency::fromText(QStringLiteral("12,34")).value(), QStringLiteral("01")));
        // The receipt is subtotalled before any other event, which is also what switches state to
        // "P".
        EXPECT_EQ(h.log.first(), "subtotal");
        ASSERT_EQ(h.c.pendingResponses.size(), 1u);
        const Response r = h.c.pendingResponses.front();
        EXPECT_EQ(r.amount, Currency::fromText(QStringLiteral("12,34")).value());
        EXPECT_EQ(r.network, "REDE");
        EXPECT_EQ(r.acquirerCnpj, "01.425.787/0001-04");
        EXPECT_EQ(r.brandCode, "001");
        EXPECT_FALSE(r.nsu.isEmpty());
        EXPECT_FALSE(r.authorisation.isEmpty());
        EXPECT_TRUE(r.needsConfirmation);
        EXPECT_FALSE(r.confirmed);
        // Remembered until confirmed, so a stop here is settled at the next start.
        EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("corvane-confirmacao-pendente"))));
        // Confirming both marks the response and removes the file that would otherwise be settled
        // at the next start.
        h.c.confirmPending(false);
        EXPECT_TRUE(h.c.pendingResponses.front().confirmed);
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("corvane-confirmacao-pendente"))));

        h.log.clear();
        // Printing consumes the responses, leaving the list empty.
        h.c.printPending();
        EXPECT_TRUE(h.c.pendingResponses.empty());
        // Two copies, the operator told to tear the first off in between, in a linked voucher.
        const QStringList expected{QStringLiteral("via:0:1"), QStringLiteral("msg:2:Destaque a 1ª via"),
                                   QStringLiteral("via:0:2"), QStringLiteral("ecf:2")};
        EXPECT_EQ(h.log, expected);
        ASSERT_EQ(h.vouchers.size(), 2);
        EXPECT_TRUE(h.vouchers[0].contains(r.nsu));
    });
}

TEST_F(TefClientTest, ADeniedSaleLeavesNothingPendingAndSaysWhy)
{
    inChild([&] {
        Harness h(dir.path());
        h.c.initialise(ClientKind::PayGoWeb);
        h.c.additionalParams = {{pgweb::CARDTYPE, QStringLiteral("02")}, {pgweb::FINTYPE, QStringLiteral("01")},
                                {pgweb::AUTHSYST, QStringLiteral("REDE")}};
        // With these parameters and this amount the emulator denies the sale, so nothing is kept
        // for confirmation and nothing is written to disk.
        EXPECT_FALSE(h.c.sale(Currency::fromText(QStringLiteral("10,51")).value(), QStringLiteral("01")));
        EXPECT_TRUE(h.c.pendingResponses.empty());
        EXPECT_TRUE(h.log.contains(QStringLiteral("msg:0:TRANSACAO NEGADA"))) << h.log.join(u'\n').toStdString();
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("corvane-confirmacao-pendente"))));
    });
}

TEST_F(TefClientTest, TheCardIsChargedNoMoreThanIsDueAndOnlyOnAnOpenReceipt)
{
    inChild([&] {
        Harness h(dir.path());
        h.c.initialise(ClientKind::PayGoWeb);
        h.due = QStringLiteral("5,00");
        // 5,01 is one cent over the 5,00 due, and a state other than "V" or "P" refuses even a
        // smaller amount. Both refusals are thrown before the client's dialogue starts, so menus
        // stays empty.
        EXPECT_THROW(h.c.sale(Currency::fromText(QStringLiteral("5,01")).value(), QStringLiteral("01")), std::runtime_error);
        h.state = QStringLiteral("L");
        EXPECT_THROW(h.c.sale(Currency::fromText(QStringLiteral("1,00")).value(), QStringLiteral("01")), std::runtime_error);
        EXPECT_TRUE(h.menus.isEmpty());   // the client was never asked
    });
}

TEST_F(TefClientTest, AWalletPaymentShowsTheQrCodeUntilPaid)
{
    inChild([&] {
        Harness h(dir.path());
        h.c.initialise(ClientKind::PayGoWeb);
        h.c.additionalParams = {{pgweb::PAYMNTTYPE, QStringLiteral("8")}};
        ASSERT_TRUE(h.c.sale(Currency::fromText(QStringLiteral("20,00")).value(), QStringLiteral("01")));
        // The client is called twice: first with the QR data, then with an empty string once the
        // payment finishes.
        ASSERT_EQ(h.qr.size(), 2);
        EXPECT_GT(h.qr[0].size(), 50);
        EXPECT_TRUE(h.qr[1].isEmpty());   // removed when the client finished
        // Confirmed here so the approval is not left pending in the dir.
        h.c.confirmPending();
    });
}

// A sale approved by a program that stopped before confirming it is settled by the next one,
// through the pending-transaction event, with the references it was approved with.
TEST_F(TefClientTest, AnApprovalLeftUnconfirmedIsSettledAtTheNextStart)
{
    // The references have to travel through a file, because the child's memory does not reach the
    // parent.
    References approved;
    QFile refs(dir.filePath(QStringLiteral("refs")));
    inChild([&] {
        Harness h(dir.path());
        h.c.initialise(ClientKind::PayGoWeb);
        h.c.additionalParams = {{pgweb::CARDTYPE, QStringLiteral("02")}, {pgweb::AUTHSYST, QStringLiteral("REDE")},
                                {pgweb::FINTYPE, QStringLiteral("01")}};
        ASSERT_TRUE(h.c.sale(Currency::fromText(QStringLiteral("7,00")).value(), QStringLiteral("01")));
        const References r = h.c.pendingResponses.front().references;
        QFile f(dir.filePath(QStringLiteral("refs")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringList{r.reqNum, r.locRef, r.extRef, r.virtMerch, r.authSyst}.join(u'\n').toUtf8());
        f.close();
        // _exit skips confirmPending and every destructor, so the pending file stays on disk
        // exactly as after a crash. Exit status 0 lets inChild pass.
        _exit(0);   // stopped before the confirmation
    });
    ASSERT_TRUE(refs.open(QIODevice::ReadOnly));
    const QStringList v = QString::fromUtf8(refs.readAll()).split(u'\n');
    ASSERT_EQ(v.size(), 5);
    // Fields are read back in the order the child wrote them, matching the aggregate order of
    // References.
    approved = {v[0], v[1], v[2], v[3], v[4]};
    inChild([&] {
        Harness h(dir.path());
        // Set before initialise, because the pending-transaction event fires during
        // initialisation.
        h.pendingAnswer = pgweb::CNF_REV_PWR_AUT;
        h.c.initialise(ClientKind::PayGoWeb);
        ASSERT_EQ(h.pending.size(), 1u);
        EXPECT_EQ(h.pending[0], approved);
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("corvane-confirmacao-pendente"))));
        // Settled: the next sale is not blocked by it.
        h.c.additionalParams = {{pgweb::CARDTYPE, QStringLiteral("02")}, {pgweb::AUTHSYST, QStringLiteral("REDE")},
                                {pgweb::FINTYPE, QStringLiteral("01")}};
        ASSERT_TRUE(h.c.sale(Currency::fromText(QStringLiteral("7,00")).value(), QStringLiteral("01")));
        // Still one: the new sale's approval is not reported as pending.
        EXPECT_EQ(h.pending.size(), 1u);
        h.c.confirmPending();
    });
}

TEST_F(TefClientTest, AConfirmedSaleIsReversedWithItsOriginals)
{
    inChild([&] {
        Harness h(dir.path());
        h.c.initialise(ClientKind::PayGoWeb);
        h.c.additionalParams = {{pgweb::CARDTYPE, QStringLiteral("02")}, {pgweb::AUTHSYST, QStringLiteral("REDE")},
                                {pgweb::FINTYPE, QStringLiteral("01")}};
        ASSERT_TRUE(h.c.sale(Currency::fromText(QStringLiteral("9,90")).value(), QStringLiteral("01")));
        const Response r = h.c.pendingResponses.front();
        h.c.confirmPending();
        h.vouchers.clear();
        // The reversal is built from the confirmed sale's own NSU, local NSU, authorisation,
        // amount and date.
        Original o{r.nsu, r.localNsu, r.authorisation, r.amount, r.dateTime};
        EXPECT_TRUE(h.c.reverse(o));
        EXPECT_FALSE(h.vouchers.isEmpty());   // the reversal's voucher, printed at once
        // Twice is refused by the acquirer.
        EXPECT_FALSE(h.c.reverse(o));
        o.nsu = QStringLiteral("999999");
        // An NSU that matches no sale is refused as well.
        EXPECT_FALSE(h.c.reverse(o));
    });
}

} // namespace
