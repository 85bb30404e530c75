/*
 * Turns a CF-e sale, or a cancellation together with the sale it cancels, into the text of a
 * printed extract, built line by line with the escpos Layout and its raw markup. ler parses each
 * document with libxml2 and checks its root element, and values are read through Node lookups,
 * with lookups of optional tags chained without checking them first. rodape prints the footer the
 * extracts share: the device's serial, the date, the key, the barcodes, the QR code and the app's
 * note. The QR text joins key, date and time, total, recipient document and signature with "|".
 */
#include "platform/sat/extrato.h"

#include "common/util/funcao.h"
#include "platform/escpos/layout.h"
#include "platform/nfce/xmldoc.h"

#include <libxml/tree.h>

namespace corvane::sat {

namespace {

using namespace corvane::escpos;
using nfce::Node;

const QString kApp = QStringLiteral("Consulte o QR Code pelo aplicativo  \"De olho na nota\", disponível na AppStore "
                                    "(Apple) e PlayStore (Android)");

// The nodes point into doc's tree, so raiz and inf are used only while the Documento that holds
// them lives.
struct Documento {
    nfce::XmlDoc doc;
    Node raiz, inf;
};

Documento ler(const QByteArray &xml, const char *raiz)
{
    Documento d{nfce::parse(xml), {}, {}};
    d.raiz = Node{xmlDocGetRootElement(d.doc.get())};
    // A missing root or one with another name throws, so a cancellation passed as a sale, or the
    // reverse, is refused before anything is printed.
    if (!d.raiz.n || !xmlStrEqual(d.raiz.n->name, BAD_CAST raiz))
        throw nfce::DocumentError(QStringLiteral("O documento não é um %1.").arg(QLatin1String(raiz)));
    d.inf = d.raiz["infCFe"];
    return d;
}

QString chaveDe(const Node &inf)
{
    const QString id = inf.attribute("Id");
    // An Id without the "CFe" prefix is returned unchanged.
    return id.startsWith(QStringLiteral("CFe")) ? id.mid(3) : id;
}

// "20150718" "154423" -> "18/07/2015 - 15:44:23"
QString dataHora(const QString &d, const QString &h)
{
    // Any other shape is printed as the raw date and time with a blank between them.
    if (d.size() != 8 || h.size() != 6)
        return plain(d + u' ' + h);
    return QStringLiteral("%1/%2/%3 - %4:%5:%6").arg(d.mid(6, 2), d.mid(4, 2), d.left(4), h.left(2), h.mid(2, 2), h.mid(4, 2));
}

QString consumidor(const Node &dest)
{
    // CPF is preferred when both are present; with neither, no consumer line is printed.
    if (dest["CPF"])
        return QStringLiteral("CPF/CNPJ do Consumidor: ") + formatCpf(dest["CPF"].text());
    if (dest["CNPJ"])
        return QStringLiteral("CPF/CNPJ do Consumidor: ") + formatCnpj(dest["CNPJ"].text());
    return {};
}

QString meioPagamento(const QString &cMP)
{
    static const struct {
        const char *codigo;
        const char16_t *nome;
    } nomes[] = {{"01", u"Dinheiro"},          {"02", u"Cheque"},           {"03", u"Cartão de Crédito"},
                 {"04", u"Cartão de Débito"},  {"05", u"Crédito Loja"},     {"10", u"Vale Alimentação"},
                 {"11", u"Vale Refeição"},     {"12", u"Vale Presente"},    {"13", u"Vale Combustível"},
                 {"15", u"Boleto Bancário"},   {"16", u"Depósito Bancário"}, {"17", u"PIX"},
                 {"18", u"Carteira Digital"},  {"90", u"Sem Pagamento"}};
    // The code is trimmed before comparing, and any code not in the table, blank included, prints
    // as "Outros".
    for (const auto &n : nomes)
        if (cMP.trimmed() == QLatin1String(n.codigo))
            return QString::fromUtf16(n.nome);
    return QStringLiteral("Outros");
}

void emitente(Layout &l, const Node &inf)
{
    const Node emi = inf["emit"];
    const Node ender = emi["enderEmit"];
    // The trade name is printed only when present. The address joins its non-blank parts with ",
    // ", and IM is added only when its tag exists; joinParts fits the three at the layout's width.
    if (const QString fantasia = plain(emi["xFant"].text()); !fantasia.isEmpty())
        l.center(fantasia, true);
    l.center(plain(emi["xNome"].text()));
    QString endereco;
    for (const char *parte : {"xLgr", "nro", "xCpl", "xBairro", "xMun", "CEP"})
        if (const QString s = plain(ender[parte].text()); !s.isEmpty())
            endereco += (endereco.isEmpty() ? QString() : QStringLiteral(", ")) + s;
    if (!endereco.isEmpty())
        l.center(endereco);
    l.center(joinParts({QStringLiteral("CNPJ ") + formatCnpj(emi["CNPJ"].text()),
                        QStringLiteral("IE ") + plain(emi["IE"].text()),
                        emi["IM"] ? QStringLiteral("IM ") + plain(emi["IM"].text()) : QString()},
                       l.width()));
    l.rule();
}

void teste(Layout &l, const Node &ide)
{
    // Only tpAmb 2 prints the test title and three full-width lines of ">".
    if (ide["tpAmb"].text().trimmed() != u"2")
        return;
    l.center(QStringLiteral("= T E S T E ="), true);
    for (int i = 0; i < 3; ++i)
        l.center(QString(l.width(), u'>'));
}

// Key in groups of four and as two Code 128 symbols of 22 digits (one of 44 would not fit 80 mm
// paper with bars of two dots), the QR code and the app's note; the device's serial and the date.
void rodape(Layout &l, const Node &inf, const QString &qr)
{
    const Node ide = inf["ide"];
    l.center(QStringLiteral("SAT No. ") + plain(ide["nserieSAT"].text()), true);
    l.center(plain(dataHora(ide["dEmi"].text().trimmed(), ide["hEmi"].text().trimmed())));
    const QString chave = plain(chaveDe(inf));
    accessKey(l, chave);
    // Barcodes are printed only for a key of exactly 44 digits; any other key gets only the
    // grouped text from accessKey.
    if (chave.size() == 44 && SomenteDigitos(chave) == chave) {
        l.raw(QStringLiteral("</ce><barras_largura>2</barras_largura><barras_altura>48</barras_altura>"));
        l.raw(QStringLiteral("<code128>%1</code128></lf><code128>%2</code128></lf>").arg(chave.left(22), chave.mid(22)));
    }
    // QR size 4 on layouts of 48 columns or more, 3 on narrower ones.
    l.raw(QStringLiteral("</ce><qrcode_largura>%1</qrcode_largura><qrcode_error>1</qrcode_error>").arg(l.width() >= 48 ? 4 : 3));
    l.raw(QStringLiteral("<qrcode>") + qrData(qr) + QStringLiteral("</qrcode>\n"));
    l.center(kApp);
}

QString qrDe(const Node &inf, const Node &raizTotal)
{
    const Node ide = inf["ide"];
    const Node dest = inf["dest"];
    // With no CPF the CNPJ is taken. The list always has five entries, so the joined text keeps
    // all five fields even when some are empty.
    const QString doc = dest["CPF"] ? dest["CPF"].text() : dest["CNPJ"].text();
    return QStringList{chaveDe(inf), ide["dEmi"].text().trimmed() + ide["hEmi"].text().trimmed(),
                       raizTotal["vCFe"].text().trimmed(), doc.trimmed(), ide["assinaturaQRCODE"].text().trimmed()}
        .join(u'|');
}

} // namespace

QString qrCodeCFe(const QByteArray &xml)
{
    const nfce::XmlDoc doc = nfce::parse(xml);
    // Unlike the extracts, the root's name is not checked here.
    const Node raiz{xmlDocGetRootElement(doc.get())};
    const Node inf = raiz["infCFe"];
    return qrDe(inf, inf["total"]);
}

QString extratoVenda(const QByteArray &cfe, const ExtratoOpcoes &o)
{
    const Documento d = ler(cfe, "CFe");
    const Node &inf = d.inf;
    const Node ide = inf["ide"];
    Layout l(o.colunas);
    const int w = l.width();
    emitente(l, inf);
    // nCFe is read as an integer and padded to six digits: "123" prints as 000123, and a value
    // that is not a number prints as 000000.
    l.center(QStringLiteral("Extrato No. ") + QString::number(ide["nCFe"].text().trimmed().toInt()).rightJustified(6, u'0'),
             true);
    l.center(QStringLiteral("CUPOM FISCAL ELETRÔNICO - SAT"), true);
    teste(l, ide);
    l.rule();
    if (const QString c = consumidor(inf["dest"]); !c.isEmpty()) {
        l.left(c);
        l.rule();
    }

    l.left(QStringLiteral("# COD DESC"), true);
    l.pair(QStringLiteral("QTD UN VL UN R$ (VL TR R$)*"), QStringLiteral("VL ITEM R$"), true);
    l.rule();
    for (const Node &det : inf.all("det")) {
        const Node prod = det["prod"];
        const Node imp = det["imposto"];
        // Four blanks, or a quarter of the width when that is smaller: 12 columns give 3.
        const QString indent(qMin(4, w / 4), u' ');
        // The item number is padded to three digits and joined with code and description, then
        // wrapped to the layout's width.
        QStringList linhas = wrap(plain(det.attribute("nItem").rightJustified(3, u'0') + u' ' + prod["cProd"].text() +
                                        u' ' + prod["xProd"].text()),
                                  w);
        l.left(linhas);
        QString conta = indent + number(prod["qCom"].value(), "#,##0.###") + u' ' + plain(prod["uCom"].text()) +
                        QStringLiteral(" X ") + number(prod["vUnCom"].value(), "#,##0.00#");
        // The approximate tax is shown in brackets only above zero, matching the "(VL TR R$)*"
        // header.
        if (const Currency trib = imp["vItem12741"].value(); trib > Currency{})
            conta += QStringLiteral(" (") + money(trib) + u')';
        l.pair(conta, money(prod["vProd"].value()));
        if (const Currency desc = prod["vDesc"].value(); desc > Currency{})
            l.pair(indent + QStringLiteral("desconto sobre item"), u'-' + money(desc));
        if (const Currency outro = prod["vOutro"].value(); outro > Currency{})
            l.pair(indent + QStringLiteral("acréscimo sobre item"), u'+' + money(outro));
    }
    l.rule();

    const Node total = inf["total"];
    const Node icms = total["ICMSTot"];
    // The gross total is printed only when there are discounts, just before them.
    if (const Currency desc = icms["vDesc"].value(); desc > Currency{}) {
        l.pair(QStringLiteral("Total bruto de itens"), money(icms["vProd"].value()));
        l.pair(QStringLiteral("Total de descontos sobre item"), u'-' + money(desc));
    }
    if (const Currency acr = icms["vOutro"].value(); acr > Currency{})
        l.pair(QStringLiteral("Total de acréscimos sobre item"), u'+' + money(acr));
    if (const Currency d = total["DescAcrEntr"]["vDescSubtot"].value(); d > Currency{})
        l.pair(QStringLiteral("Desconto sobre subtotal"), u'-' + money(d));
    if (const Currency a = total["DescAcrEntr"]["vAcresSubtot"].value(); a > Currency{})
        l.pair(QStringLiteral("Acréscimo sobre subtotal"), u'+' + money(a));
    l.pair(QStringLiteral("TOTAL R$"), money(total["vCFe"].value()), true);
    const Node pgto = inf["pgto"];
    for (const Node &mp : pgto.all("MP"))
        l.pair(meioPagamento(mp["cMP"].text()), money(mp["vMP"].value()));
    if (const Currency troco = pgto["vTroco"].value(); troco > Currency{})
        l.pair(QStringLiteral("Troco R$"), money(troco));
    l.rule();

    const Node adic = inf["infAdic"];
    const QStringList obs = pieces(adic["infCpl"].text());
    if (!obs.isEmpty()) {
        l.left(QStringLiteral("OBSERVAÇÕES DO CONTRIBUINTE"), true);
        for (const QString &p : obs)
            l.left(p);
    }
    if (const Currency trib = total["vCFeLei12741"].value(); trib > Currency{}) {
        l.pair(QStringLiteral("Valor aproximado dos tributos deste cupom R$"), money(trib));
        l.left(QStringLiteral("*Valor aproximado dos tributos do item"));
    }
    // The rule follows when there are notes or the vCFeLei12741 tag exists at all, whatever its
    // value.
    if (!obs.isEmpty() || total["vCFeLei12741"])
        l.rule();

    rodape(l, inf, qrDe(inf, total));
    if (const QString s = plain(o.sistema); !s.isEmpty()) {
        l.rule();
        l.center(s);
    }
    l.raw(QStringLiteral("</corte_total>"));
    return l.text();
}

QString extratoCancelamento(const QByteArray &cfe, const QByteArray &cfeCanc, const ExtratoOpcoes &o)
{
    const Documento venda = ler(cfe, "CFe");
    const Documento canc = ler(cfeCanc, "CFeCanc");
    Layout l(o.colunas);
    // The issuer is taken from the cancellation when it has an emit group, otherwise from the
    // sale; the number and the test title come from the cancellation.
    emitente(l, canc.inf["emit"] ? canc.inf : venda.inf);
    l.center(QStringLiteral("Extrato No. ") +
                 QString::number(canc.inf["ide"]["nCFe"].text().trimmed().toInt()).rightJustified(6, u'0'),
             true);
    l.center(QStringLiteral("CUPOM FISCAL ELETRÔNICO - SAT CANCELAMENTO"), true);
    teste(l, canc.inf["ide"]);
    l.rule();

    l.center(QStringLiteral("DADOS DO CUPOM FISCAL ELETRÔNICO CANCELADO"), true);
    if (const QString c = consumidor(venda.inf["dest"]); !c.isEmpty())
        l.left(c);
    l.pair(QStringLiteral("TOTAL R$"), money(venda.inf["total"]["vCFe"].value()), true);
    // Each document gets its own footer, with its own key, date and QR text: the sale's first,
    // then the cancellation's.
    rodape(l, venda.inf, qrDe(venda.inf, venda.inf["total"]));
    l.rule();

    l.center(QStringLiteral("DADOS DO CUPOM FISCAL ELETRÔNICO DE CANCELAMENTO"), true);
    rodape(l, canc.inf, qrDe(canc.inf, canc.inf["total"]));
    if (const QString s = plain(o.sistema); !s.isEmpty()) {
        l.rule();
        l.center(s);
    }
    l.raw(QStringLiteral("</corte_total>"));
    return l.text();
}

} // namespace corvane::sat
