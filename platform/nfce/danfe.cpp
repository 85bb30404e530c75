/*
 * Turns an NFC-e XML, either a bare NFe or one wrapped in nfeProc with its protocol, into DANFE
 * receipt text built on an escpos Layout. danfeText parses the document, finds infNFe and writes
 * its sections in a fixed order: issuer, title and notices, items, totals, access key, consumer,
 * number and date, authorisation, QR code, additional information and footer. The helpers in the
 * anonymous namespace each read their part of the tree through Node lookups and write into the
 * same Layout. Raw printer tags open and close the text, and the QR code also goes in as raw tags.
 */
#include "platform/nfce/danfe.h"

#include "common/util/currency.h"
#include "common/util/format.h"
#include "platform/escpos/layout.h"
#include "platform/nfce/xmldoc.h"

#include <QRegularExpression>
#include <QStringList>

#include <libxml/tree.h>

#include <initializer_list>
#include <vector>

namespace corvane::nfce {
namespace {

using namespace corvane::escpos;

// "2026-12-14T10:30:05-03:00" as "14/12/2026 10:30:05", in the offset it was written with.
QString formatDateTime(const QString &iso)
{
    // Only the date and time fields are captured, so any fraction or offset after the seconds is
    // dropped without conversion. Text that does not start this way is printed as given, through
    // plain.
    static const QRegularExpression re(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})"));
    const QRegularExpressionMatch m = re.match(iso.trimmed());
    if (!m.hasMatch())
        return plain(iso);
    return QStringLiteral("%1/%2/%3 %4:%5:%6")
        .arg(m.captured(3), m.captured(2), m.captured(1), m.captured(4), m.captured(5), m.captured(6));
}

// Looks tPag up in the table, so "17" gives "Pagamento Instantâneo (PIX)". Code 99 and any code
// not in the table fall back to xPag, so tPag "99" with xPag "Voucher" prints "Voucher". An empty
// xPag prints "Outros".
QString paymentName(const QString &tPag, const QString &xPag)
{
    struct Name {
        const char *code;
        const char16_t *name;
    };
    static constexpr Name names[] = {
        {"01", u"Dinheiro"},
        {"02", u"Cheque"},
        {"03", u"Cartão de Crédito"},
        {"04", u"Cartão de Débito"},
        {"05", u"Crédito Loja"},
        {"10", u"Vale Alimentação"},
        {"11", u"Vale Refeição"},
        {"12", u"Vale Presente"},
        {"13", u"Vale Combustível"},
        {"15", u"Boleto Bancário"},
        {"16", u"Depósito Bancário"},
        {"17", u"Pagamento Instantâneo (PIX)"},
        {"18", u"Transferência Bancária, Carteira Digital"},
        {"19", u"Programa de Fidelidade, Cashback, Crédito Virtual"},
        {"20", u"Pagamento Instantâneo (PIX) Estático"},
        {"90", u"Sem Pagamento"},
    };
    if (tPag != QLatin1String("99")) {
        for (const Name &n : names)
            if (tPag == QLatin1String(n.code))
                return QString::fromUtf16(n.name);
    }
    const QString x = plain(xPag);
    return x.isEmpty() ? QStringLiteral("Outros") : x;
}



// The Id attribute carries the "NFe" prefix before the 44 characters. It is stripped so that the
// key can be compared with the protocol's chNFe and printed.
QString keyOf(xmlNode *infNFe)
{
    xmlChar *id = xmlGetProp(infNFe, BAD_CAST "Id");
    const QString s = QString::fromUtf8(reinterpret_cast<const char *>(id));
    xmlFree(id);
    return s.startsWith(QLatin1String("NFe")) ? s.mid(3) : s;
}

// Writes a two-line header, then three or more lines per det. nItem is zero-padded to three
// characters, so "7" becomes "007". The indent is min(4, w/4) spaces: 4 at 48 columns, 2 at 8.
// Discount and additions lines appear only when positive; additions sum vOutro, vFrete and vSeg.
void items(Layout &l, Node inf)
{
    const int w = l.width();
    l.left(QStringLiteral("# Código Descrição"), true);
    l.pair(QStringLiteral("Qtde UN x Vl Unit"), QStringLiteral("Vl Total"), true);
    l.rule();
    for (const Node &det : inf.all("det")) {
        const Node prod = det["prod"];
        xmlChar *nItem = xmlGetProp(det.n, BAD_CAST "nItem");
        const QString item = QString::fromUtf8(reinterpret_cast<const char *>(nItem)).rightJustified(3, QLatin1Char('0'));
        xmlFree(nItem);
        // Item, code and description; further lines indented under the description.
        const QString indent(qMin(4, w / 4), QLatin1Char(' '));
        const QStringList first = wrap(plain(item + QLatin1Char(' ') + prod["cProd"].text() + QLatin1Char(' ') +
                                             prod["xProd"].text()),
                                       w);
        QStringList lines;
        if (!first.isEmpty()) {
            lines.append(first.first());
            // The lines after the first are joined and wrapped again, narrower by the indent, so
            // that each indented line still fits the width.
            const QString rest = first.mid(1).join(QLatin1Char(' '));
            for (const QString &r : wrap(rest, w - int(indent.size())))
                lines.append(indent + r);
        }
        l.left(lines);
        const QString quantity = number(prod["qCom"].value(), "#,##0.####");
        const QString price = number(prod["vUnCom"].value(), "#,##0.00##");
        l.pair(indent + quantity + QLatin1Char(' ') + plain(prod["uCom"].text()) + QStringLiteral(" x ") + price,
               money(prod["vProd"].value()));
        if (const Currency d = prod["vDesc"].value(); d > Currency{})
            l.pair(indent + QStringLiteral("Desconto"), QLatin1Char('-') + money(d));
        if (const Currency a = prod["vOutro"].value() + prod["vFrete"].value() + prod["vSeg"].value(); a > Currency{})
            l.pair(indent + QStringLiteral("Acréscimo"), QLatin1Char('+') + money(a));
    }
    l.rule();
}

// The item count is the number of det elements, not a sum of quantities. Discount, additions,
// change and tax lines are written only when their value is above zero. There is one payment line
// per detPag.
void totals(Layout &l, Node inf)
{
    const Node tot = inf["total"]["ICMSTot"];
    l.pair(QStringLiteral("Qtde. total de itens"), QString::number(inf.all("det").size()));
    l.pair(QStringLiteral("Valor total R$"), money(tot["vProd"].value()));
    if (const Currency d = tot["vDesc"].value(); d > Currency{})
        l.pair(QStringLiteral("Desconto R$"), money(d));
    if (const Currency a = tot["vOutro"].value() + tot["vFrete"].value() + tot["vSeg"].value(); a > Currency{})
        l.pair(QStringLiteral("Acréscimos R$"), money(a));
    l.pair(QStringLiteral("Valor a Pagar R$"), money(tot["vNF"].value()), true);
    const Node pag = inf["pag"];
    l.pair(QStringLiteral("FORMA DE PAGAMENTO"), QStringLiteral("VALOR PAGO R$"), true);
    for (const Node &p : pag.all("detPag"))
        l.pair(paymentName(p["tPag"].text().trimmed(), p["xPag"].text()), money(p["vPag"].value()));
    if (const Currency troco = pag["vTroco"].value(); troco > Currency{})
        l.pair(QStringLiteral("Troco R$"), money(troco));
    if (const Currency trib = tot["vTotTrib"].value(); trib > Currency{})
        l.pair(QStringLiteral("Tributos Totais Incidentes (Lei Federal 12.741/2012) R$"), money(trib));
}

// Takes the first identifier present, in the order CPF, CNPJ, foreign id. A CPF with a name gives
// "CONSUMIDOR - CPF … - NAME", and neither an identifier nor a name gives the unidentified
// heading.
QString consumer(Node dest)
{
    QString id;
    if (dest["CPF"])
        id = QStringLiteral("CPF ") + formatCpf(dest["CPF"].text());
    else if (dest["CNPJ"])
        id = QStringLiteral("CNPJ ") + formatCnpj(dest["CNPJ"].text());
    else if (dest["idEstrangeiro"])
        id = QStringLiteral("Id. Estrangeiro ") + plain(dest["idEstrangeiro"].text());
    const QString name = plain(dest["xNome"].text());
    if (id.isEmpty() && name.isEmpty())
        return QStringLiteral("CONSUMIDOR NÃO IDENTIFICADO");
    QString s = QStringLiteral("CONSUMIDOR");
    if (!id.isEmpty())
        s += QStringLiteral(" - ") + id;
    if (!name.isEmpty())
        s += QStringLiteral(" - ") + name;
    return s;
}

} // namespace

QString danfeText(const QByteArray &xml, const DanfeOptions &o)
{
    const XmlDoc doc = parse(xml);
    xmlNode *top = xmlDocGetRootElement(doc.get());
    Node root{top};
    Node prot;
    // A bare NFe leaves prot default-constructed, so authorised comes out false and no protocol
    // lines are printed.
    if (top && xmlStrEqual(top->name, BAD_CAST "nfeProc")) {
        prot = root["protNFe"]["infProt"];
        root = root["NFe"];
    }
    const Node inf = root["infNFe"];
    // After unwrapping, the root must itself be an NFe element holding infNFe. Any other document
    // is refused before anything is laid out.
    if (!root || !xmlStrEqual(root.n->name, BAD_CAST "NFe") || !inf)
        throw DocumentError(QStringLiteral("O XML não é uma NFC-e."));

    const Node ide = inf["ide"];
    const Node issuer = inf["emit"];
    const Node ender = issuer["enderEmit"];
    const QString key = keyOf(inf.n);
    const bool homologation = ide["tpAmb"].text().trimmed() == QLatin1String("2");
    const bool contingency = ide["tpEmis"].text().trimmed() == QLatin1String("9");
    const QString cStat = prot["cStat"].text().trimmed();
    // The protocol counts only when its chNFe matches this document's key and its cStat is 100 or
    // 150. A protocol for another key, or a rejection, is ignored.
    const bool authorised = prot && prot["chNFe"].text().trimmed() == key &&
                            (cStat == QLatin1String("100") || cStat == QLatin1String("150"));

    // Layout gets at least 8 columns, whatever o.columns holds.
    Layout l(qMax(8, o.columns));
    const int w = l.width();
    // Raw text goes to the output untouched, so these tags must be in the form the printer side
    // expects.
    l.raw(QStringLiteral("</zera>"));

    // Issuer.
    l.center(plain(issuer["xNome"].text()), true);
    l.center(joinParts({QStringLiteral("CNPJ: ") + formatCnpj(issuer["CNPJ"].text()),
                        QStringLiteral("IE: ") + plain(issuer["IE"].text())},
                       w));
    QStringList address;
    for (const char *part : {"xLgr", "nro", "xCpl", "xBairro", "xMun", "UF"})
        if (const QString s = plain(ender[part].text()); !s.isEmpty())
            address.append(s);
    l.center(address.join(QStringLiteral(", ")));
    l.rule();
    l.center(joinParts({QStringLiteral("DANFE NFC-e - Documento Auxiliar"),
                        QStringLiteral("da Nota Fiscal de Consumidor Eletrônica")},
                       w),
             true);
    const QString homologationNotice = QStringLiteral("EMITIDA EM AMBIENTE DE HOMOLOGAÇÃO - SEM VALOR FISCAL");
    if (homologation)
        l.center(homologationNotice, true);
    // In contingency (tpEmis 9) the receipt is printed before authorisation, so the pending notice
    // stays until a matching protocol is present.
    if (contingency) {
        l.notice(QStringLiteral("EMITIDA EM CONTINGÊNCIA"));
        if (!authorised)
            l.notice(QStringLiteral("Pendente de autorização"));
    }
    l.rule();

    items(l, inf);
    totals(l, inf);
    l.rule();

    // The key and where to look it up.
    l.center(QStringLiteral("Consulte pela Chave de Acesso em"), true);
    l.center(plain(root["infNFeSupl"]["urlChave"].text()));
    accessKey(l, plain(key));
    l.rule();

    l.center(consumer(inf["dest"]), true);
    // nNF is padded to nine digits and dotted in groups of three: "1234" becomes "000001234" and
    // then "000.001.234".
    const QString nNF = digitsOnly(ide["nNF"].text()).rightJustified(9, QLatin1Char('0'));
    const QString nNFText = nNF.mid(0, 3) + QLatin1Char('.') + nNF.mid(3, 3) + QLatin1Char('.') + nNF.mid(6);
    l.center(joinParts({QStringLiteral("NFC-e nº ") + nNFText,
                        QStringLiteral("Série ") + digitsOnly(ide["serie"].text()).rightJustified(3, QLatin1Char('0')),
                        formatDateTime(ide["dhEmi"].text())},
                       w),
             true);
    // A contingency receipt names its copy, chosen by consumerCopy.
    if (contingency)
        l.center(o.consumerCopy ? QStringLiteral("Via consumidor") : QStringLiteral("Via estabelecimento"), true);
    if (authorised) {
        l.center(joinParts({QStringLiteral("Protocolo de autorização:"), plain(prot["nProt"].text())}, w));
        l.center(joinParts({QStringLiteral("Data de autorização:"), formatDateTime(prot["dhRecbto"].text())}, w));
    }

    // The QR code is written only when qrCode has text. Its module width is 4 at 48 columns or
    // more and 3 below, with error level 1.
    if (const QString qr = root["infNFeSupl"]["qrCode"].text(); !qr.trimmed().isEmpty()) {
        // Finer modules on narrow paper, so that the longest codes (3.00 offline) still fit.
        l.raw(QStringLiteral("</ce><qrcode_largura>%1</qrcode_largura><qrcode_error>1</qrcode_error>")
                  .arg(w >= 48 ? 4 : 3));
        l.raw(QStringLiteral("<qrcode>") + qrData(qr) + QStringLiteral("</qrcode>\n"));
    }

    const Node infAdic = inf["infAdic"];
    const QStringList extra = pieces(infAdic["infAdFisco"].text()) + pieces(infAdic["infCpl"].text());
    if (!extra.isEmpty()) {
        l.rule();
        for (const QString &p : extra)
            l.left(p);
    }
    // The homologation notice is repeated at the foot so that it appears both above the items and
    // at the end.
    if (homologation) {
        l.rule();
        l.center(homologationNotice, true);
    }
    if (const QString software = plain(o.software); !software.isEmpty()) {
        l.rule();
        l.center(software);
    }
    // The cut tag ends every receipt, after the optional software line.
    l.raw(QStringLiteral("</corte_total>"));
    return l.text();
}

} // namespace corvane::nfce
