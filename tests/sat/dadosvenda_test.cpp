// The sale and cancellation data handed to the device: the layout's order, the number formats,
// the tax groups the device takes, and what is left out.

#include "platform/sat/dadosvenda.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::sat;

namespace {

// Dereferences the parse result without checking it, so every literal passed here must be one
// Currency::parse accepts.
Currency c(const char *s) { return *Currency::parse(s); }

// Builds a Simples Nacional item with CSOSN 102 and CST 49 for PIS and COFINS; callers change only
// the fields their case is about.
ItemVenda item(const char *cProd, const char *qCom, const char *vUnCom)
{
    ItemVenda i;
    i.cProd = QString::fromUtf8(cProd);
    // The description holds <, > and &, so the expected XML proves they come out as &lt;, &gt; and
    // &amp;.
    i.xProd = QStringLiteral("ARROZ <TIPO 1> & CIA");
    i.cEAN = QStringLiteral("7891234000156");
    // Written with dots; the expected output carries only the digits 10063021.
    i.NCM = QStringLiteral("1006.30.21");
    i.CFOP = QStringLiteral("5102");
    i.uCom = QStringLiteral("UN");
    i.qCom = c(qCom);
    i.vUnCom = c(vUnCom);
    i.csosn = QStringLiteral("102");
    i.cstPis = i.cstCofins = QStringLiteral("49");
    return i;
}

TEST(SatSaleData, TheApplicationFieldsInTheLayoutOrder)
{
    DadosVenda d;
    // Punctuation is stripped: the expected ide CNPJ is 16716114000172.
    d.ideCNPJ = QStringLiteral("16.716.114/0001-72");
    d.signAC = QStringLiteral("SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT");
    // Printed as three digits, 001.
    d.numeroCaixa = 1;
    d.emitCNPJ = QStringLiteral("11111111111111");
    d.emitIE = QStringLiteral("111.111.111.111");
    // This text gives an empty <dest/>, not a CPF or CNPJ element.
    d.destCpfCnpj = QStringLiteral("NAO OBTIDO");
    ItemVenda a = item("1", "2", "10.5");
    // Only the first item gets a discount and a tax estimate, so the second item's XML must have
    // neither vDesc nor vItem12741.
    a.vDesc = c("1");
    a.vItem12741 = c("2.34");
    // Quantities take four decimals (1.234 becomes 1.2340), and 10.5 becomes 10.50, while the
    // price 9.999 keeps its third decimal.
    d.itens = {a, item("48", "1.234", "9.999")};
    d.vCFeLei12741 = c("3.1");
    d.pagamentos = {{QStringLiteral("01"), c("50")}, {QStringLiteral("03"), c("2.35")}};
    // The expected infCpl joins the lines with "; " and drops the trailing empty lines: "PDV: 001
    // OPERADOR: CAIXA; Fonte: IBPT".
    d.infCpl = QStringLiteral("PDV: 001 OPERADOR: CAIXA\r\nFonte: IBPT\r\n\r\n");

    EXPECT_EQ(xmlDadosVenda(d),
              "<CFe><infCFe versaoDadosEnt=\"0.07\">"
              "<ide><CNPJ>16716114000172</CNPJ><signAC>SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT</signAC>"
              "<numeroCaixa>001</numeroCaixa></ide>"
              "<emit><CNPJ>11111111111111</CNPJ><IE>111111111111</IE><indRatISSQN>N</indRatISSQN></emit>"
              "<dest/>"
              "<det nItem=\"1\"><prod><cProd>1</cProd><cEAN>7891234000156</cEAN><xProd>ARROZ &lt;TIPO 1&gt; &amp; CIA</xProd>"
              "<NCM>10063021</NCM><CFOP>5102</CFOP><uCom>UN</uCom><qCom>2.0000</qCom><vUnCom>10.50</vUnCom>"
              "<indRegra>A</indRegra><vDesc>1.00</vDesc></prod>"
              "<imposto><vItem12741>2.34</vItem12741><ICMS><ICMSSN102><Orig>0</Orig><CSOSN>102</CSOSN></ICMSSN102></ICMS>"
              "<PIS><PISSN><CST>49</CST></PISSN></PIS><COFINS><COFINSSN><CST>49</CST></COFINSSN></COFINS></imposto></det>"
              "<det nItem=\"2\"><prod><cProd>48</cProd><cEAN>7891234000156</cEAN><xProd>ARROZ &lt;TIPO 1&gt; &amp; CIA</xProd>"
              "<NCM>10063021</NCM><CFOP>5102</CFOP><uCom>UN</uCom><qCom>1.2340</qCom><vUnCom>9.999</vUnCom>"
              "<indRegra>A</indRegra></prod>"
              "<imposto><ICMS><ICMSSN102><Orig>0</Orig><CSOSN>102</CSOSN></ICMSSN102></ICMS>"
              "<PIS><PISSN><CST>49</CST></PISSN></PIS><COFINS><COFINSSN><CST>49</CST></COFINSSN></COFINS></imposto></det>"
              "<total><vCFeLei12741>3.10</vCFeLei12741></total>"
              "<pgto><MP><cMP>01</cMP><vMP>50.00</vMP></MP><MP><cMP>03</cMP><vMP>2.35</vMP></MP></pgto>"
              "<infAdic><infCpl>PDV: 001 OPERADOR: CAIXA; Fonte: IBPT</infCpl></infAdic>"
              "</infCFe></CFe>");

    // A customer's CPF or CNPJ, with its name.
    d.destCpfCnpj = QStringLiteral("123.456.789-09");
    // The 11 digits of a CPF give a CPF element, the 14 of a CNPJ a CNPJ element, each followed by
    // xNome.
    d.destNome = QStringLiteral("MARIA");
    EXPECT_TRUE(xmlDadosVenda(d).contains("<dest><CPF>12345678909</CPF><xNome>MARIA</xNome></dest>"));
    d.destCpfCnpj = QStringLiteral("34.712.658/0001-48");
    EXPECT_TRUE(xmlDadosVenda(d).contains("<dest><CNPJ>34712658000148</CNPJ><xNome>MARIA</xNome></dest>"));
}

TEST(SatSaleData, TaxGroupsTheDeviceTakes)
{
    // Each row pairs a regime and code with the ICMS group expected for it: SN 102 and 500 share
    // ICMSSN102, SN 101 is sent as ICMSSN900 with CSOSN 900, CST 20 shares ICMS00, 60 and 41 share
    // ICMS40 with no rate, and CST 10 is sent as ICMS00 with CST 90.
    const struct {
        bool sn;
        const char *codigo, *icms;
    } icms[] = {
        {true, "102", "<ICMSSN102><Orig>0</Orig><CSOSN>102</CSOSN></ICMSSN102>"},
        {true, "500", "<ICMSSN102><Orig>0</Orig><CSOSN>500</CSOSN></ICMSSN102>"},
        {true, "900", "<ICMSSN900><Orig>0</Orig><CSOSN>900</CSOSN><pICMS>18.00</pICMS></ICMSSN900>"},
        {true, "101", "<ICMSSN900><Orig>0</Orig><CSOSN>900</CSOSN><pICMS>18.00</pICMS></ICMSSN900>"},
        {false, "00", "<ICMS00><Orig>0</Orig><CST>00</CST><pICMS>18.00</pICMS></ICMS00>"},
        {false, "20", "<ICMS00><Orig>0</Orig><CST>20</CST><pICMS>18.00</pICMS></ICMS00>"},
        {false, "60", "<ICMS40><Orig>0</Orig><CST>60</CST></ICMS40>"},
        {false, "41", "<ICMS40><Orig>0</Orig><CST>41</CST></ICMS40>"},
        {false, "10", "<ICMS00><Orig>0</Orig><CST>90</CST><pICMS>18.00</pICMS></ICMS00>"},
    };
    for (const auto &caso : icms) {
        DadosVenda d;
        ItemVenda i = item("1", "1", "1");
        i.simplesNacional = caso.sn;
        (caso.sn ? i.csosn : i.cst) = QString::fromUtf8(caso.codigo);
        // The rate 18 appears as 18.00, and only in the groups that carry a rate.
        i.pICMS = c("18");
        d.itens = {i};
        EXPECT_TRUE(xmlDadosVenda(d).contains(caso.icms)) << caso.codigo;
    }
    const struct {
        const char *cst, *pis;
    } pis[] = {
        {"01", "<PIS><PISAliq><CST>01</CST><vBC>10.00</vBC><pPIS>0.0065</pPIS></PISAliq></PIS>"},
        {"04", "<PIS><PISNT><CST>04</CST></PISNT></PIS>"},
        {"49", "<PIS><PISSN><CST>49</CST></PISSN></PIS>"},
        {"99", "<PIS><PISOutr><CST>99</CST><vBC>10.00</vBC><pPIS>0.0065</pPIS></PISOutr></PIS>"},
        {"70", "<PIS><PISOutr><CST>99</CST><vBC>10.00</vBC><pPIS>0.0065</pPIS></PISOutr></PIS>"},
    };
    for (const auto &caso : pis) {
        DadosVenda d;
        ItemVenda i = item("1", "1", "10");
        i.cstPis = i.cstCofins = QString::fromUtf8(caso.cst);
        i.vBC = c("10");
        // Percentages given as 0.65 and 3 are expected as the fractions 0.0065 and 0.0300, with
        // four decimals.
        i.pPIS = c("0.65");
        i.pCOFINS = c("3");
        d.itens = {i};
        const QByteArray x = xmlDadosVenda(d);
        EXPECT_TRUE(x.contains(caso.pis)) << caso.cst << "\n" << x.constData();
        // COFINS carries its rate exactly when PIS does, so the two taxes must pick groups of the
        // same kind.
        EXPECT_EQ(x.contains("<pCOFINS>0.0300</pCOFINS>"), QByteArray(caso.pis).contains("pPIS"));
    }
}

// The device's item total (quantity times the price as written, rounded, less the discount)
// comes to what the line was charged, whatever the discount, weight or price above the list.
TEST(SatSaleData, EachItemTotalsWhatTheLineWasSoldFor)
{
    const struct {
        const char *qt, *preco, *vendido, *vUnCom, *vDesc;
    } casos[] = {
        {"1", "10", "10.00", "10", "0"},
        {"0.058", "35.95", "1.83", "35.95", "0.26"},    // weighed, sold at 31.636
        {"3", "3.3333", "10.00", "3.3333", "0"},          // written 3.333: 9.999 rounds to 10.00
        {"2", "10.50", "20.00", "10.50", "1.00"},
        {"2", "10.50", "21.50", "10.75", "0"},           // above the list price
        {"7", "1.50", "12.34", "1.763", "0.00"},         // above: 1.762 would give 12.33
        {"0.007", "9.99", "0.06", "9.99", "0.01"},
    };
    // The loop variable c hides the helper c, so parsing goes through the lambda valor instead.
    for (const auto &c : casos) {
        SCOPED_TRACE(c.qt + std::string(" x ") + c.preco);
        const auto valor = [](const char *t) { return Currency::parse(QString::fromLatin1(t)).value(); };
        ItemVenda i;
        i.qCom = valor(c.qt);
        i.vUnCom = valor(c.preco);
        const Currency vendido = valor(c.vendido);
        // precoVendido sets vUnCom and vDesc. Worked case: 0.058 x 35.95 = 2.0851, rounded to
        // 2.09; less a discount of 0.26 gives 1.83. For 7 units at 12.34, 1.763 x 7 = 12.341
        // rounds to 12.34, where 1.762 would give 12.334, that is 12.33.
        precoVendido(i, vendido);
        // Compared through toSqlText, so the decimals written count as well as the value.
        EXPECT_EQ(i.vUnCom.toSqlText(), valor(c.vUnCom).toSqlText());
        EXPECT_EQ(i.vDesc.toSqlText(), valor(c.vDesc).toSqlText());
        // The invariant every row must keep: the rounded product value less the discount equals
        // the amount sold.
        EXPECT_EQ(valorProduto(i) - i.vDesc, vendido);
    }
}

TEST(SatSaleData, CancellationOfTheLastSale)
{
    // The key keeps its CFe prefix in chCanc, and the till number 1234 comes out as 234, its last
    // three digits; emit, dest and total stay empty.
    EXPECT_EQ(xmlCancelamento(QStringLiteral("CFe35150708723218000186599000040190000215133408"),
                              QStringLiteral("16716114000172"), QStringLiteral("SGR"), 1234),
              "<CFeCanc><infCFe chCanc=\"CFe35150708723218000186599000040190000215133408\">"
              "<ide><CNPJ>16716114000172</CNPJ><signAC>SGR</signAC><numeroCaixa>234</numeroCaixa></ide>"
              "<emit/><dest/><total/></infCFe></CFeCanc>");
}

} // namespace
