/*
 * Builds an NFC-e NFe document (model 65, infNFe version 4.00) from a Document. writeNFe checks
 * the item count and the numeric code, builds the access key, and then writes ide, emit, dest, the
 * items, the totals, transp, pag, infAdic and infRespTec in that order under infNFe. Every element
 * is created in the portal namespace through one Writer. The Writer's helpers format money, rates,
 * quantities and unit prices, and turn values that cannot be written into a DocumentError carrying
 * a message for the operator. Free text passes through layoutText, which folds characters into
 * Latin-1 and cuts them to length. codigoPagamento maps a till's payment description to a tPag
 * code.
 */
#include "platform/nfce/xmlwriter.h"

#include "platform/nfce/accesskey.h"

#include <libxml/tree.h>

#include <cmath>

namespace corvane::nfce {

namespace {

// When tpAmb is 2, these fixed texts replace the first item's xProd and the consumer's xNome.
const QString kHomologacaoItem = QStringLiteral("NOTA FISCAL EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL");
const QString kHomologacaoDest = QStringLiteral("NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL");

// Keeps only the ASCII digits, so "01310-100" becomes "01310100"; input with no digits gives an
// empty string.
QString digits(const QString &s)
{
    QString out;
    for (const QChar c : s)
        if (c >= u'0' && c <= u'9')
            out += c;
    return out;
}

// Money with 2 decimals, halves away from zero. No sign in the layout.
QString money(Currency value, const char *tag)
{
    // Rounding happens before the sign check, so -0.004 rounds to zero and passes.
    const Currency c = value.rounded(2, Rounding::HalfUp);
    if (c.units() < 0)
        throw DocumentError(QStringLiteral("Valor negativo em %1: %2.").arg(QLatin1String(tag), c.toText(2)));
    // quantity() formats units with four decimal places. On that scale 12.345 rounds to 12.35,
    // which is 123500 units, 1235 cents, and is written "12.35".
    const qint64 cents = c.units() / 100;
    return QStringLiteral("%1.%2").arg(cents / 100).arg(cents % 100, 2, 10, QLatin1Char('0'));
}

bool zeroCents(Currency value)
{
    // True when the value rounds to 0.00, so 0.004 counts as zero but 0.005 does not.
    return value.rounded(2, Rounding::HalfUp).units() == 0;
}

// Quantities: 4 decimals.
QString quantity(Currency value, const char *tag)
{
    // Zero is rejected as well as negatives; 1.5 is written "1.5000".
    if (value.units() <= 0)
        throw DocumentError(QStringLiteral("Quantidade inválida em %1: %2.").arg(QLatin1String(tag), value.toText(4)));
    return QStringLiteral("%1.%2").arg(value.units() / Currency::kScale).arg(value.units() % Currency::kScale, 4, 10,
                                                                             QLatin1Char('0'));
}

// Rates: 2 to 4 decimals.
QString rate(Currency value, const char *tag)
{
    if (value.units() < 0)
        throw DocumentError(QStringLiteral("Alíquota negativa em %1.").arg(QLatin1String(tag)));
    QString s = QStringLiteral("%1.%2").arg(value.units() / Currency::kScale).arg(value.units() % Currency::kScale, 4, 10,
                                                                                   QLatin1Char('0'));
    // Trailing zeros are cut only while more than two decimals remain: 18 becomes "18.0000" and
    // then "18.00", 1.65 becomes "1.65", and 0.0125 stays as it is.
    while (s.endsWith(u'0') && s.size() - s.indexOf(u'.') > 3)
        s.chop(1);
    return s;
}

// Unit prices: up to 10 decimals, at least 2.
QString unitPrice(double value, const char *tag)
{
    if (!std::isfinite(value) || value < 0)
        throw DocumentError(QStringLiteral("Valor unitário inválido em %1.").arg(QLatin1String(tag)));
    // The double is printed with ten decimals and trimmed to no fewer than two, so 3.5 becomes
    // "3.50" and 0.0123456789 keeps every digit.
    QString s = QString::number(value, 'f', 10);
    while (s.endsWith(u'0') && s.size() - s.indexOf(u'.') > 3)
        s.chop(1);
    return s;
}

QString dateTime(const QDateTime &dt)
{
    // Only whole hours of the offset are written. An offset of -10800 seconds gives "-03:00", and
    // UTC gives "+00:00".
    const int offset = dt.offsetFromUtc();
    const int hours = std::abs(offset) / 3600;
    return dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + (offset < 0 ? u'-' : u'+') +
           QStringLiteral("%1:00").arg(hours, 2, 10, QLatin1Char('0'));
}

// Every element it creates gets the one namespace it was given, so all children share the root's
// default namespace.
class Writer {
public:
    explicit Writer(xmlNs *ns) : ns_(ns) {}

    xmlNode *node(xmlNode *parent, const char *name) { return xmlNewChild(parent, ns_, BAD_CAST name, nullptr); }
    // xmlNewTextChild escapes &, < and > in the value, so free text does not need to be escaped
    // beforehand.
    xmlNode *text(xmlNode *parent, const char *name, const QString &value)
    {
        const QByteArray utf8 = value.toUtf8();
        return xmlNewTextChild(parent, ns_, BAD_CAST name, BAD_CAST utf8.constData());
    }
    void number(xmlNode *parent, const char *name, qint64 value) { text(parent, name, QString::number(value)); }
    // A free text: kept to the layout's characters and length; omitted when optional and empty.
    void free(xmlNode *parent, const char *name, const QString &value, int maxLength, bool optional = false)
    {
        // A required field that is empty after cleaning is still written as an empty element.
        const QString t = layoutText(value, maxLength);
        if (t.isEmpty() && optional)
            return;
        text(parent, name, t);
    }
    void money(xmlNode *parent, const char *name, Currency value) { text(parent, name, nfce::money(value, name)); }
    void optionalMoney(xmlNode *parent, const char *name, Currency value)
    {
        // Omitted when the value rounds to zero cents, so 0.004 writes nothing.
        if (!zeroCents(value))
            money(parent, name, value);
    }
    void rate(xmlNode *parent, const char *name, Currency value) { text(parent, name, nfce::rate(value, name)); }
    void optionalRate(xmlNode *parent, const char *name, Currency value)
    {
        // Unlike optionalMoney, this tests the exact units, so any nonzero rate is written,
        // however small.
        if (value.units() != 0)
            rate(parent, name, value);
    }

private:
    xmlNs *ns_;
};

void writeAddress(Writer &w, xmlNode *parent, const char *name, const Address &a, bool cepOptional)
{
    xmlNode *e = w.node(parent, name);
    w.free(e, "xLgr", a.xLgr, 60);
    w.free(e, "nro", a.nro, 60);
    w.free(e, "xCpl", a.xCpl, 60, true);
    w.free(e, "xBairro", a.xBairro, 60);
    w.number(e, "cMun", a.cMun);
    w.free(e, "xMun", a.xMun, 60);
    w.text(e, "UF", a.UF.trimmed().toUpper());
    // A CEP with nonzero digits is left-padded to 8 and its last 8 digits are kept, so "1310-100"
    // becomes "01310100". An empty or all-zero CEP is left out of an optional address.
    const QString cep = digits(a.CEP);
    if (!cep.isEmpty() && cep.toLongLong() != 0)
        w.text(e, "CEP", cep.rightJustified(8, u'0').right(8));
    else if (!cepOptional)
        w.text(e, "CEP", cep);   // empty: the check names the missing CEP
    w.text(e, "cPais", QStringLiteral("1058"));
    w.text(e, "xPais", QStringLiteral("BRASIL"));
    // The phone is written only when it has 6 to 14 digits; otherwise it is silently left out.
    const QString fone = digits(a.fone);
    if (fone.size() >= 6 && fone.size() <= 14)
        w.text(e, "fone", fone);
}

// An address is written only when the layout's required parts are there.
bool completeAddress(const Address &a)
{
    // writeNFe uses this for the consumer's address, which is dropped when incomplete rather than
    // rejected. CEP and phone are not required here.
    return !layoutText(a.xLgr, 60).isEmpty() && !layoutText(a.nro, 60).isEmpty() &&
           !layoutText(a.xBairro, 60).isEmpty() && a.cMun > 0 && !layoutText(a.xMun, 60).isEmpty() &&
           a.UF.trimmed().size() == 2;
}

// The ICMS group of each code the NFC-e takes; a code not listed has no group in it.
struct IcmsGroup {
    const char16_t *code;
    const char *group;
};
// Several codes share one group: 102, 103, 300 and 400 all write ICMSSN102, and 202 and 203 write
// ICMSSN202. Any code not listed is refused in writeIcms.
constexpr IcmsGroup kCsosnGroups[] = {{u"101", "ICMSSN101"}, {u"102", "ICMSSN102"}, {u"103", "ICMSSN102"},
                                      {u"300", "ICMSSN102"}, {u"400", "ICMSSN102"}, {u"201", "ICMSSN201"},
                                      {u"202", "ICMSSN202"}, {u"203", "ICMSSN202"}, {u"500", "ICMSSN500"},
                                      {u"900", "ICMSSN900"}};
constexpr IcmsGroup kCstGroups[] = {{u"00", "ICMS00"}, {u"10", "ICMS10"}, {u"20", "ICMS20"}, {u"30", "ICMS30"},
                                    {u"40", "ICMS40"}, {u"41", "ICMS40"}, {u"60", "ICMS60"}};

template <size_t N>
const char *groupOf(const IcmsGroup (&table)[N], const QString &code)
{
    // A linear search with exact string comparison, so " 102" or "0102" finds no group and yields
    // nullptr.
    for (const IcmsGroup &g : table)
        if (code == QStringView(g.code))
            return g.group;
    return nullptr;
}

void writeIcms(Writer &w, xmlNode *imposto, const Icms &t, int crt, int nItem)
{
    xmlNode *icms = w.node(imposto, "ICMS");
    // The ST fields are always written. Only pMVAST and pRedBCST are dropped when they are zero.
    const auto stBlock = [&](xmlNode *g) {
        w.number(g, "modBCST", t.modBCST);
        w.optionalRate(g, "pMVAST", t.pMVAST);
        w.optionalRate(g, "pRedBCST", t.pRedBCST);
        w.money(g, "vBCST", t.vBCST);
        w.rate(g, "pICMSST", t.pICMSST);
        w.money(g, "vICMSST", t.vICMSST);
    };
    // Writes the item's own ICMS fields. pRedBC goes between modBC and vBC, and only when
    // reduction is true (CST 20).
    const auto own = [&](xmlNode *g, bool reduction) {
        w.number(g, "modBC", t.modBC);
        if (reduction)
            w.rate(g, "pRedBC", t.pRedBC);
        w.money(g, "vBC", t.vBC);
        w.rate(g, "pICMS", t.pICMS);
        w.money(g, "vICMS", t.vICMS);
    };
    // CRT 1 and 4 take the CSOSN path; any other CRT is read by its CST.
    if (crt == 1 || crt == 4) {
        const QString c = t.CSOSN;
        const char *group = groupOf(kCsosnGroups, c);
        if (!group)
            throw DocumentError(QStringLiteral("Item %1: o CSOSN \"%2\" não existe no leiaute da NFC-e; corrija a tributação do "
                                               "produto (empresa do Simples Nacional).")
                                    .arg(nItem)
                                    .arg(c));
        xmlNode *g = w.node(icms, group);
        w.number(g, "orig", t.orig);
        w.text(g, "CSOSN", c);
        // pCredSN and vCredICMSSN are written as zero for 101 and 201, not taken from the item.
        if (c == u"101") {
            w.rate(g, "pCredSN", Currency{});
            w.money(g, "vCredICMSSN", Currency{});
        } else if (c == u"201" || c == u"202" || c == u"203") {
            stBlock(g);
            if (c == u"201") {
                w.rate(g, "pCredSN", Currency{});
                w.money(g, "vCredICMSSN", Currency{});
            }
        } else if (c == u"900" && !zeroCents(t.vBC)) {
            w.number(g, "modBC", t.modBC);
            w.money(g, "vBC", t.vBC);
            w.optionalRate(g, "pRedBC", t.pRedBC);
            w.rate(g, "pICMS", t.pICMS);
            w.money(g, "vICMS", t.vICMS);
        }
        return;
    }
    const QString c = t.CST;
    // 50 and 51 get their own message before the table lookup, because the table alone would call
    // them nonexistent.
    if (c == u"50" || c == u"51")
        throw DocumentError(QStringLiteral("Item %1: a NFC-e não aceita o CST %2 do ICMS; corrija a tributação do produto.")
                                .arg(nItem)
                                .arg(c));
    const char *group = groupOf(kCstGroups, c);
    if (!group)
        throw DocumentError(QStringLiteral("Item %1: o CST %2 do ICMS não existe no leiaute da NFC-e; corrija a tributação do "
                                           "produto.")
                                .arg(nItem)
                                .arg(c));
    xmlNode *g = w.node(icms, group);
    w.number(g, "orig", t.orig);
    w.text(g, "CST", c);
    // CST 40, 41 and 60 match no branch, so their groups hold only orig and CST.
    if (c == u"00") {
        own(g, false);
    } else if (c == u"10") {
        own(g, false);
        stBlock(g);
    } else if (c == u"20") {
        own(g, true);
    } else if (c == u"30") {
        stBlock(g);
    }
}

void writePisCofins(Writer &w, xmlNode *imposto, const char *tax, const PisCofins &t, const Currency &qCom, int nItem)
{
    // PIS and COFINS are told apart by the first letter, and the same code writes both.
    const bool pis = tax[0] == 'P';
    const char *aliquota = pis ? "pPIS" : "pCOFINS";
    const char *valor = pis ? "vPIS" : "vCOFINS";
    // A CST that is not numeric reads as 0, falls through to the last branch and throws.
    const int cst = t.CST.toInt();
    const auto in = [cst](int a, int b) { return cst >= a && cst <= b; };
    xmlNode *e = w.node(imposto, tax);
    const QByteArray prefix(tax);
    xmlNode *g = nullptr;
    if (in(1, 2)) {
        // Group names are the tax name plus a suffix, such as PISAliq or COFINSNT.
        g = w.node(e, (prefix + "Aliq").constData());
        w.text(g, "CST", t.CST);
        w.money(g, "vBC", t.vBC);
        w.rate(g, aliquota, t.aliquota);
        w.money(g, valor, t.valor);
    } else if (cst == 3) {
        g = w.node(e, (prefix + "Qtde").constData());
        w.text(g, "CST", t.CST);
        // Groups for tax by quantity use the item's qCom as the base. The aliquota is written as a
        // per-unit value, using the rate format.
        w.text(g, "qBCProd", quantity(qCom, "qBCProd"));
        w.text(g, "vAliqProd", rate(t.aliquota, "vAliqProd"));
        w.money(g, valor, t.valor);
    } else if (in(4, 9)) {
        g = w.node(e, (prefix + "NT").constData());
        w.text(g, "CST", t.CST);
    } else if (in(49, 56) || in(60, 67) || in(70, 75) || cst == 98 || cst == 99) {
        g = w.node(e, (prefix + "Outr").constData());
        w.text(g, "CST", t.CST);
        w.money(g, "vBC", t.vBC);
        w.rate(g, aliquota, t.aliquota);
        w.money(g, valor, t.valor);
    } else {
        throw DocumentError(QStringLiteral("Item %1: o CST %2 do %3 não existe no leiaute da NFC-e.")
                                .arg(nItem)
                                .arg(t.CST, pis ? QStringLiteral("PIS") : QStringLiteral("COFINS")));
    }
}

} // namespace

QString layoutText(const QString &text, int maxLength)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Control characters, DEL and C1 controls become spaces, which are trimmed at the ends.
        // Runs of spaces inside the text are kept.
        if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0)) {
            out += u' ';
        } else if (u <= 0xff) {
            out += c;
        } else if (u == 0x2013 || u == 0x2014 || u == 0x2212) {
            out += u'-';
        } else if (u == 0x2018 || u == 0x2019 || u == 0x201a || u == 0x2032) {
            out += u'\'';
        } else if (u == 0x201c || u == 0x201d || u == 0x201e || u == 0x2033) {
            out += u'"';
        } else if (u == 0x2026) {
            out += QStringLiteral("...");
        } else {
            // A letter with a mark beyond Latin-1 keeps its base letter.
            const QString base = QString(c).normalized(QString::NormalizationForm_KD);
            // Only the printable Latin-1 parts of the decomposition are kept, so a character that
            // has none disappears from the text.
            for (const QChar b : base)
                if (b.unicode() >= 0x20 && b.unicode() <= 0xff)
                    out += b;
        }
    }
    out = out.trimmed();
    // The text is cut after the mapping and trimmed again, so a cut that lands on a space never
    // leaves a trailing blank.
    if (out.size() > maxLength)
        out = out.left(maxLength).trimmed();
    return out;
}

WrittenNFe writeNFe(const Document &d)
{
    const Ide &ide = d.ide;
    // The document is refused before any XML is built: it must have no items-free state, at most
    // 990 items and a cNF that refusedCode accepts for nNF.
    if (d.det.empty())
        throw DocumentError(QStringLiteral("A NFC-e não tem itens."));
    if (d.det.size() > 990)
        throw DocumentError(QStringLiteral("A NFC-e passa de 990 itens."));
    if (refusedCode(ide.cNF, ide.nNF))
        throw DocumentError(QStringLiteral("O código numérico %1 não é aceito para o número %2.").arg(ide.cNF).arg(ide.nNF));
    const QString cnpj = digits(d.emitter.CNPJ);
    const QDate emitted = ide.dhEmi.date();
    const std::optional<QString> key =
        accessKey({ide.cUF, emitted.year(), emitted.month(), cnpj, 65, ide.serie, ide.nNF, ide.tpEmis, ide.cNF});
    if (!key)
        throw DocumentError(QStringLiteral("Não foi possível montar a chave de acesso: confira UF, CNPJ, série e número."));
    const bool homologacao = ide.tpAmb == 2;

    XmlDoc doc(xmlNewDoc(BAD_CAST "1.0"));
    xmlNode *root = xmlNewDocNode(doc.get(), nullptr, BAD_CAST "NFe", nullptr);
    xmlDocSetRootElement(doc.get(), root);
    // The namespace has no prefix, so it becomes the default namespace of NFe and every child.
    xmlNs *ns = xmlNewNs(root, BAD_CAST kNfeNamespace, nullptr);
    xmlSetNs(root, ns);
    Writer w(ns);

    xmlNode *inf = w.node(root, "infNFe");
    xmlSetProp(inf, BAD_CAST "versao", BAD_CAST "4.00");
    // Id is "NFe" followed by the 44-character key, the same key that is returned with the
    // document.
    xmlSetProp(inf, BAD_CAST "Id", BAD_CAST(QStringLiteral("NFe") + *key).toLatin1().constData());

    xmlNode *e = w.node(inf, "ide");
    w.number(e, "cUF", ide.cUF);
    w.text(e, "cNF", QStringLiteral("%1").arg(ide.cNF, 8, 10, QLatin1Char('0')));
    w.free(e, "natOp", ide.natOp, 60);
    w.text(e, "mod", QStringLiteral("65"));
    w.number(e, "serie", ide.serie);
    w.number(e, "nNF", ide.nNF);
    w.text(e, "dhEmi", dateTime(ide.dhEmi));
    w.text(e, "tpNF", QStringLiteral("1"));
    w.text(e, "idDest", QStringLiteral("1"));
    w.number(e, "cMunFG", ide.cMunFG);
    w.text(e, "tpImp", QStringLiteral("4"));
    w.number(e, "tpEmis", ide.tpEmis);
    // cDV is the key's last character, its check digit, so it always agrees with Id.
    w.text(e, "cDV", key->right(1));
    w.number(e, "tpAmb", ide.tpAmb);
    w.text(e, "finNFe", QStringLiteral("1"));
    w.text(e, "indFinal", QStringLiteral("1"));
    w.text(e, "indPres", QStringLiteral("1"));
    w.text(e, "procEmi", QStringLiteral("0"));
    w.free(e, "verProc", ide.verProc, 20);
    // dhCont and xJust are written only when tpEmis is not 1.
    if (ide.tpEmis != 1) {
        w.text(e, "dhCont", dateTime(ide.dhCont));
        w.free(e, "xJust", ide.xJust, 256);
    }

    e = w.node(inf, "emit");
    w.text(e, "CNPJ", cnpj);
    w.free(e, "xNome", d.emitter.xNome, 60);
    w.free(e, "xFant", d.emitter.xFant, 60, true);
    writeAddress(w, e, "enderEmit", d.emitter.ender, false);
    // "isento" in any case is written as "ISENTO"; any other IE keeps only its digits.
    const QString ie = d.emitter.IE.trimmed().toUpper() == u"ISENTO" ? QStringLiteral("ISENTO") : digits(d.emitter.IE);
    w.text(e, "IE", ie);
    w.number(e, "CRT", d.emitter.CRT);

    if (d.dest) {
        const QString doc = digits(d.dest->document);
        // The consumer's number decides the tag: 11 digits give CPF and 14 give CNPJ. Any other
        // length, including none, is refused.
        if (doc.size() != 11 && doc.size() != 14)
            throw DocumentError(QStringLiteral("CPF/CNPJ do consumidor inválido: \"%1\".").arg(d.dest->document));
        e = w.node(inf, "dest");
        w.text(e, doc.size() == 11 ? "CPF" : "CNPJ", doc);
        const QString nome = layoutText(d.dest->xNome, 60);
        // A name that is empty after cleaning is left out. In homologation a non-empty name is
        // replaced by the fixed text.
        if (!nome.isEmpty())
            w.text(e, "xNome", homologacao ? kHomologacaoDest : nome);
        if (d.dest->ender && completeAddress(*d.dest->ender))
            writeAddress(w, e, "enderDest", *d.dest->ender, true);
        w.text(e, "indIEDest", QStringLiteral("9"));
    }

    int nItem = 0;
    for (const Det &det : d.det) {
        ++nItem;
        xmlNode *item = w.node(inf, "det");
        xmlSetProp(item, BAD_CAST "nItem", BAD_CAST QByteArray::number(nItem).constData());
        xmlNode *p = w.node(item, "prod");
        w.free(p, "cProd", det.cProd, 60);
        // An empty or blank cEAN is written as "SEM GTIN", and the same value is used for
        // cEANTrib.
        const QString gtin = det.cEAN.trimmed().isEmpty() ? QStringLiteral("SEM GTIN") : det.cEAN.trimmed();
        w.text(p, "cEAN", gtin);
        w.free(p, "xProd", homologacao && nItem == 1 ? kHomologacaoItem : det.xProd, 120);
        w.text(p, "NCM", det.NCM.trimmed());
        if (!det.EXTIPI.trimmed().isEmpty())
            w.text(p, "EXTIPI", det.EXTIPI.trimmed());
        w.text(p, "CFOP", det.CFOP.trimmed());
        const QString un = layoutText(det.uCom, 6);
        w.text(p, "uCom", un);
        // The tributable unit, quantity and unit price repeat the commercial ones, so each is
        // formatted once and its checks run once.
        const QString q = quantity(det.qCom, "qCom");
        const QString vUn = unitPrice(det.vUnCom, "vUnCom");
        w.text(p, "qCom", q);
        w.text(p, "vUnCom", vUn);
        w.money(p, "vProd", det.vProd);
        w.text(p, "cEANTrib", gtin);
        w.text(p, "uTrib", un);
        w.text(p, "qTrib", q);
        w.text(p, "vUnTrib", vUn);
        w.optionalMoney(p, "vFrete", det.vFrete);
        w.optionalMoney(p, "vSeg", det.vSeg);
        w.optionalMoney(p, "vDesc", det.vDesc);
        w.optionalMoney(p, "vOutro", det.vOutro);
        w.text(p, "indTot", QStringLiteral("1"));

        xmlNode *imposto = w.node(item, "imposto");
        w.money(imposto, "vTotTrib", det.vTotTrib);
        // The ICMS group follows the emitter's CRT, which is the same for every item; nItem only
        // labels the error message.
        writeIcms(w, imposto, det.icms, d.emitter.CRT, nItem);
        writePisCofins(w, imposto, "PIS", det.pis, det.qCom, nItem);
        writePisCofins(w, imposto, "COFINS", det.cofins, det.qCom, nItem);
    }

    e = w.node(w.node(inf, "total"), "ICMSTot");
    const Totals &t = d.total;
    w.money(e, "vBC", t.vBC);
    w.money(e, "vICMS", t.vICMS);
    // vICMSDeson, vFCP, vFCPST, vFCPSTRet and vIPIDevol are always written as zero. The other
    // totals are taken from d.total as given, not summed from the items.
    w.money(e, "vICMSDeson", {});
    w.money(e, "vFCP", {});
    w.money(e, "vBCST", t.vBCST);
    w.money(e, "vST", t.vST);
    w.money(e, "vFCPST", {});
    w.money(e, "vFCPSTRet", {});
    w.money(e, "vProd", t.vProd);
    w.money(e, "vFrete", t.vFrete);
    w.money(e, "vSeg", t.vSeg);
    w.money(e, "vDesc", t.vDesc);
    w.money(e, "vII", t.vII);
    w.money(e, "vIPI", t.vIPI);
    w.money(e, "vIPIDevol", {});
    w.money(e, "vPIS", t.vPIS);
    w.money(e, "vCOFINS", t.vCOFINS);
    w.money(e, "vOutro", t.vOutro);
    w.money(e, "vNF", t.vNF);
    // Summed from each item's value rounded as it was written, so two items of 0.125 give 0.13 +
    // 0.13 = 0.26 and match the items, where rounding 0.25 would give 0.25.
    Currency vTotTrib;
    for (const Det &det : d.det)
        vTotTrib += det.vTotTrib.rounded(2, Rounding::HalfUp);
    w.money(e, "vTotTrib", vTotTrib);

    w.text(w.node(inf, "transp"), "modFrete", QStringLiteral("9"));

    e = w.node(inf, "pag");
    // Refused after pag has been created, but the document is freed with the XmlDoc when the error
    // unwinds.
    if (d.pag.empty())
        throw DocumentError(QStringLiteral("A NFC-e não tem pagamentos."));
    for (const Payment &pay : d.pag) {
        xmlNode *dp = w.node(e, "detPag");
        w.text(dp, "tPag", pay.tPag);
        // Only tPag 99 carries xPag. A description shorter than two characters after cleaning
        // becomes "OUTROS".
        if (pay.tPag == u"99") {
            const QString x = layoutText(pay.xPag, 60);
            w.text(dp, "xPag", x.size() >= 2 ? x : QStringLiteral("OUTROS"));
        }
        w.money(dp, "vPag", pay.vPag);
        if (pay.card) {
            xmlNode *card = w.node(dp, "card");
            w.number(card, "tpIntegra", pay.tpIntegra);
            // The acquirer's CNPJ is written only when it has exactly 14 digits, and tBand only
            // when it is set. Either one is left out, never refused.
            const QString acquirer = digits(pay.CNPJ);
            if (acquirer.size() == 14)
                w.text(card, "CNPJ", acquirer);
            if (!pay.tBand.isEmpty())
                w.text(card, "tBand", pay.tBand);
            w.free(card, "cAut", pay.cAut, 128, true);
        }
    }
    w.optionalMoney(e, "vTroco", d.vTroco);

    QString cpl = d.infCpl;
    // CRLF is replaced first so that it becomes a single "|"; replacing \r and \n on their own
    // would give "||".
    cpl.replace(QStringLiteral("\r\n"), QStringLiteral("|"));
    cpl.replace(u'\r', u'|');
    cpl.replace(u'\n', u'|');
    cpl = layoutText(cpl, 5000);
    if (!cpl.isEmpty())
        w.text(w.node(inf, "infAdic"), "infCpl", cpl);

    // infRespTec is written only when respTec is set. Its CNPJ and phone keep only their digits,
    // with no length check.
    if (d.respTec) {
        const RespTec &r = *d.respTec;
        e = w.node(inf, "infRespTec");
        w.text(e, "CNPJ", digits(r.CNPJ));
        w.free(e, "xContato", r.xContato, 60);
        w.free(e, "email", r.email, 60);
        w.text(e, "fone", digits(r.fone));
    }
    return {std::move(doc), *key};
}

// The trimmed description is compared exactly and case-sensitively. CONVENIO and VOUCHER give
// "99", which makes writeNFe add xPag, and any unknown description gives "01".
QString codigoPagamento(const QString &descricao)
{
    const QString d = descricao.trimmed();
    if (d == u"CHEQUE")
        return QStringLiteral("02");
    if (d == u"CARTAO CRED" || d == u"POS CRED")
        return QStringLiteral("03");
    if (d == u"CARTAO DEB" || d == u"POS DEB")
        return QStringLiteral("04");
    if (d == u"TICKET" || d == u"POS TICKET")
        return QStringLiteral("10");
    if (d == u"CONVENIO" || d == u"VOUCHER")
        return QStringLiteral("99");
    return QStringLiteral("01");
}

} // namespace corvane::nfce
