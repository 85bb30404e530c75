// The two discount dialogs driven by keys, on a copy of the demo shop.

#include "pos/discount/formdesc.h"
#include "support/discountingtest.h"
#include "ui/modal.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>

using namespace corvane;
using namespace corvane::db;
using namespace corvane::pos;

namespace {

using corvane::test::Discounting;

// Drives the item discount opened by Ctrl+F7 and the total discount dialog by keys, with their
// confirmations answered from prompts.
TEST_F(Discounting, DialogsDrivenByKeys)
{
    ExecutaQuery("update pro set prodesc = 100 where procod = 1");
    line("3", "30");
    // Principal calls this hook to show the item discount. Here it runs the real dialog modally,
    // so driveModal can find and drive it.
    principal->exibirDescItem = [](DescItem &d) {
        TFormDescItem f(d);
        f.exec();
    };
    driveModal<TFormDescItem>([&] { principal->FormKeyDown(Qt::Key_F7, Qt::ControlModifier); },
                              [&](TFormDescItem &f) {
                                  EXPECT_EQ(f.windowTitle(), "Desconto Item");
                                  ASSERT_EQ(QApplication::focusWidget(), f.EditItem);
                                  type("1");
                                  type(Qt::Key_Return);
                                  // Lets the queued focus move land before focus is checked.
                                  QApplication::processEvents();
                                  EXPECT_EQ(QApplication::focusWidget(), f.EditDesconto);
                                  EXPECT_EQ(f.EditProduto->text(), "ARROZ T1 5KG");
                                  EXPECT_EQ(f.EditVlTotal->text(), "30,00");
                                  EXPECT_TRUE(f.EditVlTotal->isReadOnly());
                                  type("10");
                                  // A No to Esc's confirmation keeps the dialog open with the
                                  // typed discount.
                                  prompts.answers = {mrNo};
                                  type(Qt::Key_Escape);   // "Não": stays open
                                  EXPECT_TRUE(f.isVisible());
                                  prompts.answers = {mrYes};
                                  // F6 with Yes applies the discount and closes. Typing 10 against
                                  // 30,00 leaves 27, as checked below.
                                  type(Qt::Key_F6);
                                  EXPECT_FALSE(f.isVisible());
                              });
    EXPECT_EQ(item(1)[1].toCurrency(), c("27"));

    CodigoOperadLogado = 3;   // GERENTE: no limit
    // The total discount runs over 100.
    DescTotal total(principal->till(), c("100"));
    driveModal<TFormDescTotal>(
        [&] {
            TFormDescTotal f(total);
            f.exec();
        },
                               [&](TFormDescTotal &f) {
                                   EXPECT_EQ(f.PanelTitulo->text(), "DESCONTO TOTAL");
                                   ASSERT_EQ(QApplication::focusWidget(), f.EditDesconto);
                                   type("15");
                                   // Return neither applies nor closes; only F5 does.
                                   type(Qt::Key_Return);   // swallowed
                                   EXPECT_TRUE(f.isVisible());
                                   prompts.answers = {mrYes};
                                   type(Qt::Key_F5);
                               });
    EXPECT_TRUE(total.Selecionou);
    // 100 less the 15 typed leaves 85.
    EXPECT_DOUBLE_EQ(total.Total, 85);
}

} // namespace
