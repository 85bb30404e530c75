// Discounts on a copy of the demo shop with an open cash session: quantity tiers applied before
// payment, the discount on one line (Ctrl+F7) and on the receipt total, with their limits and the
// supervisor's authorisation.

#include "common/db/sqlhelpers.h"
#include "common/util/format.h"
#include "common/util/funcao.h"
#include "pos/discount/desconto.h"
#include "pos/sale/principal.h"
#include "pos/till/datamodule.h"
#include "pos/till/funcao.h"
#include "support/discountingtest.h"


using namespace corvane;
using namespace corvane::db;
using namespace corvane::pos;

namespace {

using corvane::test::Discounting;


TEST_F(Discounting, ItemDiscountByValueOrPercentage)
{
    // A product limit of 100 % keeps every case below within the limit, so no supervisor is asked.
    ExecutaQuery("update pro set prodesc = 100 where procod = 1");
    struct Case {
        const char *qt, *total;
        char16_t tipo;
        const char *digitado;
        double desconto;
        const char *vlTotal, *vlVen, *diferenca;
        const char *gravado;   // the line's price: to 4 decimals, so that 3 of it make the new total
    };
    // A value discount is reported as a percentage: 0,50 off 10 is 5 %, and 1.234,50 off 3000 is
    // 41,15 %. With 33,33 % off 10 the difference is 3,33, the total 6,67 and the shown price 6,67
    // / 3 = 2,2233 cut to 2,22, while the stored price keeps four decimals.
    const Case cases[] = {
        {"3", "30", u'P', "10", 10, "27", "9", "3", "9"},
        {"3", "10", u'V', "1,00", 10, "9", "3", "1", "3"},
        {"3", "10", u'V', "0,50", 5, "9.5", "3.16", "0.5", "3.1667"},   // the dialog truncates; 3 x 3,16 is 9,48
        {"3", "10", u'P', "33,33", 33.33, "6.67", "2.22", "3.33", "2.2233"},
        {"3", "3000", u'V', "1.234,50", 41.15, "1765.5", "588.5", "1234.5", "588.5"},
    };
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.digitado);
        // Adds a line of the given quantity and total, and the test uses its returned sequence
        // number.
        const int seq = line(cs.qt, cs.total);
        const Currency antes = cuptotal();
        // Answers Yes to the confirmation the dialog asks before applying.
        prompts.answers = {mrYes};
        ctrlF7([&](DescItem &d) {
            d.FormShow();
            d.EditItemEnter();
            // Typing the line number and leaving the field loads the line's product, quantity and
            // total, and moves the focus to the discount.
            d.EditItem = QString::number(seq);
            d.EditItemExit();
            EXPECT_EQ(d.EditProduto, "ARROZ T1 5KG");
            EXPECT_EQ(d.EditQtde, "3,000");
            EXPECT_EQ(d.EditVlTotal, FormatFloat("#,##0.00", c(cs.total)));
            EXPECT_EQ(d.foco, DescItem::Foco::Desconto);
            d.EditDesconto = cs.digitado;
            ASSERT_TRUE(d.Aplicar(QChar(cs.tipo)));
            EXPECT_TRUE(d.Selecionou);
            EXPECT_EQ(d.TipoDesconto, QString(QChar(cs.tipo)));
            EXPECT_DOUBLE_EQ(d.Desconto, cs.desconto);
            EXPECT_DOUBLE_EQ(d.VlTotal, c(cs.vlTotal).toDouble());
            EXPECT_DOUBLE_EQ(d.VlVen, c(cs.vlVen).toDouble());
            EXPECT_DOUBLE_EQ(d.Diferenca, c(cs.diferenca).toDouble());
            // No supervisor code when the discount is within the product's limit.
            EXPECT_EQ(d.Fiscal, 0);
        });
        const Value l = item(seq);
        EXPECT_EQ(l[0].toCurrency(), c(cs.gravado));
        EXPECT_EQ(l[1].toCurrency(), c(cs.vlTotal));
        // Quantity times the stored four-decimal price gives back the new total: 3 x 3,1667 is
        // 9,5001, which is 9,50 to the cent.
        EXPECT_EQ(valorLinha(c(cs.qt), l[0].toCurrency()), c(cs.vlTotal));
        EXPECT_TRUE(l[2].toBool());
        EXPECT_EQ(l[3].toInt(), 0);   // no supervisor involved
        // The receipt total drops by exactly the line's difference.
        EXPECT_EQ(cuptotal(), antes - c(cs.diferenca));
        EXPECT_EQ(view.campo(PrincipalView::Campo::Total), FormatFloat("#,##0.00", cuptotal()));
        // The roll line shows the sequence as three digits and the negative difference
        // right-aligned in 23 characters.
        EXPECT_EQ(view.bobina.last(), "Desconto no item: " + FormatFloat("000", static_cast<double>(seq)) +
                                          LPad("-" + FormatFloat("#,##0.00", c(cs.diferenca)), 23, u' '));
    }
    EXPECT_TRUE(view.bobina.contains("Desconto no item: 001                  -3,00"));
}

TEST_F(Discounting, ItemDiscountAboveTheProductLimitNeedsASupervisor)
{
    // One line of 3 units totalling 30, so 1,50 is exactly 5 % and 1,51 is about 5,03 %.
    line("3", "30");
    struct Case {
        const char *prodesc;   // null: no limit registered
        char16_t tipo;
        const char *digitado;
        bool supervisor;
    };
    // A limit of 0 or no limit at all sends any positive discount to the supervisor, while a
    // discount equal to the limit does not.
    const Case cases[] = {
        {"0", u'V', "0,03", true},   // 0,1 %: any positive discount
        {nullptr, u'P', "1", true},
        {"5", u'P', "5", false},
        {"5", u'V', "1,50", false},  // exactly 5 %
        {"5", u'P', "5,01", true},
        {"5", u'V', "1,51", true},
    };
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.digitado);
        ExecutaQuery("update pro set prodesc = :0 where procod = 1", cs.prodesc ? Value(c(cs.prodesc)) : Value());
        prompts.messages.clear();
        const int acessos = prompts.accessCount;
        DescItem d(principal->till(), cupcod());
        d.EditItem = "1";
        d.EditDesconto = cs.digitado;
        // No login is queued and no answer given, so every case ends without applying.
        EXPECT_FALSE(d.Aplicar(QChar(cs.tipo)));   // nobody logs in, the confirmation is answered No
        // accessCount counts supervisor login prompts: one for each discount over the limit, none
        // otherwise.
        EXPECT_EQ(prompts.accessCount - acessos, cs.supervisor ? 1 : 0);
        EXPECT_EQ(prompts.messages.contains("Desconto acima do permitido. Solicite apoio ao fiscal."), cs.supervisor);
        EXPECT_EQ(prompts.messages.contains("Tem certeza que deseja aplicar desconto?"), !cs.supervisor);
    }

    // Only a supervisor's login lets the discount through; the dialog stays open until then.
    ExecutaQuery("update pro set prodesc = 0 where procod = 1");
    // Preset so the test can see that a login refused for not being a supervisor clears this code
    // to 0.
    CodigoFiscalLogado = 99;
    ctrlF7([&](DescItem &d) {
        d.EditItem = "1";
        d.EditDesconto = "10";
        prompts.logins = {{"CAIXA", "1234"}};
        EXPECT_FALSE(d.Aplicar(u'P'));
        EXPECT_EQ(CodigoFiscalLogado, 0);
        EXPECT_FALSE(d.Selecionou);
        EXPECT_EQ(prompts.messages.last(), "Acesso permitido somente para fiscal.");
        prompts.logins = {{"FISCAL", "1234"}};
        // The supervisor path takes one more answer before the confirmation's Yes than a discount
        // within the limit does.
        prompts.answers = {mrOk, mrYes};
        EXPECT_TRUE(d.Aplicar(u'P'));
        // The supervisor's code goes into the dialog and then onto the line.
        EXPECT_EQ(d.Fiscal, fiscal());
    });
    const Value l = item(1);
    // 10 % off 30 leaves 27, which is also the whole receipt, as it has only this line.
    EXPECT_EQ(l[1].toCurrency(), c("27"));
    EXPECT_EQ(l[3].toInt(), fiscal());
    EXPECT_EQ(cuptotal(), c("27"));
}

TEST_F(Discounting, ItemDiscountRefusalsChangeNothing)
{
    // Limit 100 %, so every refusal below comes from the input checks, not from the supervisor
    // rule.
    ExecutaQuery("update pro set prodesc = 100 where procod = 1");
    line("3", "30");
    enter("1");
    cancelLine(2);
    const Currency total = cuptotal();

    struct Case {
        const char *item, *digitado;
        char16_t tipo;
        const char *mensagem;
    };
    const Case cases[] = {
        {"", "10", u'P', "Informe o Item."},
        {"1", "", u'P', "Informe o Desconto."},
        {"1", "0", u'V', "Informe o Desconto."},
        {"1", "-5", u'V', "Informe o Desconto."},
        {"1", "abc", u'P', "Informe o Desconto."},
        {"1", "1.5", u'P', "Informe o Desconto."},   // not 15
        {"9", "1", u'V', "Item não localizado!"},
        {"2", "1", u'V', "Item não localizado!"},     // cancelled
        {"1", "100", u'P', "Desconto maior ou igual ao valor do item."},
        {"1", "30,00", u'V', "Desconto maior ou igual ao valor do item."},
        {"1", "29,999", u'V', "Informe o Desconto."},   // money has two decimals
        {"1", "12,3,4", u'V', "Informe o Desconto."},
        {"1", "10", u'P', "Tem certeza que deseja aplicar desconto?"},       // answered No
    };
    for (const Case &cs : cases) {
        SCOPED_TRACE(std::string(cs.item) + " " + cs.digitado);
        prompts.messages.clear();
        DescItem d(principal->till(), cupcod());
        d.EditItem = cs.item;
        d.EditDesconto = cs.digitado;
        EXPECT_FALSE(d.Aplicar(QChar(cs.tipo)));
        EXPECT_FALSE(d.Selecionou);
        EXPECT_EQ(prompts.messages, QStringList{QString::fromUtf8(cs.mensagem)});
    }
    EXPECT_FALSE(item(1)[2].toBool());
    EXPECT_EQ(cuptotal(), total);

    // Leaving the item field: a line not found or cancelled clears the fields; no change, no lookup.
    DescItem d(principal->till(), cupcod());
    for (const char *numero : {"9", "2"}) {
        prompts.messages.clear();
        d.EditItemEnter();
        d.EditItem = numero;
        d.EditDesconto = "5";
        d.EditItemExit();
        EXPECT_EQ(prompts.messages, QStringList{"Item não localizado!"});
        EXPECT_EQ(d.EditItem, "");
        EXPECT_EQ(d.EditDesconto, "");
        EXPECT_EQ(d.foco, DescItem::Foco::Item);
    }
    d.EditItemEnter();
    d.EditItem = "1";
    d.EditItemExit();
    EXPECT_EQ(d.EditVlTotal, "30,00");
    // Leaving the item field with the same number again keeps the typed discount, as no new lookup
    // happens.
    d.EditDesconto = "5";
    d.EditItemEnter();
    d.EditItemExit();
    EXPECT_EQ(d.EditDesconto, "5");

    // Esc asks first.
    prompts.messages.clear();
    // The first Esc is answered No and keeps the dialog open; the second is answered Yes and
    // closes it.
    prompts.answers = {mrNo, mrYes};
    EXPECT_FALSE(d.Desistir());
    EXPECT_TRUE(d.Desistir());
    EXPECT_EQ(prompts.messages.first(), "Tem certeza que deseja desistir da operação?");
}

TEST_F(Discounting, CtrlF7FollowsTheTillSetting)
{
    int abriu = 0;
    // Replaced so that opening the dialog is only counted, never shown.
    principal->exibirDescItem = [&](DescItem &) { ++abriu; };
    // No receipt yet: the item discount is for a sale in progress only.
    principal->FormKeyDown(Qt::Key_F7, Qt::ControlModifier);
    EXPECT_EQ(abriu, 0);
    enter("1");

    struct Case {
        const char *ambiente;
        bool abre;
    };
    // Only "C" and an empty setting refuse with the message; any other value, even an unknown "X",
    // opens the dialog.
    for (const Case cs : {Case{"C", false}, Case{"", false}, Case{"I", true}, Case{"X", true}}) {
        SCOPED_TRACE(cs.ambiente);
        prompts.messages.clear();
        abriu = 0;
        principal->till().AmbienteDesc = cs.ambiente;
        principal->FormKeyDown(Qt::Key_F7, Qt::ControlModifier);
        EXPECT_EQ(abriu, cs.abre ? 1 : 0);
        EXPECT_EQ(prompts.messages, cs.abre ? QStringList{} : QStringList{"Sistema configurado para desconto somente no total da venda!"});
    }
}

TEST_F(Discounting, QuantityTierAtAFixedPrice)
{
    // 6 to 11 units at 4,50; each product under its own header.
    ExecutaQuery("insert into descqtde (dqcod, dqsta, dqdtini, dqdtfim, dqprocod, dquvecod) values "
                 "(10, 'A', current_date, current_date, 5, 1), "          // in force today only
                 "(11, 'A', current_date - 1, current_date + 1, 10, 1), "
                 "(12, 'A', current_date - 30, current_date - 1, 7, 1), "  // expired
                 "(13, 'A', current_date + 1, current_date + 30, 8, 1), "  // not yet
                 "(14, 'I', current_date - 1, current_date + 1, 9, 1)");   // inactive
    // The same tier, 6 to 11 units at 4,50, under each of the five headers.
    ExecutaQuery("insert into descqtdei (dqidqcod, dqiqtde, dqiqtate, dqiperc, dqivl) "
                 "select d, 6, 11, 0, 4.50 from unnest(array[10, 11, 12, 13, 14]) as d");

    // 4 units of product 5 are below the tier, so ValidaDescQtde succeeds without writing to the
    // roll.
    enter("4X5");
    const int tamanho = static_cast<int>(view.bobina.size());
    EXPECT_TRUE(principal->ValidaDescQtde());   // 4 units: below the tier
    EXPECT_EQ(view.bobina.size(), tamanho);

    // Product 5 reaches 7 units over two lines and product 10 stays at 5; products 7, 8 and 9 have
    // 7 units each, but their headers are expired, not yet in force or inactive.
    for (const char *e : {"3X5", "5X10", "7X7", "7X8", "7X9"})
        enter(e);
    EXPECT_TRUE(principal->ValidaDescQtde());
    struct Linha {
        int seq;
        const char *vlven, *total;
        bool desconto;
    };
    // Both lines of product 5 take 4,50: 4 x 4,50 = 18 and 3 x 4,50 = 13,5; the others keep their
    // prices, and the six totals add up to 168,24.
    for (const Linha &l : {Linha{1, "4.5", "18", true}, Linha{2, "4.5", "13.5", true}, Linha{3, "4.29", "21.45", false},
                           Linha{4, "7.99", "55.93", false}, Linha{5, "2.99", "20.93", false}, Linha{6, "5.49", "38.43", false}}) {
        SCOPED_TRACE(l.seq);
        const Value v = item(l.seq);
        EXPECT_EQ(v[0].toCurrency(), c(l.vlven));
        EXPECT_EQ(v[1].toCurrency(), c(l.total));
        EXPECT_EQ(v[2].toBool(), l.desconto);
    }
    EXPECT_EQ(cuptotal(), c("168.24"));
    EXPECT_EQ(view.campo(PrincipalView::Campo::Total), "168,24");
    ASSERT_TRUE(dm->FDQueryItem.locate("itemseq", 2));   // the lines shown follow
    EXPECT_EQ(dm->FDQueryItem.field("itemvltotal").toCurrency(), c("13.5"));
    // The discount report shows product 5 once, with its 7 units summed across both lines, table
    // price 5,49 and tier price 4,50.
    const QStringList roll = view.bobina.mid(view.bobina.size() - 7);
    EXPECT_EQ(roll, (QStringList{" ", "             RELATORIO DE DESCONTOS", "ITEM CÓD  DESCRIÇÃO",
                                 "QTD.UN.  VL_TAB(R$)       VL_ITEM(R$)", QString(48, u'-'),
                                 "7891234000538 ACUCAR REFINADO 1KG", "7,000UN X 5,49                 4,50g"}));
}

TEST_F(Discounting, PercentTierFromTheTablePriceWithoutCancelledLines)
{
    // Demo tiers of the beer (3,99): 5 % from 3 to 5 cans, 10 % from 6.
    enter("4X33");
    enter("2X33");
    // The cancelled 2 cans are not counted, so 4 cans fall in the 5 % tier: 3,99 x 0,95 = 3,7905.
    cancelLine(2);   // 4 cans bought, not 6
    // The second run starts again from the table price, not from 3,7905, so the percentage is not
    // compounded.
    for (int vez = 0; vez < 2; ++vez) {   // back from the payment screen: not compounded
        SCOPED_TRACE(vez);
        EXPECT_TRUE(principal->ValidaDescQtde());
        const Value l = item(1);
        EXPECT_EQ(l[0].toCurrency(), c("3.7905"));
        EXPECT_EQ(l[1].toCurrency(), c("15.16"));   // 4 x 3,7905 to the cent
        EXPECT_EQ(cuptotal(), c("15.16"));   // each line counted to the cent, as selling does
        EXPECT_EQ(view.bobina.last(), "4,000UN X 3,99                 3,79g");
    }
    // A total discount already on the receipt stays off the total.
    ExecutaQuery("update cupom set cupdesc = 1");
    dm->FDQueryCup.open();
    principal->ValidaDescQtde();
    EXPECT_EQ(cuptotal(), c("14.16"));
}

TEST_F(Discounting, TierCountsEveryLineOfTheProductAndNeverRaisesAPrice)
{
    enter("4X33");
    principal->ValidaDescQtde();   // 4 cans: 5 %
    EXPECT_EQ(item(1)[0].toCurrency(), c("3.7905"));
    enter("2X33");                 // 6 cans now, whatever price the first line already has
    for (int vez = 0; vez < 2; ++vez) {
        SCOPED_TRACE(vez);
        principal->ValidaDescQtde();
        EXPECT_EQ(item(1)[0].toCurrency(), c("3.591"));
        EXPECT_EQ(item(2)[0].toCurrency(), c("3.591"));
        EXPECT_EQ(cuptotal(), c("21.54"));   // 14,364 + 7,182, each to the cent
    }
    // A line an item discount made cheaper than the tier keeps its price.
    ExecutaQuery("update item set itemvlven = 3, itemvltotal = 6 where itemseq = 2");
    dm->FDQueryCup.open();
    principal->ValidaDescQtde();
    EXPECT_EQ(item(2)[0].toCurrency(), c("3"));
    EXPECT_EQ(item(2)[1].toCurrency(), c("6"));
    EXPECT_EQ(cuptotal(), c("20.36"));
}

TEST_F(Discounting, TotalDiscountWithinTheOperatorsLimit)
{
    struct Case {
        const char *operador, *cuptotal, *digitado;
        char16_t tipo;
        bool supervisor;
        double desconto;
        const char *total, *diferenca;
    };
    // FISCAL's limit is 10 %, so 10,01 % needs a supervisor; CAIXA's limit is 0, so any discount
    // does. A value discount is reported as a percentage: 3 off 10 is 30 %. With 10 % off 33,33,
    // the difference 3,333 is cut to 3,33.
    const Case cases[] = {
        {"FISCAL", "100", "10", u'P', false, 10, "90", "10"},   // usudesc 10
        {"FISCAL", "100", "10,00", u'V', false, 10, "90", "10"},
        {"FISCAL", "100", "10,01", u'P', true, 10.01, "89.99", "10.01"},
        {"CAIXA", "100", "0,50", u'V', true, 0.5, "99.5", "0.5"},   // usudesc 0
        {"GERENTE", "33.33", "10", u'P', false, 10, "30", "3.33"},  // 3,333 truncated
        {"GERENTE", "10", "3", u'V', false, 30, "7", "3"},
    };
    for (const Case &cs : cases) {
        SCOPED_TRACE(std::string(cs.operador) + " " + cs.digitado);
        // The operator is chosen by user name, and the operator's limit is the one the discount is
        // checked against.
        CodigoOperadLogado = static_cast<int>(EncontraValor("select usucod from usu where usuusuario = :0", cs.operador).toInt());
        CodigoFiscalLogado = 0;
        const int acessos = prompts.accessCount;
        // FISCAL's login is queued in every case, but accessCount shows it is asked for only when
        // the limit is passed.
        prompts.logins = {{"FISCAL", "1234"}};
        prompts.answers = cs.supervisor ? std::deque<int>{mrOk, mrYes} : std::deque<int>{mrYes};
        DescTotal d(principal->till(), c(cs.cuptotal));
        d.FormShow();
        d.EditDesconto = cs.digitado;
        ASSERT_TRUE(d.Aplicar(QChar(cs.tipo)));
        EXPECT_TRUE(d.Selecionou);
        EXPECT_EQ(prompts.accessCount - acessos, cs.supervisor ? 1 : 0);
        EXPECT_EQ(d.Fiscal, cs.supervisor ? fiscal() : 0);
        EXPECT_DOUBLE_EQ(d.Desconto, cs.desconto);
        EXPECT_DOUBLE_EQ(d.Total, c(cs.total).toDouble());
        EXPECT_DOUBLE_EQ(d.Diferenca, c(cs.diferenca).toDouble());
    }

    CodigoOperadLogado = 1;
    prompts.logins.clear();
    // An empty or zero discount, one equal to the whole sale, and one above operator 1's limit
    // with no login queued are each refused with a single message.
    for (const auto &[digitado, tipo, mensagem] :
         {std::tuple{"", u'P', "Informe o Desconto."}, std::tuple{"0", u'V', "Informe o Desconto."},
          std::tuple{"100", u'P', "Desconto maior ou igual ao total da venda."},
          std::tuple{"50,00", u'V', "Desconto maior ou igual ao total da venda."},
          std::tuple{"1", u'V', "Desconto acima do permitido. Solicite apoio ao fiscal."}}) {   // nobody logs in
        SCOPED_TRACE(digitado);
        prompts.messages.clear();
        DescTotal d(principal->till(), c("50"));
        d.EditDesconto = digitado;
        EXPECT_FALSE(d.Aplicar(QChar(tipo)));
        EXPECT_FALSE(d.Selecionou);
        EXPECT_EQ(prompts.messages, QStringList{QString::fromUtf8(mensagem)});
    }
}

} // namespace
