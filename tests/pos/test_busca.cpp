// The customer and product searches and the price check on a copy of the demo shop, without
// windows: the typed search, the entry "quantity X code", scale labels and the weighed product.

#include "common/db/sqlhelpers.h"
#include "pos/sale/busca.h"
#include "pos/till/funcao.h"
#include "support/pgtest.h"
#include "support/scriptedprompter.h"

#include <deque>

using namespace corvane;
using namespace corvane::db;
using namespace corvane::pos;

namespace {

// Drives the sale screen's searches on a copy of the demo shop as the keyboard would: digitar one
// character at a time, apagar, limpar, confirmar and setColunaBusca, then reading rows back
// through campo. lerEntrada and lerEtiqueta parse typed entries and scale labels without a
// database. ConsultaPreco::MeuENTER is checked through the TelaConsulta it returns, where an empty
// optional means the field on screen is left alone. Scale readings and answers to prompts are
// scripted through a queue and ScriptedPrompter. Several expectations count demo rows, so changing
// the demo data changes them.
QStringList coluna(const Busca &busca, const char *campo)
{
    QStringList valores;
    for (int i = 0; i < busca.registros(); ++i)
        valores << busca.campo(i, QLatin1String(campo)).toString();
    return valores;
}

// Each key goes in as its own call, the way typing reaches the search, and the tests check the
// list only after the whole text.
void digitar(Busca &busca, const QString &texto)
{
    for (const QChar c : texto)
        busca.digitar(QString(c));
}

TEST(EntradaProduto, QuantityXCode)
{
    struct Case {
        const char *texto, *codigo;
        double quantidade;
        bool temX;
        bool invalida = false;
    };
    // A dot with no comma is a thousands mark and needs exactly three digits after it: 1.234 is
    // 1234, while 1.5 and 1.50 are invalid. The comma is the decimal mark, with at most four
    // decimals.
    const Case cases[] = {
        {"3X7891234000156", "7891234000156", 3, true},
        {"7891234000156", "7891234000156", 1, false},
        {"1,5x123", "123", 1.5, true},          // lower-case x, decimal comma
        {"1.234X5", "5", 1234, true},           // a whole thousands group
        {"1.234,5X5", "5", 1234.5, true},
        {" 2 x 7 ", "7", 2, true},
        {"X5", "5", 1, true},                   // no quantity: 1
        {"0X5", "5", 0, true},
        {"-1X5", "5", -1, true},
        {"99999999X5", "5", 99999999, true},
        {"12XX3", "X3", 12, true},              // split at the first X
        {"3X", "", 3, true},
        {"  48  ", "48", 1, false},
        {"7.891X5", "5", 7891, true},
        {"3X7.891.234", "7891234", 3, true},    // dots of the code are removed
        // Not a quantity: nothing is sold.
        {"1.5X5", "5", 0, true, true},
        {"1.50X5", "5", 0, true, true},
        {"ABCX5", "5", 0, true, true},
        {"12,3,4X5", "5", 0, true, true},
        {"1,23456X5", "5", 0, true, true},     // beyond the 4 decimals a quantity holds
        {"10000000000X5", "5", 0, true, true}, // beyond what the database holds
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.texto);
        const EntradaProduto e = lerEntrada(QString::fromUtf8(c.texto));
        EXPECT_EQ(e.codigo, QString::fromUtf8(c.codigo));
        EXPECT_DOUBLE_EQ(e.quantidade, c.quantidade);
        EXPECT_EQ(e.temX, c.temX);
        // An invalid quantity still reports the code and temX, with quantity 0.
        EXPECT_EQ(e.quantidadeInvalida, c.invalida);
    }
}

TEST(EtiquetaBalanca, ProductCodeAndAmountByPosition)
{
    struct Case {
        const char *codigo;
        int procod;
        double valor;
    };
    // The product is the four characters after the leading digit, and the amount is the five from
    // the eighth on, in cents. 2004900012345 gives 0049, which is 49, and 01234, which is 12.34. A
    // part that is short or not a number gives 0 on its own.
    const Case cases[] = {
        {"2012340099901", 123, 99.90},
        {"2004900012345", 49, 12.34},
        {"2012345", 123, 0},             // too short for an amount
        {"2AB1230012345", 0, 12.34},     // not a number: 0
        {"2004900ABCDE5", 49, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.codigo);
        const EtiquetaBalanca e = lerEtiqueta(QString::fromUtf8(c.codigo));
        EXPECT_EQ(e.procod, c.procod);
        EXPECT_DOUBLE_EQ(e.valor, c.valor);
    }
}

// ---------------------------------------------------------------------------------------------

class CustomerSearch : public corvane::test::DemoPgTest {
protected:
    // Runs once for the suite, so the seven customers added here are seen by every test below.
    // That is why the unfiltered list has 13 rows.
    static void SetUpTestSuite()
    {
        DemoPgTest::SetUpTestSuite();
        // Names in mixed case, with the characters ILIKE would otherwise read as wildcards, and
        // one without a fantasy name.
        ExecutaQuery("insert into cli (clicod, clicnpjcpf, clides, clifan) values "
                     "(100, '11111111111', 'CASA DO ABACAXI LTDA', 'Casa do Abacaxi'),"
                     "(101, '11111111111', 'TABACARIA CENTRAL', 'tabacaria'),"
                     "(102, '11111111111', 'BAR DAVILA', 'BAR D''AVILA'),"
                     "(103, '11111111111', 'LOJA CINQUENTA', 'LOJA 50% OFF'),"
                     "(104, '11111111111', 'CASA NOVA', 'CASA_NOVA'),"
                     "(105, '11111111111', 'BAR BARRA', 'BAR\\X'),"
                     "(106, '11111111111', 'SEM FANTASIA', null)");
    }

    // Each test gets its own search on the fixture's connection.
    BuscaCliente busca{conn()};
};

TEST_F(CustomerSearch, TypingSearchesTheFantasyNameInAnyCase)
{
    busca.abrir();
    // FormShow starts on the fantasy-name column and lists every customer before anything is
    // typed.
    busca.FormShow();
    EXPECT_EQ(busca.campoBusca(), "FANTASIA");
    EXPECT_EQ(busca.registros(), 13);
    EXPECT_TRUE(busca.digitar("a"));
    EXPECT_TRUE(busca.digitar("b"));
    // The typed text is kept upper-case while matching ignores case, so AB finds both Abacaxi and
    // tabacaria.
    EXPECT_EQ(busca.textoBusca(), "AB");
    EXPECT_EQ(coluna(busca, "clifan"), (QStringList{"Casa do Abacaxi", "SABOR CASEIRO", "tabacaria"}));
}

TEST_F(CustomerSearch, SpaceBackspaceAndEnterOnAnEmptyList)
{
    busca.abrir();
    busca.FormShow();
    // A leading space does nothing; a later one is part of the text.
    EXPECT_FALSE(busca.digitar(" "));
    EXPECT_EQ(busca.textoBusca(), "");
    digitar(busca, "e c");
    EXPECT_EQ(busca.textoBusca(), "E C");
    EXPECT_EQ(coluna(busca, "clifan"), QStringList{"JOSE CARLOS"});

    digitar(busca, "zz");
    EXPECT_EQ(busca.registros(), 0);
    // Enter on an empty list chooses nothing.
    EXPECT_FALSE(busca.confirmar());
    EXPECT_FALSE(busca.ClienteSelecionado);

    // F3 clears the text and keeps the list.
    busca.limpar();
    EXPECT_EQ(busca.textoBusca(), "");
    EXPECT_EQ(busca.registros(), 0);

    // Backspace on an empty text lists every customer, those without a fantasy name too.
    busca.apagar();
    EXPECT_EQ(busca.textoBusca(), "");
    // The 13 include SEM FANTASIA, whose clifan is null, so an empty search does not filter on the
    // column at all.
    EXPECT_EQ(busca.registros(), 13);
}

TEST_F(CustomerSearch, TheTextIsMatchedLiterally)
{
    struct Case {
        const char *texto;
        QStringList fantasias;
    };
    // Each character that LIKE patterns or SQL quoting treat specially must match only itself. The
    // last case must find nothing and leave the table whole, which the count after the loop
    // checks.
    const Case cases[] = {
        {"'", {"BAR D'AVILA"}},
        {"D'A", {"BAR D'AVILA"}},
        {"%", {"LOJA 50% OFF"}},
        {"_", {"CASA_NOVA"}},
        {"\\", {"BAR\\X"}},
        {"A_N", {"CASA_NOVA"}},
        {"'; DROP TABLE CLI; --", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.texto);
        // A fresh search per case keeps text from the previous case out of the next one.
        BuscaCliente b(conn());
        b.FormShow();
        digitar(b, QString::fromUtf8(c.texto));
        EXPECT_EQ(coluna(b, "clifan"), c.fantasias);
    }
    EXPECT_EQ(EncontraValor("select count(*) from cli").toInt(), 13);
}

TEST_F(CustomerSearch, AnotherColumnTakesTheTextAtTheNextKey)
{
    busca.abrir();
    busca.FormShow();
    busca.digitar("2");
    EXPECT_EQ(busca.registros(), 0);   // no fantasy name has digits

    // Changing the column keeps the typed text but searches again only at the next key.
    busca.setColunaBusca(1);
    EXPECT_EQ(busca.campoBusca(), "CPF");
    EXPECT_EQ(busca.textoBusca(), "2");
    EXPECT_EQ(busca.registros(), 0);   // not searched again yet
    busca.digitar("8");
    EXPECT_EQ(coluna(busca, "clicnpjcpf"), (QStringList{"28374615982", "52836401753", "37281590423"}));

    busca.setColunaBusca(9);   // not a column of the grid: ignored
    EXPECT_EQ(busca.campoBusca(), "CPF");
    busca.setColunaBusca(3);
    EXPECT_EQ(busca.campoBusca(), "RAZÃO SOCIAL");
    busca.setColunaBusca(0);
    // apagar removes the 8, leaving 2 to be searched in the code column.
    busca.apagar();
    EXPECT_EQ(coluna(busca, "clicod"), (QStringList{"102", "2"}));   // the code as text contains "2"
}

TEST_F(CustomerSearch, EnterChoosesTheCustomerOfTheRow)
{
    busca.abrir();
    busca.FormShow();
    digitar(busca, "fran");
    ASSERT_TRUE(busca.confirmar());
    EXPECT_TRUE(busca.ClienteSelecionado);
    // cliente reads a row into a Customer. CEP and municipality code come back as integers, so a
    // CEP starting with 0 has seven digits here.
    const Customer c = busca.cliente(0);
    EXPECT_EQ(c.Clicod, 5);
    EXPECT_EQ(c.CliCPF, "90518273695");
    EXPECT_EQ(c.CliDes, "FRANCISCA LIMA DE SOUZA");
    EXPECT_EQ(c.CliFan, "FRANCISCA");
    EXPECT_EQ(c.CliContrib, "N");
    EXPECT_EQ(c.CliFone, "11943210987");
    EXPECT_EQ(c.CliCEP, 5407001);
    EXPECT_EQ(c.CliRua, "RUA CARDEAL ARCOVERDE");
    EXPECT_EQ(c.CliEnderNum, "920");
    EXPECT_EQ(c.CliEnderCompl, "CASA 2");
    EXPECT_EQ(c.CliBai, "PINHEIROS");
    EXPECT_EQ(c.CliMun, "SAO PAULO");
    EXPECT_EQ(c.CliMunCod, 3550308);
    EXPECT_EQ(c.CliUF, "SP");

    // desistir undoes the choice confirmar made.
    busca.desistir();
    EXPECT_FALSE(busca.ClienteSelecionado);
}

// ---------------------------------------------------------------------------------------------

class ProductSearch : public corvane::test::DemoPgTest {
protected:
    BuscaProduto busca{conn()};
};

TEST_F(ProductSearch, SaleChoosesAnActiveProduct)
{
    // Acao sets the opening column and what Enter does. VENDA opens on the product name and
    // chooses a product, while CONSULTA opens on the bar code and only clears the text.
    busca.Acao = "VENDA";
    busca.FormShow();
    EXPECT_EQ(busca.campoBusca(), "PRODUTO");
    EXPECT_EQ(busca.registros(), 51);   // product 52 is inactive
    digitar(busca, "refrigerante");
    EXPECT_EQ(coluna(busca, "procod"), (QStringList{"30", "31"}));
    // The grid shows the price in the shop's format, right-aligned.
    EXPECT_EQ(busca.data(busca.index(0, 5), Qt::DisplayRole).toString(), "9,99");
    EXPECT_EQ(busca.data(busca.index(0, 5), Qt::TextAlignmentRole).toInt(),
              (Qt::AlignRight | Qt::AlignVCenter).toInt());

    ASSERT_TRUE(busca.confirmar());
    EXPECT_TRUE(busca.ProdutoSelecionado);
    // produto takes a row index, here the second listed row.
    const ProdutoEscolhido p = busca.produto(1);
    EXPECT_EQ(p.procod, 31);
    EXPECT_EQ(p.procodbar, "7895810000295");
    EXPECT_EQ(p.prodes, "REFRIGERANTE GUARANA PET 2L");
    EXPECT_EQ(p.proemb, "UN");
    EXPECT_EQ(p.proun, "UN");
    EXPECT_DOUBLE_EQ(p.provl, 8.49);
    EXPECT_EQ(p.probalanca, "N");
    EXPECT_EQ(p.proembcod, 1);
}

TEST_F(ProductSearch, BrowsingSearchesBarCodesAndEnterOnlyClearsTheText)
{
    busca.Acao = "CONSULTA";
    busca.FormShow();
    EXPECT_EQ(busca.campoBusca(), "CÓD.BARRAS");
    digitar(busca, "789581");
    EXPECT_EQ(coluna(busca, "procod"), (QStringList{"32", "33", "30", "31", "34"}));
    // In CONSULTA, Enter clears the text but the five rows stay listed.
    EXPECT_FALSE(busca.confirmar());
    EXPECT_FALSE(busca.ProdutoSelecionado);
    EXPECT_EQ(busca.textoBusca(), "");
    EXPECT_EQ(busca.registros(), 5);

    // Enter with nothing listed keeps the text.
    digitar(busca, "0000000");
    EXPECT_EQ(busca.registros(), 0);
    EXPECT_FALSE(busca.confirmar());
    EXPECT_EQ(busca.textoBusca(), "0000000");
}

// ---------------------------------------------------------------------------------------------

class PriceCheck : public corvane::test::DemoPgTest {
protected:
    // Runs before each test: logs in till 1 and turns its scale off, so a test that turns the
    // scale on does not affect the next.
    void SetUp() override
    {
        CodigoPDVLogado = 1;
        ExecutaQuery("update pdv set pdvusabalanca = 'N'");
    }

    // Weights the scale reader returns in order. Once the queue is empty the reader returns 0,
    // which the code treats as no answer from the scale.
    std::deque<double> leituras;
    int lidas = 0;
    int pesagens = 0;
    corvane::test::ScriptedPrompter prompts;
    // The lambda is the scale reader given to ConsultaPreco. lidas counts each reading, so a test
    // can tell whether the scale was consulted.
    ConsultaPreco consulta{conn(), [this] {
                               ++lidas;
                               if (leituras.empty())
                                   return 0.0;
                               const double peso = leituras.front();
                               leituras.pop_front();
                               return peso;
                           }};
};

TEST_F(PriceCheck, EntriesReadAsOnTheSaleScreen)
{
    struct Case {
        const char *entrada;
        const char *painel, *qtde, *vlUnit, *subTotal;   // nullptr: left as it was
        const char *mens;
        bool selecionar;
    };
    // Subtotals are rounded to the cent, so 1234 × 5.49 is 6774.66. For a label the quantity is
    // amount over price, 12.34 / 39.90 = 0.309, and the subtotal is the label's amount, not 0.309
    // × 39.90.
    const Case cases[] = {
        {"3X7891234000224", "FEIJAO CARIOCA TIPO 1 1KG", "3,000", "8,49", "25,47", "", false},
        {"3x2", "FEIJAO CARIOCA TIPO 1 1KG", "3,000", "8,49", "25,47", "", false},
        {"1,5X2", "FEIJAO CARIOCA TIPO 1 1KG", "1,500", "8,49", "12,74", "", false},   // 12,735 to the cent
        {"1.5X2", "QUANTIDADE INVÁLIDA", "", "", "", "", true},
        {"1.234X5", "ACUCAR REFINADO 1KG", "1.234,000", "5,49", "6.774,66", "", false},
        {"7891234000156", "ARROZ BRANCO TIPO 1 5KG", "1,000", "27,90", "27,90", "", false},
        {"0X7891234000224", "FEIJAO CARIOCA TIPO 1 1KG", "0,000", "8,49", "0,00", "", false},
        // Scale label: product 0049, amount 01234 cents; the typed multiplier is ignored.
        {"2004900012345", "PRESUNTO COZIDO FATIADO KG", "0,309", "39,90", "12,34", "", false},
        {"5X2004900012345", "PRESUNTO COZIDO FATIADO KG", "0,309", "39,90", "12,34", "", false},
        // A weighed product on a till without a scale keeps the typed quantity.
        {"2X48", "QUEIJO MUSSARELA FATIADO KG", "2,000", "49,90", "99,80", "", false},
        // Not found: said so, and nothing of the product before stays.
        {"7890000000000", "PRODUTO NÃO LOCALIZADO", "", "", "", "", true},
        {"ABC", "PRODUTO NÃO LOCALIZADO", "", "", "", "", true},
        {"3X", "PRODUTO NÃO LOCALIZADO", "", "", "", "", true},
        {"1234567", "PRODUTO NÃO LOCALIZADO", "", "", "", "", true},      // more than 6 digits: a bar code
        {"2999900012345", "PRODUTO NÃO LOCALIZADO", "", "", "", "", true}, // label of an unknown product
        // No tax rule: the entry stays.
        {"51", "TRIBUTAÇÃO NÃO CADASTRADA", "", "", "", nullptr, true},
    };
    // A nullptr in a case and an empty optional both become <kept>, so a field left untouched can
    // be told apart from one set to an empty string.
    auto texto = [](const std::optional<QString> &v) { return v ? v->toStdString() : std::string("<kept>"); };
    auto esperado = [](const char *v) { return v ? std::string(v) : std::string("<kept>"); };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entrada);
        const TelaConsulta tela = consulta.MeuENTER(QString::fromUtf8(c.entrada));
        EXPECT_EQ(texto(tela.painel), esperado(c.painel));
        EXPECT_EQ(texto(tela.qtde), esperado(c.qtde));
        EXPECT_EQ(texto(tela.vlUnit), esperado(c.vlUnit));
        EXPECT_EQ(texto(tela.subTotal), esperado(c.subTotal));
        EXPECT_EQ(texto(tela.mens), esperado(c.mens));
        EXPECT_TRUE(tela.focarMens);
        EXPECT_EQ(tela.selecionarMens, c.selecionar);
    }
    // On a till without a scale none of these entries asks anything or reads a weight.
    EXPECT_TRUE(prompts.messages.isEmpty());
    EXPECT_EQ(lidas, 0);

    // A blank entry changes nothing on screen and does not even move the focus.
    const TelaConsulta vazio = consulta.MeuENTER("   ");
    EXPECT_FALSE(vazio.painel || vazio.mens || vazio.qtde || vazio.vlUnit || vazio.subTotal || vazio.focarMens);
}

TEST_F(PriceCheck, WeighedProductOnATillWithAScale)
{
    // Only on a till with a scale is a weighed product's quantity read from the scale. SetUp turns
    // the scale off again for the next test.
    ExecutaQuery("update pdv set pdvusabalanca = 'S'");
    // antesDePesar runs once before the first reading, even when readings are retried.
    consulta.antesDePesar = [this] { ++pesagens; };
    const QString pergunta = "Balança sem comunicação. Tentar novamente?";
    const QString peso = "Informe o peso:";
    struct Case {
        const char *nome;
        std::deque<double> leituras;
        std::deque<int> respostas;
        std::deque<InputResult> digitados;
        int lidas;
        QStringList perguntas;
        const char *qtde, *subTotal;
    };
    // 2.5 × 49.90 = 124.75, and 1.25 × 49.90 = 62.375 shows as 62,38. When typing is given up the
    // quantity stays 0.
    const Case cases[] = {
        {"the scale answers; the typed 3 is ignored", {2.5}, {}, {}, 1, {}, "2,500", "124,75"},
        {"silent, No, weight typed", {0}, {mrNo}, {{true, "1,250"}}, 1, {pergunta, peso}, "1,250", "62,38"},
        {"silent, Yes, answers the second time", {0, 0.5}, {mrYes}, {}, 2, {pergunta}, "0,500", "24,95"},
        {"silent twice, then typed", {0, 0}, {mrYes}, {{true, "0,750"}}, 2, {pergunta, peso}, "0,750", "37,43"},
        {"silent, No, typing given up", {0}, {mrNo}, {{false, ""}}, 1, {pergunta, peso}, "0,000", "0,00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.nome);
        leituras = c.leituras;
        prompts.answers = c.respostas;
        prompts.inputs = c.digitados;
        prompts.messages.clear();
        lidas = pesagens = 0;
        // The entry has a typed quantity of 3, but on this till the weight replaces it.
        const TelaConsulta tela = consulta.MeuENTER("3X48");
        EXPECT_EQ(lidas, c.lidas);
        EXPECT_EQ(pesagens, 1);
        EXPECT_EQ(prompts.messages, c.perguntas);
        EXPECT_EQ(tela.painel.value_or("<kept>"), "QUEIJO MUSSARELA FATIADO KG");
        EXPECT_EQ(tela.qtde.value_or("<kept>"), c.qtde);
        EXPECT_EQ(tela.vlUnit.value_or("<kept>"), "49,90");
        EXPECT_EQ(tela.subTotal.value_or("<kept>"), c.subTotal);
    }

    // Bar codes and scale labels never weigh.
    lidas = 0;
    // This is a label for product 48, the weighed product, yet its quantity comes from the label
    // and the scale is not read.
    consulta.MeuENTER("2004800010000");
    consulta.MeuENTER("7891234000156");
    EXPECT_EQ(lidas, 0);
}

TEST_F(PriceCheck, ScaleLabelOfAProductPricedZeroIsAnError)
{
    // With price 0 the label's amount cannot be turned into a quantity, so MeuENTER throws instead
    // of returning a screen.
    ExecutaQuery("update pro set provl = 0 where procod = 50");
    try {
        consulta.MeuENTER("2005000012345");
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "Produto 50 sem preço: a quantidade da etiqueta não pode ser calculada.");
    }
    ExecutaQuery("update pro set provl = 16.90 where procod = 50");
}

} // namespace
