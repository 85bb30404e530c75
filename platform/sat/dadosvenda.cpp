/*
 * Builds the XML a SAT device takes for a sale or for cancelling the last sale, with
 * QXmlStreamWriter writing into a QByteArray. Amounts go through numero(), which rounds half-up
 * and cuts the dot-decimal text to the places each tag needs; unit prices get two or three places
 * from casasPreco. Each item's ICMS, PIS and COFINS group is chosen from the item's code, with a
 * catch-all group for codes not listed. valorProduto and precoVendido reproduce the device's item
 * value, so a caller can set vUnCom and vDesc before writing.
 */
#include "platform/sat/dadosvenda.h"

#include "common/util/funcao.h"

#include <QRegularExpression>
#include <QXmlStreamWriter>

namespace corvane::sat {

namespace {

// Dot decimal, no grouping: "1234.50".
QString numero(Currency v, int casas)
{
    const QString t = v.rounded(casas, Rounding::HalfUp).toSqlText();   // always "-?N.NNNN"
    const qsizetype ponto = t.indexOf(u'.');
    // Cutting after the dot keeps just the rounded places: 1234.5 at 2 places is "1234.5000" and
    // becomes "1234.50"; at 0 places the dot is dropped as well.
    return casas == 0 ? t.left(ponto) : t.left(ponto + 1 + casas);
}

// The unit price with two decimals, or three when two would change it.
int casasPreco(Currency v)
{
    // 2.345 gives 2.35 at two places but 2.345 at three, so it takes three; 2.50 gives the same
    // either way, so it takes two.
    return v.rounded(2, Rounding::HalfUp) == v.rounded(3, Rounding::HalfUp) ? 2 : 3;
}

QString precoUnitario(Currency v)
{
    return numero(v, casasPreco(v));
}

Currency fracao(Currency percentual)
{
    // 100 * kScale units is the Currency value 100, so a rate of 1.65 per cent becomes 0.0165, at
    // four places.
    return percentual.dividedBy(Currency::fromUnits(100 * Currency::kScale), 4, Rounding::HalfUp);
}

bool positivo(Currency v) { return v > Currency(); }

void icms(QXmlStreamWriter &w, const ItemVenda &i)
{
    w.writeStartElement(QStringLiteral("ICMS"));
    // Orig is always 0. Under the Simples Nacional, 102, 300, 400 and 500 go in ICMSSN102 with
    // their own code; every other CSOSN, blank included, goes in ICMSSN900 as 900 with the rate.
    if (i.simplesNacional) {
        static const QStringList sn102{QStringLiteral("102"), QStringLiteral("300"), QStringLiteral("400"),
                                       QStringLiteral("500")};
        const QString csosn = i.csosn.trimmed();
        if (sn102.contains(csosn)) {
            w.writeStartElement(QStringLiteral("ICMSSN102"));
            w.writeTextElement(QStringLiteral("Orig"), QStringLiteral("0"));
            w.writeTextElement(QStringLiteral("CSOSN"), csosn);
        } else {
            // 900 and the codes with a credit or substitution, which the device takes as "others".
            w.writeStartElement(QStringLiteral("ICMSSN900"));
            w.writeTextElement(QStringLiteral("Orig"), QStringLiteral("0"));
            w.writeTextElement(QStringLiteral("CSOSN"), QStringLiteral("900"));
            w.writeTextElement(QStringLiteral("pICMS"), numero(i.pICMS, 2));
        }
    } else {
        const QString c = i.cst.trimmed();
        // Outside it, CST 40, 41 and 60 go in ICMS40 without a rate. 00 and 20 keep their code in
        // ICMS00, and any other code, blank included, is written there as 90 with the rate.
        if (c == u"40" || c == u"41" || c == u"60") {
            w.writeStartElement(QStringLiteral("ICMS40"));
            w.writeTextElement(QStringLiteral("Orig"), QStringLiteral("0"));
            w.writeTextElement(QStringLiteral("CST"), c);
        } else {
            w.writeStartElement(QStringLiteral("ICMS00"));
            w.writeTextElement(QStringLiteral("Orig"), QStringLiteral("0"));
            w.writeTextElement(QStringLiteral("CST"), c == u"00" || c == u"20" ? c : QStringLiteral("90"));
            w.writeTextElement(QStringLiteral("pICMS"), numero(i.pICMS, 2));
        }
    }
    // The first call closes the chosen group and the second closes ICMS.
    w.writeEndElement();
    w.writeEndElement();
}

// PIS or COFINS: the group by CST; a code the device does not take goes as 99 (others).
void pisCofins(QXmlStreamWriter &w, const QString &tributo, const QString &cstItem, Currency vBC, Currency aliquota)
{
    const QString c = cstItem.trimmed();
    static const QStringList aliq{QStringLiteral("01"), QStringLiteral("02"), QStringLiteral("05")};
    static const QStringList nt{QStringLiteral("04"), QStringLiteral("06"), QStringLiteral("07"), QStringLiteral("08"),
                                QStringLiteral("09")};
    const QString p = u'p' + tributo;
    w.writeStartElement(tributo);
    // 01, 02 and 05 take base and rate as a fraction; 04 and 06 to 09 take only the code, in NT;
    // 49 goes in SN; anything else, blank included, goes in Outr as 99 with base and rate. The
    // rate tag is "p" plus the tax name: pPIS or pCOFINS.
    if (aliq.contains(c)) {
        w.writeStartElement(tributo + QStringLiteral("Aliq"));
        w.writeTextElement(QStringLiteral("CST"), c);
        w.writeTextElement(QStringLiteral("vBC"), numero(vBC, 2));
        w.writeTextElement(p, numero(fracao(aliquota), 4));
    } else if (nt.contains(c)) {
        w.writeStartElement(tributo + QStringLiteral("NT"));
        w.writeTextElement(QStringLiteral("CST"), c);
    } else if (c == u"49") {
        w.writeStartElement(tributo + QStringLiteral("SN"));
        w.writeTextElement(QStringLiteral("CST"), c);
    } else {
        w.writeStartElement(tributo + QStringLiteral("Outr"));
        w.writeTextElement(QStringLiteral("CST"), QStringLiteral("99"));
        w.writeTextElement(QStringLiteral("vBC"), numero(vBC, 2));
        w.writeTextElement(p, numero(fracao(aliquota), 4));
    }
    w.writeEndElement();
    w.writeEndElement();
}

void ide(QXmlStreamWriter &w, const QString &cnpj, const QString &signAC, int numeroCaixa)
{
    w.writeStartElement(QStringLiteral("ide"));
    w.writeTextElement(QStringLiteral("CNPJ"), SomenteDigitos(cnpj));
    w.writeTextElement(QStringLiteral("signAC"), signAC.trimmed());
    // The till number is reduced modulo 1000 and padded to three digits: 7 gives "007" and 1234
    // gives "234".
    w.writeTextElement(QStringLiteral("numeroCaixa"), QStringLiteral("%1").arg(numeroCaixa % 1000, 3, 10, QLatin1Char('0')));
    w.writeEndElement();
}

void opcional(QXmlStreamWriter &w, const QString &nome, const QString &valor)
{
    // Blank or whitespace-only values are left out; any other value is written trimmed.
    if (!valor.trimmed().isEmpty())
        w.writeTextElement(nome, valor.trimmed());
}

} // namespace

Currency valorProduto(const ItemVenda &i)
{
    // The price is rounded to the places it will be written with and the quantity to four, then
    // the product to the cent: 3 x 2.345 = 7.035, which becomes 7.04.
    const Currency preco = i.vUnCom.rounded(casasPreco(i.vUnCom), Rounding::HalfUp);
    return i.qCom.rounded(4, Rounding::HalfUp).times(preco, 2, Rounding::HalfUp);
}

void precoVendido(ItemVenda &i, Currency vendido)
{
    // vDesc is reset first, so a zero or negative quantity leaves the item with no discount and
    // its price unchanged.
    i.vDesc = Currency();
    if (i.qCom <= Currency())
        return;
    Currency produto = valorProduto(i);
    if (produto < vendido) {
        // Sold above the price: the least unit price of three decimals that reaches it.
        const Currency milesimo = Currency::fromUnits(Currency::kScale / 1000);
        // The price is truncated and then raised by a thousandth at a time until the written value
        // reaches the amount. For qCom 1000 and 1.50 sold: 0.001 gives 1.00, which is short, and
        // 0.002 gives 2.00, which leaves 0.50 for vDesc.
        i.vUnCom = vendido.dividedBy(i.qCom, 3, Rounding::Truncate);
        while ((produto = valorProduto(i)) < vendido)
            i.vUnCom = i.vUnCom + milesimo;
    }
    i.vDesc = produto - vendido;
}

QByteArray xmlDadosVenda(const DadosVenda &d)
{
    QByteArray xml;
    QXmlStreamWriter w(&xml);
    // No document is started, so the text has no XML declaration. The elements are written in the
    // order the layout fixes.
    w.writeStartElement(QStringLiteral("CFe"));
    w.writeStartElement(QStringLiteral("infCFe"));
    w.writeAttribute(QStringLiteral("versaoDadosEnt"), d.versaoDadosEnt);
    ide(w, d.ideCNPJ, d.signAC, d.numeroCaixa);

    w.writeStartElement(QStringLiteral("emit"));
    w.writeTextElement(QStringLiteral("CNPJ"), SomenteDigitos(d.emitCNPJ));
    w.writeTextElement(QStringLiteral("IE"), SomenteDigitos(d.emitIE));
    opcional(w, QStringLiteral("cRegTribISSQN"), d.cRegTribISSQN);
    w.writeTextElement(QStringLiteral("indRatISSQN"), d.indRatISSQN);
    w.writeEndElement();

    w.writeStartElement(QStringLiteral("dest"));
    const QString doc = SomenteDigitos(d.destCpfCnpj);
    // Any other digit count, none included, leaves dest empty, and the name goes only with a CPF
    // or CNPJ, cut to 60 characters.
    if (doc.size() == 11)
        w.writeTextElement(QStringLiteral("CPF"), doc);
    else if (doc.size() == 14)
        w.writeTextElement(QStringLiteral("CNPJ"), doc);
    if (doc.size() == 11 || doc.size() == 14)
        opcional(w, QStringLiteral("xNome"), d.destNome.left(60));
    w.writeEndElement();

    // The delivery group is written only when a street is given; its other required tags then go
    // out even when blank.
    if (!d.entregaLgr.trimmed().isEmpty()) {
        w.writeStartElement(QStringLiteral("entrega"));
        w.writeTextElement(QStringLiteral("xLgr"), d.entregaLgr.trimmed().left(60));
        w.writeTextElement(QStringLiteral("nro"), d.entregaNro.trimmed().left(60));
        opcional(w, QStringLiteral("xCpl"), d.entregaCpl.left(60));
        w.writeTextElement(QStringLiteral("xBairro"), d.entregaBairro.trimmed().left(60));
        w.writeTextElement(QStringLiteral("xMun"), d.entregaMun.trimmed().left(60));
        w.writeTextElement(QStringLiteral("UF"), d.entregaUF.trimmed());
        w.writeEndElement();
    }

    for (size_t n = 0; n < d.itens.size(); ++n) {
        const ItemVenda &i = d.itens[n];
        w.writeStartElement(QStringLiteral("det"));
        // nItem counts from 1 in the order of itens.
        w.writeAttribute(QStringLiteral("nItem"), QString::number(n + 1));
        w.writeStartElement(QStringLiteral("prod"));
        w.writeTextElement(QStringLiteral("cProd"), i.cProd.trimmed().left(60));
        const QString ean = SomenteDigitos(i.cEAN);
        // Non-digits are dropped first. With a length other than 8, 12, 13 or 14 the tag is left
        // out, and NCM likewise keeps only 2 or 8 digits.
        if (ean.size() == 8 || ean.size() == 12 || ean.size() == 13 || ean.size() == 14)
            w.writeTextElement(QStringLiteral("cEAN"), ean);
        w.writeTextElement(QStringLiteral("xProd"), i.xProd.trimmed().left(120));
        const QString ncm = SomenteDigitos(i.NCM);
        if (ncm.size() == 2 || ncm.size() == 8)
            w.writeTextElement(QStringLiteral("NCM"), ncm);
        w.writeTextElement(QStringLiteral("CFOP"), SomenteDigitos(i.CFOP));
        w.writeTextElement(QStringLiteral("uCom"), i.uCom.trimmed().left(6));
        w.writeTextElement(QStringLiteral("qCom"), numero(i.qCom, 4));
        w.writeTextElement(QStringLiteral("vUnCom"), precoUnitario(i.vUnCom));
        w.writeTextElement(QStringLiteral("indRegra"), QStringLiteral("A"));
        // Discounts and surcharges are written only above zero, so negative values are left out
        // too.
        if (positivo(i.vDesc))
            w.writeTextElement(QStringLiteral("vDesc"), numero(i.vDesc, 2));
        if (positivo(i.vOutro))
            w.writeTextElement(QStringLiteral("vOutro"), numero(i.vOutro, 2));
        w.writeEndElement();
        w.writeStartElement(QStringLiteral("imposto"));
        if (positivo(i.vItem12741))
            w.writeTextElement(QStringLiteral("vItem12741"), numero(i.vItem12741, 2));
        icms(w, i);
        // PIS and COFINS share the item's vBC; each takes its own CST and rate.
        pisCofins(w, QStringLiteral("PIS"), i.cstPis, i.vBC, i.pPIS);
        pisCofins(w, QStringLiteral("COFINS"), i.cstCofins, i.vBC, i.pCOFINS);
        w.writeEndElement();
        w.writeEndElement();
    }

    w.writeStartElement(QStringLiteral("total"));
    if (positivo(d.vCFeLei12741))
        w.writeTextElement(QStringLiteral("vCFeLei12741"), numero(d.vCFeLei12741, 2));
    w.writeEndElement();

    w.writeStartElement(QStringLiteral("pgto"));
    for (const Pagamento &p : d.pagamentos) {
        w.writeStartElement(QStringLiteral("MP"));
        w.writeTextElement(QStringLiteral("cMP"), p.cMP);
        w.writeTextElement(QStringLiteral("vMP"), numero(p.vMP, 2));
        w.writeEndElement();
    }
    w.writeEndElement();

    // Neither line breaks nor "|" (its replies' separator) are characters a device takes: the
    // lines go joined by "; ".
    QStringList linhas;
    // In each line "|" becomes "/" and blanks are collapsed, and empty lines are dropped: "a|b\n\n
    // c " gives "a/b; c". The result is cut to 5000 characters, and infAdic is left out when no
    // line remains.
    for (const QString &l : d.infCpl.split(QRegularExpression(QStringLiteral("[\\r\\n]+"))))
        if (const QString t = QString(l).replace(u'|', u'/').simplified(); !t.isEmpty())
            linhas << t;
    if (!linhas.isEmpty()) {
        w.writeStartElement(QStringLiteral("infAdic"));
        w.writeTextElement(QStringLiteral("infCpl"), linhas.join(QStringLiteral("; ")).left(5000).trimmed());
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndElement();
    return xml;
}

QByteArray xmlCancelamento(const QString &chave, const QString &ideCNPJ, const QString &signAC, int numeroCaixa)
{
    QByteArray xml;
    QXmlStreamWriter w(&xml);
    w.writeStartElement(QStringLiteral("CFeCanc"));
    w.writeStartElement(QStringLiteral("infCFe"));
    // The key goes into chCanc exactly as given, without any check here; emit, dest and total are
    // written empty.
    w.writeAttribute(QStringLiteral("chCanc"), chave);
    ide(w, ideCNPJ, signAC, numeroCaixa);
    w.writeEmptyElement(QStringLiteral("emit"));
    w.writeEmptyElement(QStringLiteral("dest"));
    w.writeEmptyElement(QStringLiteral("total"));
    w.writeEndElement();
    w.writeEndElement();
    return xml;
}

} // namespace corvane::sat
