// The CF-e-SAT receipt printed from the device's documents: what it says, in the paper's width,
// with one QR code of the published form and one cut; and the cancellation receipt.

#include "platform/nfce/xmldoc.h"
#include "platform/sat/extrato.h"
#include "tests/support/paper.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::sat;
using corvane::test::Paper;
using corvane::test::print;

namespace {

// A sale as a development device issues it (signature left out: the receipt does not read it).
QByteArray venda(const char *tpAmb = "2", const char *dest = "<dest><CPF>12345678909</CPF></dest>")
{
    // tpAmb and dest are spliced into a fixed sale, so the tests can switch between the test and
    // the production environment and between having a customer or not.
    return QByteArray(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><CFe><infCFe Id=\"CFe35261211111111111111599000040190000215133408\" "
               "versao=\"0.07\" versaoDadosEnt=\"0.07\" versaoSB=\"010000\">"
               "<ide><cUF>35</cUF><cNF>513340</cNF><mod>59</mod><nserieSAT>900004019</nserieSAT><nCFe>000021</nCFe>"
               "<dEmi>20261214</dEmi><hEmi>154423</hEmi><cDV>8</cDV><tpAmb>") + tpAmb +
           QByteArray("</tpAmb><CNPJ>16716114000172</CNPJ><signAC>SGR</signAC><assinaturaQRCODE>Z5nV+q/w==</assinaturaQRCODE>"
                      "<numeroCaixa>001</numeroCaixa></ide>"
                      "<emit><CNPJ>11111111111111</CNPJ><xNome>MERCEARIA SANTA LUZIA LTDA</xNome><xFant>MERCEARIA SANTA LUZIA</xFant>"
                      "<enderEmit><xLgr>RUA DOS PINHEIROS</xLgr><nro>870</nro><xBairro>PINHEIROS</xBairro><xMun>SAO PAULO</xMun>"
                      "<CEP>05422001</CEP></enderEmit><IE>111111111111</IE><cRegTrib>1</cRegTrib><indRatISSQN>N</indRatISSQN></emit>") +
           dest +
           QByteArray("<det nItem=\"1\"><prod><cProd>1</cProd><xProd>ARROZ &lt;TIPO 1&gt; 5KG</xProd><CFOP>5102</CFOP><uCom>UN</uCom>"
                      "<qCom>2.0000</qCom><vUnCom>10.50</vUnCom><vProd>21.00</vProd><indRegra>A</indRegra><vDesc>1.00</vDesc>"
                      "<vItem>20.00</vItem></prod><imposto><vItem12741>2.34</vItem12741></imposto></det>"
                      "<det nItem=\"2\"><prod><cProd>48</cProd><xProd>QUEIJO MUSSARELA FATIADO KG</xProd><CFOP>5102</CFOP>"
                      "<uCom>KG</uCom><qCom>0.5000</qCom><vUnCom>45.90</vUnCom><vProd>22.95</vProd><indRegra>A</indRegra>"
                      "<vItem>22.95</vItem></prod><imposto/></det>"
                      "<total><ICMSTot><vICMS>0.00</vICMS><vProd>43.95</vProd><vDesc>1.00</vDesc><vPIS>0.00</vPIS>"
                      "<vCOFINS>0.00</vCOFINS><vPISST>0.00</vPISST><vCOFINSST>0.00</vCOFINSST><vOutro>0.00</vOutro></ICMSTot>"
                      "<vCFe>42.95</vCFe><vCFeLei12741>2.34</vCFeLei12741></total>"
                      "<pgto><MP><cMP>01</cMP><vMP>50.00</vMP></MP><vTroco>7.05</vTroco></pgto>"
                      "<infAdic><infCpl>PDV: 001 OPERADOR: CAIXA|Procon: 151</infCpl></infAdic></infCFe></CFe>");
}

QByteArray cancelamento()
{
    // A separate document with its own key; chCanc points at the sale from venda, and its ide
    // carries hEmi 155000, later than the 154423 of the sale.
    return "<?xml version=\"1.0\"?><CFeCanc><infCFe Id=\"CFe35261211111111111111599000040190000221111119\" "
           "chCanc=\"CFe35261211111111111111599000040190000215133408\" dEmi=\"20261214\" hEmi=\"154423\">"
           "<ide><cUF>35</cUF><nserieSAT>900004019</nserieSAT><nCFe>000022</nCFe><dEmi>20261214</dEmi><hEmi>155000</hEmi>"
           "<tpAmb>2</tpAmb><assinaturaQRCODE>Cc==</assinaturaQRCODE><numeroCaixa>001</numeroCaixa></ide>"
           "<emit><CNPJ>11111111111111</CNPJ><xNome>MERCEARIA SANTA LUZIA LTDA</xNome><IE>111111111111</IE></emit>"
           "<dest><CPF>12345678909</CPF></dest><total><vCFe>42.95</vCFe></total></infCFe></CFeCanc>";
}

TEST(SatReceipt, SaleOnBothPaperWidths)
{
    // Both widths are passed to the options and to print, so every expected line must fit in 48
    // columns and in 32.
    for (int colunas : {48, 32}) {
        ExtratoOpcoes o;
        o.colunas = colunas;
        const Paper p = print(extratoVenda(venda(), o), colunas);
        // The expectations show the formatting: the CNPJ with dots, a slash and a dash, < and >
        // replaced by « and », the quantity 0.5000 shortened to 0,5, comma decimals, and the
        // 44-digit key in groups of four.
        for (const char *s : {"MERCEARIA SANTA LUZIA", "CNPJ 11.111.111/1111-11", "Extrato No. 000021",
                              "CUPOM FISCAL ELETRÔNICO - SAT", "= T E S T E =", "CPF/CNPJ do Consumidor: 123.456.789-09",
                              "001 1 ARROZ «TIPO 1» 5KG", "2 UN X 10,50 (2,34) 21,00", "desconto sobre item -1,00",
                              "0,5 KG X 45,90 22,95", "TOTAL R$ 42,95", "Dinheiro 50,00", "Troco R$ 7,05",
                              "PDV: 001 OPERADOR: CAIXA", "Procon: 151", "Valor aproximado dos tributos deste cupom R$ 2,34",
                              "SAT No. 900004019", "14/12/2026 - 15:44:23", "3526 1211 1111 1111 1111 5990 0004 0190 0002 1513 3408",
                              "Consulte o QR Code pelo aplicativo \"De olho na nota\"", "CorvanePDV"})
            EXPECT_TRUE(p.reads(QString::fromUtf8(s))) << colunas << ": " << s << "\n" << qPrintable(p.lines.join('\n'));
        ASSERT_EQ(p.qrs.size(), 1);
        // The QR text is the key without CFe, then dEmi and hEmi joined, vCFe, the customer's CPF
        // and assinaturaQRCODE, separated by '|'.
        EXPECT_EQ(p.qrs[0], "35261211111111111111599000040190000215133408|20261214154423|42.95|12345678909|Z5nV+q/w==");
        // The 44 digits are split into two barcodes of 22 digits each.
        EXPECT_EQ(p.barcodes, (QList<QByteArray>{"3526121111111111111159", "9000040190000215133408"}));
        EXPECT_EQ(p.fullCuts, 1);
    }
    // Production prints no test banner; a sale without a customer, no consumer line.
    const Paper p = print(extratoVenda(venda("1", "<dest/>")), 48);
    EXPECT_FALSE(p.reads("T E S T E"));
    EXPECT_FALSE(p.reads("CPF/CNPJ do Consumidor"));
    // Without a customer the fourth QR field is empty, not dropped.
    EXPECT_EQ(qrCodeCFe(venda("1", "<dest/>")),
              "35261211111111111111599000040190000215133408|20261214154423|42.95||Z5nV+q/w==");
}

TEST(SatReceipt, CancellationShowsBothDocuments)
{
    const Paper p = print(extratoCancelamento(venda(), cancelamento()), 48);
    for (const char *s : {"Extrato No. 000022", "CUPOM FISCAL ELETRÔNICO - SAT CANCELAMENTO",
                          "DADOS DO CUPOM FISCAL ELETRÔNICO CANCELADO", "TOTAL R$ 42,95",
                          "DADOS DO CUPOM FISCAL ELETRÔNICO DE CANCELAMENTO", "14/12/2026 - 15:50:00"})
        EXPECT_TRUE(p.reads(QString::fromUtf8(s))) << s << "\n" << qPrintable(p.lines.join('\n'));
    // One QR code for each document, the sale's first; both carry the total 42.95, but each has
    // its own key and time.
    ASSERT_EQ(p.qrs.size(), 2);
    EXPECT_TRUE(p.qrs[0].startsWith("35261211111111111111599000040190000215133408|20261214154423|42.95|"));
    EXPECT_TRUE(p.qrs[1].startsWith("35261211111111111111599000040190000221111119|20261214155000|42.95|"));
    // Two barcodes for each of the two keys.
    EXPECT_EQ(p.barcodes.size(), 4);

    // A cancellation document and text that is not XML both raise nfce::DocumentError instead of
    // printing.
    EXPECT_THROW(extratoVenda(cancelamento()), nfce::DocumentError);
    EXPECT_THROW(extratoVenda("não é xml"), nfce::DocumentError);
}

} // namespace
