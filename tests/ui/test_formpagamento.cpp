// The payment screen and the offer list driven by keys, on a receipt of the demo shop.

#include "common/db/sqlhelpers.h"
#include "modal.h"
#include "pos/payment/formpagamento.h"
#include "pos/sale/principal.h"
#include "pos/till/datamodule.h"
#include "pos/till/funcao.h"
#include "pos/till/till.h"
#include "qtapp.h"
#include "strictprompter.h"
#include "support/pgtest.h"
#include "support/recordingview.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QTableWidget>
#include <QTemporaryDir>

using namespace corvane;
using namespace corvane::pos;

namespace {

class PaymentWindow : public corvane::test::DemoPgTest {
protected:
    // Leaves receipt 41 as the only receipt: open, total 120.5, nothing paid yet. The final checks
    // read pag and cupom without a filter, so they rely on this.
    void SetUp() override
    {
        db::ExecutaQuery(conn(), "delete from parc; delete from pag; delete from item; delete from cupom", QString());
        db::ExecutaQuery(conn(),
                         "insert into cupom (cupcod, cuplojacod, cuppdvcod, cupopnfcod, cupsta, cuptotal, cuppago, cuptroco) "
                         "values (41, 1, 1, 1, 'ABERTO', 120.5, 0, 0)",
                         QString());
        // Built in order, since the till takes the data module and Principal takes the till.
        dm = std::make_unique<TDM>(dir.path());
        till = std::make_unique<Till>(*dm);
        dm->FDDBCorvane.open(database().settings());
        principal = std::make_unique<Principal>(*till, view);
        // Matches cuppdvcod of the inserted receipt.
        CodigoPDVLogado = 1;
        // Puts the till in the payment state and opens the data module's receipt query on receipt
        // 41, which the payment logic works on.
        principal->till().AtualizarMeuEstado("PAGAMENTO");
        dm->FDQueryCup.setSql("select * from cupom where cupcod=:0");
        dm->FDQueryCup.setParams(db::Value(41));
        dm->FDQueryCup.open();
    }

    // Declared before the pointers, so the directory outlives the data module built on its path.
    // Principal, declared last, is destroyed before the till and data module it refers to.
    QTemporaryDir dir;
    corvane::test::RecordingView view;
    std::unique_ptr<TDM> dm;
    std::unique_ptr<Till> till;
    std::unique_ptr<Principal> principal;
    StrictPrompter script;
};

TEST_F(PaymentWindow, KeysPayInPartsAndTheScreenClosesWhenPaid)
{
    // Holds the payment logic; the form is built over it and only shows and drives it.
    Pagamento logic(principal->till());
    TFormPagamento form(logic);
    // The logic calls this hook to choose a plan. It shows TFormCob modally over the payment form
    // and returns whatever was picked there.
    logic.escolherCobranca = [&form](const std::vector<Oferta> &offers) {
        TFormCob cob(offers, &form);
        cob.exec();
        return cob.escolhida();
    };
    // This single answer is used up by the Esc below; any other message fails the test.
    script.answers = {mrOk};   // "Pagamento já iniciado..."
    driveModal<TFormPagamento>([&] { form.exec(); },
                               [&](TFormPagamento &f) {
                                   EXPECT_EQ(f.EditTotal->text(), "120,50");
                                   EXPECT_EQ(f.EditRestante->text(), "120,50");
                                   ASSERT_EQ(QApplication::focusWidget(), f.EditRestante);
                                   EXPECT_TRUE(f.EditTotal->isReadOnly());
                                   EXPECT_EQ(f.DBGrid1->rowCount(), 9);
                                   // Row 4 is the TEF method, drawn grey.
                                   EXPECT_EQ(f.DBGrid1->item(4, 1)->foreground().color(), QColor(0xC0, 0xC0, 0xC0));   // TEF

                                   // The typed amount replaces the selected one; F2 offers the cheque plans.
                                   type("20,50");
                                   // F2 opens the offer list modally, so type would block inside
                                   // it. A zero timer queued before F2 runs inside that nested
                                   // loop and drives the list: Down then Return picks the second
                                   // offer, "CHEQUE - 30 DIAS".
                                   QTimer::singleShot(0, qApp, [] {
                                       auto *cob = qobject_cast<TFormCob *>(QApplication::activeModalWidget());
                                       if (!cob) {
                                           ADD_FAILURE() << "no offer list";
                                           return;
                                       }
                                       EXPECT_EQ(cob->DBGrid1->count(), 4);
                                       EXPECT_EQ(cob->DBGrid1->currentItem()->text(), "CHEQUE");
                                       QTest::keyClick(cob->DBGrid1, Qt::Key_Down);
                                       QTest::keyClick(cob->DBGrid1, Qt::Key_Return);
                                   });
                                   type(Qt::Key_F2);
                                   // Waits for the payment window to be active again, so the focus
                                   // check sees it, not the closed list.
                                   ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
                                   EXPECT_EQ(f.EditPago->text(), "20,50");
                                   // 120,50 less the 20,50 paid by cheque leaves 100,00.
                                   EXPECT_EQ(f.EditRestante->text(), "100,00");
                                   EXPECT_EQ(QApplication::focusWidget(), f.EditRestante);

                                   // F1 held down: the repeats pay nothing.
                                   QKeyEvent repeated(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier, QString(), true);
                                   QApplication::sendEvent(f.EditRestante, &repeated);
                                   EXPECT_EQ(f.EditPago->text(), "20,50");

                                   type(Qt::Key_Escape);   // refused: payment started
                                   ASSERT_TRUE(f.isVisible());

                                   type("100,00");
                                   // F1 pays the remaining 100,00 in cash, which settles the
                                   // receipt and closes the screen.
                                   type(Qt::Key_F1);
                               });
    EXPECT_FALSE(form.isVisible());
    // The only message asked was the one raised by Esc.
    EXPECT_EQ(script.texts, QStringList{"Pagamento já iniciado. É necessário concluir o pagamento."});
    EXPECT_EQ(db::EncontraValor(conn(), "select string_agg(pagcobdes, ',' order by pagseq) from pag", QString()).toString(),
              "CHEQUE - 30 DIAS,DINHEIRO");
    // 20,50 plus 100,00 gives the 120,50 total now recorded as paid.
    EXPECT_EQ(db::EncontraValor(conn(), "select cuppago from cupom", QString()).toCurrency(), *Currency::parse("120.5"));
}

} // namespace
