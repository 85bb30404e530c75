// The customer and product searches and the price check driven by keys, as the sale screen opens
// them through the prompter, on a copy of the demo shop.

#include "modal.h"
#include "pos/sale/formcli.h"
#include "pos/sale/formconsultapreco.h"
#include "pos/sale/formpro.h"
#include "pos/app/widgettillprompts.h"
#include "qtapp.h"
#include "strictprompter.h"
#include "support/pgtest.h"

#include <QLabel>
#include <QLineEdit>
#include <QTableView>

using namespace corvane;
using corvane::pos::TFormCli;
using corvane::pos::TFormConsultaPreco;
using corvane::pos::TFormPro;

namespace {

class SearchWindows : public corvane::test::DemoPgTest {
protected:
    static int rowCount(const pos::TFormBusca &f) { return f.DBGrid1->model()->rowCount(); }
    static QString cell(const pos::TFormBusca &f, int row, int column)
    {
        return f.DBGrid1->model()->index(row, column).data().toString();
    }

    pos::WidgetTillPrompts widgets;
    StrictPrompter script;   // nothing else may be asked
};

// Opens the customer window on the trading-name column (column 2) with all six demo customers
// listed, then narrows and widens the list by typing, moves the searched column with the arrows
// and picks with Return. Only then does buscarCliente return a customer.
TEST_F(SearchWindows, CustomerWindowKeys)
{
    // Starts empty, so the ASSERT_TRUE after the window closes shows the window really returned a
    // customer.
    std::optional<pos::Customer> chosen;
    // The first lambda opens the window as the sale screen would. The second gets the open window
    // and types into it; the keys go to the focused grid.
    driveModal<TFormCli>([&] { chosen = widgets.buscarCliente(); },
                         [&](TFormCli &f) {
                             EXPECT_EQ(f.windowTitle(), "Cliente");
                             EXPECT_EQ(f.PanelTitulo->text(), "CLIENTE");
                             EXPECT_EQ(f.PanelCampoBusca->text(), "FANTASIA");
                             ASSERT_EQ(QApplication::focusWidget(), f.DBGrid1);
                             EXPECT_EQ(f.DBGrid1->currentIndex().column(), 2);
                             EXPECT_EQ(rowCount(f), 6);

                             type(" ");   // a leading space is ignored
                             type("ab");
                             EXPECT_EQ(f.EditBusca->text(), "AB");
                             // "AB" is found inside "SABOR CASEIRO", not at its start, so the
                             // filter matches anywhere in the searched column, not only as a
                             // prefix.
                             ASSERT_EQ(rowCount(f), 1);
                             EXPECT_EQ(cell(f, 0, 2), "SABOR CASEIRO");

                             type(Qt::Key_Backspace);
                             EXPECT_EQ(f.EditBusca->text(), "A");
                             // Back to "A", all six customers match again.
                             EXPECT_EQ(rowCount(f), 6);

                             type("zz");
                             // "AZZ" matches no trading name.
                             EXPECT_EQ(rowCount(f), 0);
                             type(Qt::Key_Return);   // nothing listed: the window stays
                             ASSERT_TRUE(f.isVisible());

                             type(Qt::Key_F3);   // clears the text, not the list
                             EXPECT_EQ(f.EditBusca->text(), "");
                             EXPECT_EQ(rowCount(f), 0);
                             type(Qt::Key_Backspace);   // empty text: every customer
                             EXPECT_EQ(rowCount(f), 6);

                             // The arrows move to another column, which becomes the searched one.
                             type(Qt::Key_Right);
                             // One Right from FANTASIA lands on RAZÃO SOCIAL. Two Lefts then reach
                             // CPF, so CPF sits just left of the trading name.
                             EXPECT_EQ(f.PanelCampoBusca->text(), "RAZÃO SOCIAL");
                             type(Qt::Key_Left);
                             type(Qt::Key_Left);
                             EXPECT_EQ(f.PanelCampoBusca->text(), "CPF");
                             // The text is now searched in the CPF column; "905" matches one
                             // customer only.
                             type("905");
                             ASSERT_EQ(rowCount(f), 1);
                             // The single match becomes the current row, which is the row Return
                             // picks.
                             EXPECT_EQ(f.DBGrid1->currentIndex().row(), 0);
                             type(Qt::Key_Return);
                         });
    ASSERT_TRUE(chosen);
    // Customer 5 is the one whose CPF holds "905". The pick hands back the whole row, trading name
    // and municipality code included.
    EXPECT_EQ(chosen->Clicod, 5);
    EXPECT_EQ(chosen->CliFan, "FRANCISCA");
    EXPECT_EQ(chosen->CliMunCod, 3550308);
}

// Esc closes each window with no choice, even with text typed.
TEST_F(SearchWindows, EscChoosesNothing)
{
    // Starts holding a value, so EXPECT_FALSE shows the call itself returned nothing, not that the
    // value was never set.
    std::optional<pos::Customer> customer = pos::Customer{};
    driveModal<TFormCli>([&] { customer = widgets.buscarCliente(); },
                         [&](TFormCli &) {
                             type("maria");
                             type(Qt::Key_Escape);
                         });
    EXPECT_FALSE(customer);

    std::optional<pos::ProdutoEscolhido> product = pos::ProdutoEscolhido{};
    // The title goes to PanelTitulo, and "VENDA" picks the sale mode that ProductWindowForSale
    // checks.
    driveModal<TFormPro>([&] { product = widgets.buscarProduto("PRODUTO (VENDA)", "VENDA"); },
                         [&](TFormPro &) {
                             type("arroz");
                             type(Qt::Key_Escape);
                         });
    EXPECT_FALSE(product);
}

// In sale mode the product window searches by name, lists all 51 demo products, and the keypad
// Enter picks like Return.
TEST_F(SearchWindows, ProductWindowForSale)
{
    std::optional<pos::ProdutoEscolhido> chosen;
    driveModal<TFormPro>([&] { chosen = widgets.buscarProduto("PRODUTO (VENDA)", "VENDA"); },
                         [&](TFormPro &f) {
                             EXPECT_EQ(f.windowTitle(), "Produto");
                             EXPECT_EQ(f.PanelTitulo->text(), "PRODUTO (VENDA)");
                             EXPECT_EQ(f.PanelCampoBusca->text(), "PRODUTO");
                             ASSERT_EQ(QApplication::focusWidget(), f.DBGrid1);
                             EXPECT_EQ(rowCount(f), 51);
                             type("cafe");
                             ASSERT_EQ(rowCount(f), 1);
                             // Column 5 holds the price as shown, with a decimal comma: "18,90"
                             // here comes back as provl 18.90.
                             EXPECT_EQ(cell(f, 0, 5), "18,90");
                             type(Qt::Key_Enter);   // the keypad's Enter too
                         });
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->procod, 6);
    EXPECT_EQ(chosen->procodbar, "7891234000606");
    EXPECT_DOUBLE_EQ(chosen->provl, 18.90);
}

// In CONSULTA mode the window opens on the barcode column (column 1). Return on a found row does
// not pick: it clears the text, keeps the row listed and leaves the window open. Only Esc leaves,
// with no product.
TEST_F(SearchWindows, ProductWindowForBrowsingNeverChooses)
{
    // Starts holding a value, so EXPECT_FALSE proves the consulting window returned nothing.
    std::optional<pos::ProdutoEscolhido> chosen = pos::ProdutoEscolhido{};
    driveModal<TFormPro>([&] { chosen = widgets.buscarProduto("PRODUTO (CONSULTA)", "CONSULTA"); },
                         [&](TFormPro &f) {
                             EXPECT_EQ(f.PanelCampoBusca->text(), "CÓD.BARRAS");
                             EXPECT_EQ(f.DBGrid1->currentIndex().column(), 1);
                             type("7891234000156");
                             ASSERT_EQ(rowCount(f), 1);
                             EXPECT_EQ(cell(f, 0, 2), "ARROZ BRANCO TIPO 1 5KG");
                             type(Qt::Key_Return);
                             ASSERT_TRUE(f.isVisible());
                             // As with F3 in the customer window, the text is cleared but the
                             // filtered list stays.
                             EXPECT_EQ(f.EditBusca->text(), "");
                             EXPECT_EQ(rowCount(f), 1);
                             type(Qt::Key_Escape);
                         });
    EXPECT_FALSE(chosen);
}

// The price check reads "quantity X barcode" from EditMens. "3X7891234000224" shows the product
// with 3,000 at 8,49, giving 3 × 8,49 = 25,47, then empties the entry for the next code.
TEST_F(SearchWindows, PriceCheckKeys)
{
    driveModal<TFormConsultaPreco>([&] { widgets.consultarPreco(); },
                                   [&](TFormConsultaPreco &f) {
                                       ASSERT_EQ(QApplication::focusWidget(), f.EditMens);
                                       type("3X7891234000224");
                                       type(Qt::Key_Return);
                                       EXPECT_EQ(f.MemoPainel->text(), "FEIJAO CARIOCA TIPO 1 1KG");
                                       EXPECT_EQ(f.EditQtde->text(), "3,000");
                                       EXPECT_EQ(f.EditVlUnit->text(), "8,49");
                                       EXPECT_EQ(f.EditSubTotal->text(), "25,47");
                                       EXPECT_EQ(f.EditMens->text(), "");
                                       // Focus stays on the entry, so the next code can be typed
                                       // at once.
                                       EXPECT_EQ(QApplication::focusWidget(), f.EditMens);

                                       // Not found: said so, nothing of the product before stays.
                                       type("789000");
                                       // Both pieces build up in the entry before Return, making
                                       // the barcode "7890000000000".
                                       type("0000000");
                                       type(Qt::Key_Return);
                                       // Every field of the product shown before is cleared along
                                       // with the message.
                                       EXPECT_EQ(f.MemoPainel->text(), QStringLiteral("PRODUTO NÃO LOCALIZADO"));
                                       EXPECT_EQ(f.EditQtde->text(), "");
                                       EXPECT_EQ(f.EditVlUnit->text(), "");
                                       EXPECT_EQ(f.EditSubTotal->text(), "");
                                       EXPECT_EQ(f.EditMens->text(), "");

                                       // No tax rule: the entry stays, selected.
                                       type("51");
                                       type(Qt::Key_Return);
                                       // The entry is left selected, so the next keystroke
                                       // replaces it.
                                       EXPECT_EQ(f.EditMens->selectedText(), "51");

                                       // With Ctrl held Enter and Esc do nothing.
                                       f.EditMens->setText("7891234000156");
                                       // Keys are sent straight to the entry with Ctrl held. The
                                       // window must stay open and nothing must be looked up.
                                       QTest::keyClick(f.EditMens, Qt::Key_Return, Qt::ControlModifier);
                                       QTest::keyClick(f.EditMens, Qt::Key_Escape, Qt::ControlModifier);
                                       ASSERT_TRUE(f.isVisible());
                                       EXPECT_EQ(f.EditMens->text(), "7891234000156");
                                       EXPECT_EQ(f.EditVlUnit->text(), "");
                                       // A plain Esc closes the window, which ends driveModal.
                                       type(Qt::Key_Escape);
                                   });
}

} // namespace
