/*
 * Builds the emulated device's signed XML documents with libxml2: a sale (CFe) and a cancellation
 * (CFeCanc). emitir first fixes the number, random code, date, time and key ending in its check
 * digit. documentoVenda or documentoCancelamento then compute the QR signature, create the root
 * and its infCFe through esqueleto, add the groups in element order and pass the result to
 * concluir. concluir signs infCFe with an enveloped XML signature appended to the root and
 * serialises the whole document as UTF-8. Any failure in signing or serialising yields nullopt.
 */
#include "documento.h"

#include <libxml/c14n.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include <memory>

namespace corvane::satemu {

namespace {

constexpr const char *kVersaoSB = "010000";
constexpr const char *kDsigNs = "http://www.w3.org/2000/09/xmldsig#";
constexpr const char *kC14N = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
constexpr const char *kEnveloped = "http://www.w3.org/2000/09/xmldsig#enveloped-signature";
constexpr const char *kRsaSha256 = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";
constexpr const char *kSha256 = "http://www.w3.org/2001/04/xmlenc#sha256";

struct DocDeleter {
    void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
};
using Doc = std::unique_ptr<xmlDoc, DocDeleter>;

// xmlNewTextChild escapes markup characters in text; with a null namespace the new element
// inherits the parent's, which puts every child of Signature in the dsig namespace.
xmlNode *add(xmlNode *parent, const char *name, const std::string &text)
{
    return xmlNewTextChild(parent, nullptr, BAD_CAST name, BAD_CAST text.c_str());
}

// An empty element, used for containers filled afterwards.
xmlNode *add(xmlNode *parent, const char *name)
{
    return xmlNewChild(parent, nullptr, BAD_CAST name, nullptr);
}

void set(xmlNode *node, const char *name, const std::string &value)
{
    xmlNewProp(node, BAD_CAST name, BAD_CAST value.c_str());
}

void addAll(xmlNode *parent, const Campos &campos)
{
    for (const auto &[name, text] : campos)
        add(parent, name.c_str(), text);
}

// An element named g.nome holding g.campos inside parent, so ICMS, PIS and COFINS get a named
// subgroup one level down.
void addGrupo(xmlNode *parent, const Grupo &g)
{
    addAll(add(parent, g.nome.c_str()), g.campos);
}

// Visible to the canonicalisation: what lies inside top (namespace nodes and attributes by their
// element).
int insideTop(void *top, xmlNode *node, xmlNode *parent)
{
    // Namespace and attribute nodes are judged by their element, so the Id attribute of infCFe is
    // kept while nodes outside top's subtree are not.
    xmlNode *n = node && (node->type == XML_NAMESPACE_DECL || node->type == XML_ATTRIBUTE_NODE) ? parent : node;
    for (; n; n = n->parent) {
        if (n == top)
            return 1;
    }
    return 0;
}

// Inclusive C14N 1.0 without comments of top within its document.
std::optional<std::string> canonical(xmlDoc *doc, xmlNode *top)
{
    std::string bytes;
    // Output is appended to the local string through a write callback; no close callback is
    // needed.
    xmlOutputBuffer *out = xmlOutputBufferCreateIO(
        [](void *ctx, const char *data, int len) {
            static_cast<std::string *>(ctx)->append(data, static_cast<std::size_t>(len));
            return len;
        },
        nullptr, &bytes, nullptr);
    if (!out)
        return std::nullopt;
    // Comments excluded (0) and no inclusive prefix list; insideTop narrows the whole document to
    // top's subtree.
    const int rc = xmlC14NExecute(doc, insideTop, top, XML_C14N_1_0, nullptr, 0, out);
    // Closing flushes buffered output into bytes, so bytes is only complete after this.
    xmlOutputBufferClose(out);
    if (rc < 0)
        return std::nullopt;
    return bytes;
}

// The enveloped signature of inf (Reference to its Id) as the last child of root.
bool assinar(xmlDoc *doc, xmlNode *root, xmlNode *inf, const std::string &id, const Identidade &key)
{
    // The digest of infCFe is taken before Signature exists; Signature goes under root beside
    // infCFe, so a verifier applying the enveloped transform gets the same bytes.
    const auto content = canonical(doc, inf);
    if (!content)
        return false;
    xmlNode *signature = add(root, "Signature");
    // The dsig namespace is the default on Signature, so it and all its children carry it without
    // a prefix.
    xmlSetNs(signature, xmlNewNs(signature, BAD_CAST kDsigNs, nullptr));
    xmlNode *signedInfo = add(signature, "SignedInfo");
    set(add(signedInfo, "CanonicalizationMethod"), "Algorithm", kC14N);
    set(add(signedInfo, "SignatureMethod"), "Algorithm", kRsaSha256);
    xmlNode *reference = add(signedInfo, "Reference");
    set(reference, "URI", "#" + id);
    xmlNode *transforms = add(reference, "Transforms");
    set(add(transforms, "Transform"), "Algorithm", kEnveloped);
    set(add(transforms, "Transform"), "Algorithm", kC14N);
    set(add(reference, "DigestMethod"), "Algorithm", kSha256);
    // DigestValue has to be in place before SignedInfo is canonicalised, since it is part of the
    // signed bytes.
    add(reference, "DigestValue", base64(sha256(*content)));

    // SignedInfo is canonicalised where it sits, so the dsig declaration from Signature is part of
    // the signed bytes.
    const auto signed_ = canonical(doc, signedInfo);
    if (!signed_)
        return false;
    const std::string value = signSha256(key.key.get(), *signed_);
    if (value.empty())
        return false;
    add(signature, "SignatureValue", base64(value));
    // The certificate travels as base64 DER inside KeyInfo, so a verifier needs no other file.
    add(add(add(signature, "KeyInfo"), "X509Data"), "X509Certificate", key.certBase64);
    return true;
}

std::optional<std::string> serialise(xmlDoc *doc)
{
    xmlChar *text = nullptr;
    int size = 0;
    // Output includes the XML declaration; a null text means failure.
    xmlDocDumpMemoryEnc(doc, &text, &size, "UTF-8");
    if (!text)
        return std::nullopt;
    std::string out(reinterpret_cast<const char *>(text), static_cast<std::size_t>(size));
    xmlFree(text);
    return out;
}

std::string qrSignature(const Identidade &id, const Emissao &e, const std::string &vCFe, const std::string &destDoc)
{
    // Signs the text textoQrCode joins from key, date plus time, value and buyer document; an
    // empty signature encodes to an empty string, which callers treat as failure.
    return base64(signSha256(id.key.get(), textoQrCode(e.chave, e.dEmi + e.hEmi, vCFe, destDoc)));
}

void addIde(xmlNode *inf, const Settings &s, const Emissao &e, const std::string &cnpj, const std::string &signAC,
            const std::string &assinaturaQRCODE, const std::string &numeroCaixa)
{
    xmlNode *ide = add(inf, "ide");
    add(ide, "cUF", s.cUF);
    add(ide, "cNF", e.cNF);
    add(ide, "mod", "59");
    add(ide, "nserieSAT", s.serie);
    add(ide, "nCFe", e.nCFe);
    add(ide, "dEmi", e.dEmi);
    add(ide, "hEmi", e.hEmi);
    // The key's character at index 43, the check digit appended by emitir.
    add(ide, "cDV", e.chave.substr(43));
    add(ide, "tpAmb", std::to_string(s.ambiente));
    add(ide, "CNPJ", cnpj);
    add(ide, "signAC", signAC);
    add(ide, "assinaturaQRCODE", assinaturaQRCODE);
    add(ide, "numeroCaixa", numeroCaixa);
}

// The taxpayer as the device knows it, up to IE.
xmlNode *addEmit(xmlNode *inf, const Settings &s)
{
    // Returns emit so the sale can append IM, cRegTrib and the rest after IE, in element order.
    xmlNode *emit = add(inf, "emit");
    add(emit, "CNPJ", s.cnpjContribuinte);
    add(emit, "xNome", s.razao);
    add(emit, "xFant", s.fantasia);
    xmlNode *ender = add(emit, "enderEmit");
    add(ender, "xLgr", s.logradouro);
    add(ender, "nro", s.numero);
    add(ender, "xBairro", s.bairro);
    add(ender, "xMun", s.municipio);
    add(ender, "CEP", s.cep);
    add(emit, "IE", s.ie);
    return emit;
}

void addDest(xmlNode *inf, const std::string &doc, const std::string &nome)
{
    xmlNode *dest = add(inf, "dest");
    // An 11-digit document becomes CPF and a 14-digit one CNPJ; other lengths write neither,
    // though dest itself is always added.
    if (doc.size() == 11)
        add(dest, "CPF", doc);
    else if (doc.size() == 14)
        add(dest, "CNPJ", doc);
    if (!nome.empty())
        add(dest, "xNome", nome);
}

void addItem(xmlNode *inf, const Item &item)
{
    xmlNode *det = add(inf, "det");
    set(det, "nItem", item.nItem);
    xmlNode *prod = add(det, "prod");
    add(prod, "cProd", item.cProd);
    if (!item.cEAN.empty())
        add(prod, "cEAN", item.cEAN);
    add(prod, "xProd", item.xProd);
    if (!item.NCM.empty())
        add(prod, "NCM", item.NCM);
    add(prod, "CFOP", item.CFOP);
    add(prod, "uCom", item.uCom);
    add(prod, "qCom", item.qCom);
    add(prod, "vUnCom", item.vUnCom);
    add(prod, "vProd", money(item.vProd));
    add(prod, "indRegra", item.indRegra);
    if (item.vDesc)
        add(prod, "vDesc", money(*item.vDesc));
    if (item.vOutro)
        add(prod, "vOutro", money(*item.vOutro));
    add(prod, "vItem", money(item.vItem));
    if (item.vRatDesc)
        add(prod, "vRatDesc", money(item.vRatDesc));
    if (item.vRatAcr)
        add(prod, "vRatAcr", money(item.vRatAcr));
    for (const auto &[campo, texto] : item.obsFiscoDet) {
        xmlNode *obs = add(prod, "obsFiscoDet");
        set(obs, "xCampoDet", campo);
        add(obs, "xTextoDet", texto);
    }
    xmlNode *imposto = add(det, "imposto");
    // vItem12741 is written as given, not formatted through money.
    if (item.vItem12741)
        add(imposto, "vItem12741", *item.vItem12741);
    // ICMS is optional while PIS and COFINS are always written; the ST and ISSQN groups hold their
    // fields directly, without a named subgroup.
    if (item.icms)
        addGrupo(add(imposto, "ICMS"), *item.icms);
    addGrupo(add(imposto, "PIS"), item.pis);
    if (item.pisSt)
        addAll(add(imposto, "PISST"), item.pisSt->campos);
    addGrupo(add(imposto, "COFINS"), item.cofins);
    if (item.cofinsSt)
        addAll(add(imposto, "COFINSST"), item.cofinsSt->campos);
    if (item.issqn)
        addAll(add(imposto, "ISSQN"), item.issqn->campos);
    if (item.infAdProd)
        add(det, "infAdProd", *item.infAdProd);
}

// The document's root element and its infCFe, identified by the key.
struct Esqueleto {
    // Owns the document; root and inf point into it and are freed with it.
    Doc doc;
    xmlNode *root;
    xmlNode *inf;
    std::string id;
};

Esqueleto esqueleto(const char *raiz, const std::string &chave)
{
    // Id is "CFe" followed by the key, which the Reference URI later names with a leading '#'.
    Esqueleto d{Doc(xmlNewDoc(BAD_CAST "1.0")), nullptr, nullptr, "CFe" + chave};
    d.root = xmlNewDocNode(d.doc.get(), nullptr, BAD_CAST raiz, nullptr);
    xmlDocSetRootElement(d.doc.get(), d.root);
    d.inf = add(d.root, "infCFe");
    set(d.inf, "Id", d.id);
    return d;
}

// Signed and serialised into out; nothing when either fails.
std::optional<Documento> concluir(Esqueleto &d, const Identidade &id, Documento out)
{
    if (!assinar(d.doc.get(), d.root, d.inf, d.id, id))
        return std::nullopt;
    auto xml = serialise(d.doc.get());
    if (!xml)
        return std::nullopt;
    out.xml = std::move(*xml);
    return out;
}

} // namespace

// Modulo 11 with weights 2 to 9 cycling from the rightmost digit, and a result of 10 or 11 becomes
// 0. Example "123": 3×2 + 2×3 + 1×4 = 16, 16 % 11 = 5, 11 − 5 = 6, giving '6'.
char digitoChave(std::string_view digits43)
{
    int sum = 0;
    int weight = 2;
    for (auto it = digits43.rbegin(); it != digits43.rend(); ++it) {
        sum += (*it - '0') * weight;
        weight = weight == 9 ? 2 : weight + 1;
    }
    const int d = 11 - sum % 11;
    return static_cast<char>('0' + (d >= 10 ? 0 : d));
}

Emissao emitir(const Settings &s, long long nCFe, std::time_t when)
{
    std::tm t{};
    // Date and time are taken in local time.
    localtime_r(&when, &t);
    char dEmi[16], hEmi[16], aamm[8];
    std::strftime(dEmi, sizeof dEmi, "%Y%m%d", &t);
    std::strftime(hEmi, sizeof hEmi, "%H%M%S", &t);
    std::strftime(aamm, sizeof aamm, "%y%m", &t);
    Emissao e;
    e.nCFe = std::to_string(nCFe);
    // Pads to six digits on the left and keeps longer numbers whole: 42 becomes "000042".
    e.nCFe.insert(0, 6 - std::min<std::size_t>(6, e.nCFe.size()), '0');
    e.cNF = randomDigits(6);
    e.dEmi = dEmi;
    e.hEmi = hEmi;
    // Joined without separators: cUF, year and month, taxpayer CNPJ, model 59, series, number and
    // random code, then the check digit computed over all of them.
    e.chave = s.cUF + aamm + s.cnpjContribuinte + "59" + s.serie + e.nCFe + e.cNF;
    e.chave += digitoChave(e.chave);
    return e;
}

std::string textoQrCode(const std::string &chave, const std::string &timeStamp, const std::string &vCFe,
                        const std::string &destDoc)
{
    return chave + "|" + timeStamp + "|" + vCFe + "|" + destDoc;
}

std::optional<Documento> documentoVenda(const Venda &v, const Settings &s, const Emissao &e, const Identidade &id)
{
    Documento out;
    // Computed before the document because ide must carry it.
    out.assinaturaQRCODE = qrSignature(id, e, money(v.vCFe), v.destDoc());
    if (out.assinaturaQRCODE.empty())
        return std::nullopt;

    Esqueleto d = esqueleto("CFe", e.chave);
    xmlNode *inf = d.inf;
    set(inf, "versao", v.versaoDadosEnt);
    set(inf, "versaoDadosEnt", v.versaoDadosEnt);
    set(inf, "versaoSB", kVersaoSB);

    // The software house CNPJ goes into ide's CNPJ, while the taxpayer's goes into emit.
    addIde(inf, s, e, v.cnpjSoftwareHouse, v.signAC, out.assinaturaQRCODE, v.numeroCaixa);

    xmlNode *emit = addEmit(inf, s);
    if (!v.emitIM.empty())
        add(emit, "IM", v.emitIM);
    add(emit, "cRegTrib", s.cRegTrib);
    if (!v.cRegTribISSQN.empty())
        add(emit, "cRegTribISSQN", v.cRegTribISSQN);
    add(emit, "indRatISSQN", v.indRatISSQN);
    addDest(inf, v.destDoc(), v.destNome);
    if (v.entrega)
        addAll(add(inf, "entrega"), *v.entrega);
    for (const Item &item : v.itens)
        addItem(inf, item);

    xmlNode *total = add(inf, "total");
    xmlNode *icmsTot = add(total, "ICMSTot");
    // Always written in this fixed order, zero values included.
    for (const auto &[name, value] : std::initializer_list<std::pair<const char *, Cents>>{{"vICMS", v.vICMS},
                                                                                           {"vProd", v.vProd},
                                                                                           {"vDesc", v.vDesc},
                                                                                           {"vPIS", v.vPIS},
                                                                                           {"vCOFINS", v.vCOFINS},
                                                                                           {"vPISST", v.vPISST},
                                                                                           {"vCOFINSST", v.vCOFINSST},
                                                                                           {"vOutro", v.vOutro}})
        add(icmsTot, name, money(value));
    add(total, "vCFe", money(v.vCFe));
    if (v.servicos) {
        xmlNode *issqnTot = add(total, "ISSQNTot");
        add(issqnTot, "vBC", money(v.vBCISSQN));
        add(issqnTot, "vISS", money(v.vISSQN));
        add(issqnTot, "vPIS", money(v.vPISISSQN));
        add(issqnTot, "vCOFINS", money(v.vCOFINSISSQN));
    }
    // When both are set, only vDescSubtot is written.
    if (v.vDescSubtot || v.vAcresSubtot) {
        xmlNode *descAcr = add(total, "DescAcrEntr");
        if (v.vDescSubtot)
            add(descAcr, "vDescSubtot", money(*v.vDescSubtot));
        else
            add(descAcr, "vAcresSubtot", money(*v.vAcresSubtot));
    }
    if (v.vCFeLei12741)
        add(total, "vCFeLei12741", *v.vCFeLei12741);

    xmlNode *pgto = add(inf, "pgto");
    for (const Pagamento &p : v.pagamentos) {
        xmlNode *mp = add(pgto, "MP");
        add(mp, "cMP", p.cMP);
        add(mp, "vMP", money(p.vMP));
        if (!p.cAdmC.empty())
            add(mp, "cAdmC", p.cAdmC);
    }
    // vTroco is always written, even at zero.
    add(pgto, "vTroco", money(v.vTroco));

    // infAdic appears only when infCpl holds text.
    if (v.infCpl && !v.infCpl->empty())
        add(add(inf, "infAdic"), "infCpl", *v.infCpl);
    return concluir(d, id, std::move(out));
}

std::optional<Documento> documentoCancelamento(const Cancelamento &c, const VendaCancelada &original, const Settings &s,
                                               const Emissao &e, const Identidade &id)
{
    Documento out;
    // Uses the original sale's value and buyer document with the cancellation's own key, date and
    // time.
    out.assinaturaQRCODE = qrSignature(id, e, original.vCFe, original.destDoc);
    if (out.assinaturaQRCODE.empty())
        return std::nullopt;

    Esqueleto d = esqueleto("CFeCanc", e.chave);
    xmlNode *inf = d.inf;
    set(inf, "versao", "0.07");
    set(inf, "versaoSB", kVersaoSB);
    set(inf, "chCanc", original.chave);
    // The original sale's date and time sit before ide, which carries the cancellation's own.
    add(inf, "dEmi", original.dEmi);
    add(inf, "hEmi", original.hEmi);

    addIde(inf, s, e, c.cnpjSoftwareHouse, c.signAC, out.assinaturaQRCODE, c.numeroCaixa);

    addEmit(inf, s);
    addDest(inf, original.destDoc, "");
    // vCFe is copied as the original text rather than formatted through money.
    add(add(inf, "total"), "vCFe", original.vCFe);
    return concluir(d, id, std::move(out));
}

} // namespace corvane::satemu
