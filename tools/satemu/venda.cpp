/*
 * Parses the XML a point of sale sends (a sale, a cancellation or a network configuration) with
 * libxml2 into Venda, Cancelamento or Campos, throwing Rejeicao with a code and a message at the
 * first problem found. Filhos checks an element's children against an ordered list of slots. The
 * ler* functions walk the tree in layout order, keep the raw texts and compute amounts as integer
 * cents or finer fixed units, never floating point. After the items, total and payments are read,
 * totalizar sums the items, spreads any subtotal discount or surcharge with ratear and checks that
 * the payments cover the total.
 */
#include "venda.h"

#include "tools/emulador/arquivo.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>

namespace corvane::satemu {

using emulador::allDigits;

namespace {

// 128-bit intermediates: qCom (up to 11 integer digits at 10^-4) times vUnCom (up to 9 integer
// digits at 10^-3) can reach about 10^27, far beyond 64 bits.
__extension__ typedef __int128 Wide;

// Upper bounds for the det and pgto/MP slots.
constexpr std::size_t kMaxItens = 500;
constexpr std::size_t kMaxPagamentos = 10;

// Frees the document when the Doc goes out of scope, including when rejeitar throws midway.
struct DocDeleter {
    void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
};
using Doc = std::unique_ptr<xmlDoc, DocDeleter>;

// Every failure leaves through this exception, so callers never check return values; the message
// gets the "Rejeição: " prefix.
[[noreturn]] void rejeitar(const char *code, std::string mensagem)
{
    throw Rejeicao{code, "Rejeição: " + std::move(mensagem)};
}

std::string nameOf(const xmlNode *node)
{
    return reinterpret_cast<const char *>(node->name);
}

bool blank(const xmlChar *text)
{
    // Null text counts as blank; only space, tab, CR and LF are whitespace here.
    for (const xmlChar *c = text; c && *c; ++c) {
        if (*c != ' ' && *c != '\t' && *c != '\r' && *c != '\n')
            return false;
    }
    return true;
}

std::vector<xmlNode *> elementsOf(xmlNode *parent, const std::string &path)
{
    // Whitespace between elements is allowed and comments and processing instructions are ignored,
    // but non-blank text or any other node kind (an entity reference, for example) rejects the
    // whole document; path is only used in the message.
    std::vector<xmlNode *> out;
    for (xmlNode *n = parent->children; n; n = n->next) {
        switch (n->type) {
        case XML_ELEMENT_NODE:
            out.push_back(n);
            break;
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
            if (!blank(n->content))
                rejeitar(cccc::kEstrutura, "texto fora de elemento em " + path + ".");
            break;
        case XML_COMMENT_NODE:
        case XML_PI_NODE:
            break;
        default:
            rejeitar(cccc::kEstrutura, "conteúdo não permitido em " + path + ".");
        }
    }
    return out;
}

// The text of an element that holds text only.
std::string textOf(const xmlNode *node, const std::string &path)
{
    // Joins text and CDATA pieces and skips comments, so "1<!--x-->2" gives "12"; any child
    // element rejects. The text is not trimmed.
    std::string out;
    for (const xmlNode *n = node->children; n; n = n->next) {
        if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE)
            out += reinterpret_cast<const char *>(n->content);
        else if (n->type != XML_COMMENT_NODE)
            rejeitar(cccc::kEstrutura, path + " deve conter somente texto.");
    }
    return out;
}

// One entry of the expected sequence: the element name and how often it may occur in a row.
struct Slot {
    const char *name;
    std::size_t min;
    std::size_t max;
};

// The children of an element checked against the layout's sequence: each name in its place,
// the required ones present, none repeated beyond its maximum, nothing else.
class Filhos {
public:
    // Walks the children once while moving a slot cursor forward. A child whose name differs from
    // the current slot advances the cursor, checking that each slot passed met its minimum. With
    // slots CNPJ, IE, IM(0..1) and children CNPJ, IM, reaching IM skips IE with count 0 and
    // reports "emit/IE ausente". A name whose slot was already passed runs the cursor off the end
    // and is reported as unexpected or out of order. Slots left after the last child are checked
    // for their minimum too.
    Filhos(xmlNode *parent, std::string path, std::initializer_list<Slot> slots) : path_(std::move(path))
    {
        const std::vector<xmlNode *> children = elementsOf(parent, path_);
        auto slot = slots.begin();
        std::size_t count = 0;
        for (xmlNode *child : children) {
            const std::string name = nameOf(child);
            while (slot != slots.end() && name != slot->name) {
                if (count < slot->min)
                    rejeitar(cccc::kEstrutura, path_ + "/" + slot->name + " ausente.");
                ++slot;
                count = 0;
            }
            if (slot == slots.end())
                rejeitar(cccc::kEstrutura, "elemento " + name + " inesperado ou fora de ordem em " + path_ + ".");
            if (++count > slot->max)
                rejeitar(cccc::kEstrutura, path_ + "/" + name + " repetido.");
            // Each name maps to its nodes in document order.
            nodes_[name].push_back(child);
        }
        for (; slot != slots.end(); ++slot, count = 0) {
            if (count < slot->min)
                rejeitar(cccc::kEstrutura, path_ + "/" + slot->name + " ausente.");
        }
    }

    bool has(const char *name) const { return nodes_.count(name) > 0; }
    xmlNode *node(const char *name) const { return has(name) ? nodes_.at(name).front() : nullptr; }
    const std::vector<xmlNode *> &all(const char *name) const
    {
        // Absent names get a static empty vector, so the returned reference stays valid.
        static const std::vector<xmlNode *> none;
        return has(name) ? nodes_.at(name) : none;
    }
    const std::string &path() const { return path_; }
    std::string path(const char *name) const { return path_ + "/" + name; }
    // nullopt means the element is absent, while an empty element gives ""; textOr folds both into
    // "".
    std::optional<std::string> text(const char *name) const
    {
        if (!has(name))
            return std::nullopt;
        return textOf(node(name), path(name));
    }
    std::string textOr(const char *name) const { return text(name).value_or(""); }

private:
    std::string path_;
    std::map<std::string, std::vector<xmlNode *>> nodes_;
};

// Characters, not bytes, of UTF-8 text; -1 when it is not UTF-8.
long utf8Length(std::string_view s)
{
    // The lead byte sets the sequence length (0xxxxxxx 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4), and
    // each following byte must be 10xxxxxx. "ção" is 5 bytes and 3 characters.
    long count = 0;
    for (std::size_t i = 0; i < s.size(); ++count) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t size = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (size == 0 || i + size > s.size())
            return -1;
        for (std::size_t k = 1; k < size; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2)
                return -1;
        }
        i += size;
    }
    return count;
}

// Free text: min..max characters, not only spaces, no line breaks nor pipes.
bool textoValido(std::string_view s, long min, long max)
{
    // Invalid UTF-8 gives -1, which fails any min of 0 or more. "Not only spaces" checks the space
    // character only.
    const long size = utf8Length(s);
    return size >= min && size <= max && s.find_first_not_of(' ') != std::string_view::npos &&
           std::none_of(s.begin(), s.end(), [](char c) { return c == '|' || (c >= 0 && c < 0x20); });
}

void exigirTexto(const Filhos &f, const char *name, long min, long max, const char *code)
{
    // An absent element passes; whether it is required is decided by the Filhos slots.
    if (const auto t = f.text(name); t && !textoValido(*t, min, max))
        rejeitar(code,
                 f.path(name) + " inválido (" + std::to_string(min) + " a " + std::to_string(max) + " caracteres).");
}

std::string exigirDigitos(const Filhos &f, const char *name, std::size_t min, std::size_t max, const char *code)
{
    // Returns "" without complaint when the element is absent.
    const std::string t = f.textOr(name);
    if (f.has(name) && !allDigits(t, min, max))
        rejeitar(code, f.path(name) + " inválido.");
    return t;
}

// A decimal number: 1..intMax integer digits, a dot and exactly dec decimals (or one of two
// counts when dec2 is given); the value in units of 10^-scale.
std::optional<long long> decimal(std::string_view s, int intMax, int dec, int scale, int dec2 = -1)
{
    // No sign or exponent is accepted, and decimals beyond scale are refused. With intMax 9, dec
    // 2, scale 3 and dec2 3, "1.234" builds 1 → 12 → 123 → 1234, and "1.23" builds 1 → 12 → 123 →
    // 1230 by padding a zero. "12.5" with dec 2 fails because it has one decimal. The widest calls
    // (13 integer digits at scale 2, 12 at scale 4) stay within 17 digits, so long long does not
    // overflow.
    const auto dot = s.find('.');
    const std::string_view whole = s.substr(0, dot);
    const std::string_view frac = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
    const int decimals = static_cast<int>(frac.size());
    if (dot == std::string_view::npos || !allDigits(whole, 1, static_cast<std::size_t>(intMax)) ||
        !(decimals == dec || decimals == dec2) || !allDigits(frac, 0, 9) || decimals > scale)
        return std::nullopt;
    long long value = 0;
    for (char c : whole)
        value = value * 10 + (c - '0');
    for (int i = 0; i < scale; ++i)
        value = value * 10 + (i < decimals ? frac[static_cast<std::size_t>(i)] - '0' : 0);
    return value;
}

long long exigirDecimal(const Filhos &f, const char *name, int intMax, int dec, int scale, const char *code,
                        int dec2 = -1)
{
    // An absent element reads as "", which has no dot and rejects, so optional fields are only
    // passed here after has().
    const std::string t = f.textOr(name);
    const auto value = decimal(t, intMax, dec, scale, dec2);
    if (!value)
        rejeitar(code, f.path(name) + " inválido: \"" + t + "\".");
    return *value;
}

Cents exigirValor(const Filhos &f, const char *name, const char *code)
{
    // Up to 13 integer digits and exactly 2 decimals, to cents; "10.00" gives 1000.
    return exigirDecimal(f, name, 13, 2, 2, code);
}

// n / d rounded half up (n >= 0, d > 0).
long long dividirArredondando(Wide n, Wide d)
{
    // Adding half of d before dividing rounds halves up: n 25, d 10 gives (25 + 5) / 10 = 3.
    return static_cast<long long>((n + d / 2) / d);
}

bool cnpjOuCpfValido(std::string_view digitsOnly, std::initializer_list<int> firstWeights)
{
    // Two mod-11 check digits. Round 0 weighs the first base digits; round 1 prepends front+1 to
    // the weights (CPF 11,10..2; CNPJ 6,5,4,3,2,9..2) and so also covers the first check digit. A
    // remainder under 2 gives 0, otherwise 11 minus the remainder: a sum of 100 leaves 1 and gives
    // 0, a sum of 102 leaves 3 and gives 8. Strings of one repeated digit are refused outright.
    const std::size_t base = firstWeights.size();
    if (digitsOnly.size() != base + 2 || !allDigits(digitsOnly, base + 2, base + 2))
        return false;
    if (std::all_of(digitsOnly.begin(), digitsOnly.end(), [&](char c) { return c == digitsOnly[0]; }))
        return false;
    std::vector<int> weights(firstWeights);
    for (std::size_t round = 0; round < 2; ++round) {
        if (round == 1)
            weights.insert(weights.begin(), weights.front() + 1);
        int sum = 0;
        for (std::size_t i = 0; i < weights.size(); ++i)
            sum += (digitsOnly[i] - '0') * weights[i];
        const int dv = sum % 11 < 2 ? 0 : 11 - sum % 11;
        if (digitsOnly[base + round] - '0' != dv)
            return false;
    }
    return true;
}

void lerIde(xmlNode *node, Venda &v)
{
    // signAC is limited to 344 bytes with no pipe, and numeroCaixa to exactly 3 digits.
    const Filhos ide(node, "ide", {{"CNPJ", 1, 1}, {"signAC", 1, 1}, {"numeroCaixa", 1, 1}});
    v.cnpjSoftwareHouse = exigirDigitos(ide, "CNPJ", 14, 14, cccc::kIde);
    v.signAC = ide.textOr("signAC");
    if (v.signAC.empty() || v.signAC.size() > 344 || v.signAC.find('|') != std::string::npos)
        rejeitar(cccc::kIde, "ide/signAC inválido.");
    v.numeroCaixa = exigirDigitos(ide, "numeroCaixa", 3, 3, cccc::kIde);
}

void lerEmit(xmlNode *node, Venda &v)
{
    // IM is optional with 1..15 digits. cRegTribISSQN must be one character from "1" to "5"
    // (string comparison is enough for a single digit), and indRatISSQN must be S or N.
    const Filhos emit(node, "emit",
                      {{"CNPJ", 1, 1}, {"IE", 1, 1}, {"IM", 0, 1}, {"cRegTribISSQN", 0, 1}, {"indRatISSQN", 1, 1}});
    v.emitCnpj = exigirDigitos(emit, "CNPJ", 14, 14, cccc::kEmit);
    v.emitIE = exigirDigitos(emit, "IE", 2, 12, cccc::kEmit);
    v.emitIM = exigirDigitos(emit, "IM", 1, 15, cccc::kEmit);
    v.cRegTribISSQN = emit.textOr("cRegTribISSQN");
    if (emit.has("cRegTribISSQN") && (v.cRegTribISSQN.size() != 1 || v.cRegTribISSQN < "1" || v.cRegTribISSQN > "5"))
        rejeitar(cccc::kEmit, "emit/cRegTribISSQN inválido.");
    v.indRatISSQN = emit.textOr("indRatISSQN");
    if (v.indRatISSQN != "S" && v.indRatISSQN != "N")
        rejeitar(cccc::kEmit, "emit/indRatISSQN inválido (S ou N).");
}

void lerDest(xmlNode *node, Venda &v)
{
    // dest is required but may be empty, and holds at most one of CPF and CNPJ. xNome, when
    // present, needs 2..60 characters; destNome stays "" without it.
    const Filhos dest(node, "dest", {{"CNPJ", 0, 1}, {"CPF", 0, 1}, {"xNome", 0, 1}});
    if (dest.has("CNPJ") && dest.has("CPF"))
        rejeitar(cccc::kDest, "dest deve ter CPF ou CNPJ, não ambos.");
    if (dest.has("CPF")) {
        v.destCpf = dest.textOr("CPF");
        if (!cpfValido(v.destCpf))
            rejeitar(cccc::kDest, "dest/CPF inválido.");
    }
    if (dest.has("CNPJ")) {
        v.destCnpj = dest.textOr("CNPJ");
        if (!cnpjValido(v.destCnpj))
            rejeitar(cccc::kDest, "dest/CNPJ inválido.");
    }
    exigirTexto(dest, "xNome", 2, 60, cccc::kDest);
    v.destNome = dest.textOr("xNome");
}

void lerEntrega(xmlNode *node, Venda &v)
{
    // UF needs exactly 2 characters and the others 1..60. Campos keeps the layout order and omits
    // an absent xCpl. Errors carry the dest code.
    const Filhos e(node, "entrega",
                   {{"xLgr", 1, 1}, {"nro", 1, 1}, {"xCpl", 0, 1}, {"xBairro", 1, 1}, {"xMun", 1, 1}, {"UF", 1, 1}});
    Campos campos;
    for (const auto &[name, max] : std::initializer_list<std::pair<const char *, long>>{
             {"xLgr", 60}, {"nro", 60}, {"xCpl", 60}, {"xBairro", 60}, {"xMun", 60}, {"UF", 2}}) {
        exigirTexto(e, name, std::string_view(name) == "UF" ? 2 : 1, max, cccc::kDest);
        if (const auto t = e.text(name))
            campos.emplace_back(name, *t);
    }
    v.entrega = std::move(campos);
}

bool umDe(std::string_view value, std::initializer_list<std::string_view> allowed)
{
    return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

void exigirCodigo(const Filhos &f, const char *name, std::initializer_list<std::string_view> allowed)
{
    if (!umDe(f.textOr(name), allowed))
        rejeitar(cccc::kImposto, f.path(name) + " inválido: \"" + f.textOr(name) + "\".");
}

// The one child of a choice element (ICMS, PIS, COFINS).
xmlNode *escolha(xmlNode *parent, const std::string &path, std::initializer_list<std::string_view> groups)
{
    // Exactly one element child, named from groups; whitespace around it is allowed.
    const auto children = elementsOf(parent, path);
    if (children.size() != 1 || !umDe(nameOf(children.front()), groups))
        rejeitar(cccc::kImposto, path + " deve conter um grupo de tributação conhecido.");
    return children.front();
}

Grupo lerIcms(xmlNode *node, const std::string &path, Cents vItem, Cents &vICMS)
{
    // ICMS00 and ICMSSN900 carry pICMS, a percentage with 2 decimals (at most 100.00). vICMS is
    // vItem × pICMS / 100, rounded half up: vItem 1000 cents with pICMS "18.00" (1800) gives 1000
    // × 1800 / 10000 = 180 cents. The other two groups leave vICMS at 0.
    xmlNode *g = escolha(node, path, {"ICMS00", "ICMS40", "ICMSSN102", "ICMSSN900"});
    const std::string name = nameOf(g);
    const std::string gpath = path + "/" + name;
    Grupo out{name, {}};
    const bool simples = name.rfind("ICMSSN", 0) == 0;
    const bool aliquota = name == "ICMS00" || name == "ICMSSN900";
    const Filhos f = aliquota ? Filhos(g, gpath, {{"Orig", 1, 1}, {simples ? "CSOSN" : "CST", 1, 1}, {"pICMS", 1, 1}})
                              : Filhos(g, gpath, {{"Orig", 1, 1}, {simples ? "CSOSN" : "CST", 1, 1}});
    // Orig is one digit; the string comparison with "8" refuses only "9".
    if (!allDigits(f.textOr("Orig"), 1, 1) || f.textOr("Orig") > "8")
        rejeitar(cccc::kImposto, f.path("Orig") + " inválido.");
    if (name == "ICMS00")
        exigirCodigo(f, "CST", {"00", "20", "90"});
    else if (name == "ICMS40")
        exigirCodigo(f, "CST", {"40", "41", "60"});
    else if (name == "ICMSSN102")
        exigirCodigo(f, "CSOSN", {"102", "300", "400", "500"});
    else
        exigirCodigo(f, "CSOSN", {"900"});
    out.campos = {{"Orig", f.textOr("Orig")}, {simples ? "CSOSN" : "CST", f.textOr(simples ? "CSOSN" : "CST")}};
    vICMS = 0;
    if (aliquota) {
        const long long pICMS = exigirDecimal(f, "pICMS", 3, 2, 2, cccc::kImposto);
        if (pICMS > 10000)
            rejeitar(cccc::kImposto, f.path("pICMS") + " maior que 100.");
        vICMS = dividirArredondando(Wide(vItem) * pICMS, 10000);
        out.campos.emplace_back("pICMS", f.textOr("pICMS"));
        out.campos.emplace_back("vICMS", money(vICMS));
    }
    return out;
}

// vBC and an aliquot, or a quantity and a value per unit: the fields and the computed tax.
Cents lerBase(const Filhos &f, const char *aliquota, Campos &campos)
{
    // Exactly one pair must be present, and each pair complete. The aliquot is a fraction with 4
    // decimals: vBC "10.00" (1000) with "0.0165" (165) gives 165000, and adding 5000 before
    // dividing by 10000 rounds it to 17 cents. The quantity path multiplies two 10^-4 values into
    // 10^-8 and divides by 10^6 to reach cents: "2.0000" × "0.5000" gives 100 cents.
    if (f.has("vBC") != f.has(aliquota) || f.has("qBCProd") != f.has("vAliqProd") || f.has("vBC") == f.has("qBCProd"))
        rejeitar(cccc::kImposto, f.path() + " deve ter vBC e " + aliquota + ", ou qBCProd e vAliqProd.");
    if (f.has("vBC")) {
        const Cents vBC = exigirValor(f, "vBC", cccc::kImposto);
        const long long p = exigirDecimal(f, aliquota, 1, 4, 4, cccc::kImposto);
        campos.emplace_back("vBC", f.textOr("vBC"));
        campos.emplace_back(aliquota, f.textOr(aliquota));
        return dividirArredondando(Wide(vBC) * p, 10000);
    }
    const long long q = exigirDecimal(f, "qBCProd", 12, 4, 4, cccc::kImposto);
    const long long a = exigirDecimal(f, "vAliqProd", 11, 4, 4, cccc::kImposto);
    campos.emplace_back("qBCProd", f.textOr("qBCProd"));
    campos.emplace_back("vAliqProd", f.textOr("vAliqProd"));
    return dividirArredondando(Wide(q) * a, 1000000);
}

// PIS or COFINS (prefix), each group with its CST list; the tax computed into value.
Grupo lerPisCofins(xmlNode *node, const std::string &path, const std::string &prefix, Cents &value)
{
    // Group names are built from the prefix, as in PISAliq or COFINSOutr. Aliq, Qtde and Outr
    // compute the tax through lerBase, with Outr accepting either pair. NT and SN hold only a CST
    // and leave value at 0.
    const std::string aliq = prefix + "Aliq", qtde = prefix + "Qtde", nt = prefix + "NT", sn = prefix + "SN",
                      outr = prefix + "Outr";
    const std::string aliquota = "p" + prefix;
    const std::string valor = "v" + prefix;
    xmlNode *g = escolha(node, path, {aliq, qtde, nt, sn, outr});
    const std::string name = nameOf(g);
    const std::string gpath = path + "/" + name;
    Grupo out{name, {}};
    value = 0;
    if (name == aliq) {
        const Filhos f(g, gpath, {{"CST", 1, 1}, {"vBC", 1, 1}, {aliquota.c_str(), 1, 1}});
        exigirCodigo(f, "CST", {"01", "02", "05"});
        out.campos.emplace_back("CST", f.textOr("CST"));
        value = lerBase(f, aliquota.c_str(), out.campos);
        out.campos.emplace_back(valor, money(value));
    } else if (name == qtde) {
        const Filhos f(g, gpath, {{"CST", 1, 1}, {"qBCProd", 1, 1}, {"vAliqProd", 1, 1}});
        exigirCodigo(f, "CST", {"03"});
        out.campos.emplace_back("CST", f.textOr("CST"));
        value = lerBase(f, aliquota.c_str(), out.campos);
        out.campos.emplace_back(valor, money(value));
    } else if (name == outr) {
        const Filhos f(
            g, gpath, {{"CST", 1, 1}, {"vBC", 0, 1}, {aliquota.c_str(), 0, 1}, {"qBCProd", 0, 1}, {"vAliqProd", 0, 1}});
        exigirCodigo(f, "CST", {"99"});
        out.campos.emplace_back("CST", f.textOr("CST"));
        value = lerBase(f, aliquota.c_str(), out.campos);
        out.campos.emplace_back(valor, money(value));
    } else {
        const Filhos f(g, gpath, {{"CST", 1, 1}});
        if (name == nt)
            exigirCodigo(f, "CST", {"04", "06", "07", "08", "09"});
        else
            exigirCodigo(f, "CST", {"49"});
        out.campos.emplace_back("CST", f.textOr("CST"));
    }
    return out;
}

Grupo lerSt(xmlNode *node, const std::string &path, const std::string &prefix, Cents &value)
{
    // Same choice of pairs as lerBase, without a CST; the group is named prefix+"ST".
    const std::string aliquota = "p" + prefix;
    const Filhos f(node, path, {{"vBC", 0, 1}, {aliquota.c_str(), 0, 1}, {"qBCProd", 0, 1}, {"vAliqProd", 0, 1}});
    Grupo out{prefix + "ST", {}};
    value = lerBase(f, aliquota.c_str(), out.campos);
    out.campos.emplace_back("v" + prefix, money(value));
    return out;
}

Grupo lerIssqn(xmlNode *node, const std::string &path, Cents vItem, Cents &vBC, Cents &vISSQN)
{
    // The base is vItem minus the deduction, and a deduction equal to vItem leaves a base of 0.
    // vAliq is a percentage with 2 decimals: vItem 10000 with deduction "20.00" gives vBC 8000,
    // and vAliq "5.00" (500) gives 8000 × 500 / 10000 = 400 cents. cListServ must look like
    // "NN.NN" and cNatOp must be "01".."08".
    const Filhos f(node, path,
                   {{"vDeducISSQN", 1, 1},
                    {"vAliq", 1, 1},
                    {"cMunFG", 0, 1},
                    {"cListServ", 0, 1},
                    {"cServTribMun", 0, 1},
                    {"cNatOp", 1, 1},
                    {"indIncFisc", 1, 1}});
    const Cents deducao = exigirValor(f, "vDeducISSQN", cccc::kImposto);
    const long long aliq = exigirDecimal(f, "vAliq", 3, 2, 2, cccc::kImposto);
    if (aliq > 10000)
        rejeitar(cccc::kImposto, f.path("vAliq") + " maior que 100.");
    if (deducao > vItem)
        rejeitar(cccc::kImposto, f.path("vDeducISSQN") + " maior que o valor do item.");
    exigirDigitos(f, "cMunFG", 7, 7, cccc::kImposto);
    if (const auto l = f.text("cListServ");
        l && !(l->size() == 5 && allDigits(l->substr(0, 2), 2, 2) && (*l)[2] == '.' && allDigits(l->substr(3), 2, 2)))
        rejeitar(cccc::kImposto, f.path("cListServ") + " inválido (NN.NN).");
    exigirTexto(f, "cServTribMun", 1, 20, cccc::kImposto);
    const std::string natOp = f.textOr("cNatOp");
    if (!allDigits(natOp, 2, 2) || natOp < "01" || natOp > "08")
        rejeitar(cccc::kImposto, f.path("cNatOp") + " inválido.");
    if (!umDe(f.textOr("indIncFisc"), {"1", "2"}))
        rejeitar(cccc::kImposto, f.path("indIncFisc") + " inválido.");
    vBC = vItem - deducao;
    vISSQN = dividirArredondando(Wide(vBC) * aliq, 10000);
    Grupo out{"ISSQN", {{"vDeducISSQN", f.textOr("vDeducISSQN")}, {"vBC", money(vBC)}, {"vAliq", f.textOr("vAliq")}}};
    out.campos.emplace_back("vISSQN", money(vISSQN));
    for (const char *name : {"cMunFG", "cListServ", "cServTribMun", "cNatOp", "indIncFisc"}) {
        if (const auto t = f.text(name))
            out.campos.emplace_back(name, *t);
    }
    return out;
}

Item lerItem(xmlNode *node, std::size_t index)
{
    Item item;
    const std::string path = "det[" + std::to_string(index) + "]";
    // nItem must be the 1-based position written plainly, so "01" for item 1 is refused. The
    // attribute copy is freed right after use.
    const xmlChar *nItem = xmlGetProp(node, BAD_CAST "nItem");
    item.nItem = nItem ? reinterpret_cast<const char *>(nItem) : "";
    xmlFree(const_cast<xmlChar *>(nItem));
    if (item.nItem != std::to_string(index))
        rejeitar(cccc::kItens, path + "/@nItem deve ser " + std::to_string(index) + ".");

    const Filhos det(node, path, {{"prod", 1, 1}, {"imposto", 1, 1}, {"infAdProd", 0, 1}});
    const Filhos prod(det.node("prod"), det.path("prod"),
                      {{"cProd", 1, 1},
                       {"cEAN", 0, 1},
                       {"xProd", 1, 1},
                       {"NCM", 0, 1},
                       {"CFOP", 1, 1},
                       {"uCom", 1, 1},
                       {"qCom", 1, 1},
                       {"vUnCom", 1, 1},
                       {"indRegra", 1, 1},
                       {"vDesc", 0, 1},
                       {"vOutro", 0, 1},
                       {"obsFiscoDet", 0, 10}});
    exigirTexto(prod, "cProd", 1, 60, cccc::kProd);
    exigirTexto(prod, "xProd", 1, 120, cccc::kProd);
    exigirTexto(prod, "uCom", 1, 6, cccc::kProd);
    item.cProd = prod.textOr("cProd");
    item.xProd = prod.textOr("xProd");
    item.uCom = prod.textOr("uCom");
    item.cEAN = prod.textOr("cEAN");
    if (prod.has("cEAN") && !(allDigits(item.cEAN, 8, 8) || allDigits(item.cEAN, 12, 14)))
        rejeitar(cccc::kProd, prod.path("cEAN") + " inválido.");
    item.NCM = prod.textOr("NCM");
    if (prod.has("NCM") && !(allDigits(item.NCM, 2, 2) || allDigits(item.NCM, 8, 8)))
        rejeitar(cccc::kProd, prod.path("NCM") + " inválido.");
    item.CFOP = exigirDigitos(prod, "CFOP", 4, 4, cccc::kProd);
    item.qCom = prod.textOr("qCom");
    item.vUnCom = prod.textOr("vUnCom");
    item.indRegra = prod.textOr("indRegra");
    // qCom is scaled to 10^-4 and must be above zero; vUnCom takes 2 or 3 decimals and is scaled
    // to 10^-3.
    const long long qCom = exigirDecimal(prod, "qCom", 11, 4, 4, cccc::kProd);
    const long long vUnCom = exigirDecimal(prod, "vUnCom", 9, 2, 3, cccc::kProd, 3);
    if (qCom == 0)
        rejeitar(cccc::kProd, prod.path("qCom") + " deve ser maior que zero.");
    if (item.indRegra != "A" && item.indRegra != "T")
        rejeitar(cccc::kProd, prod.path("indRegra") + " inválido (A ou T).");
    // qCom in 10^-4 and vUnCom in 10^-3: the product in 10^-7, to cents.
    const Wide exact = Wide(qCom) * vUnCom;
    // indRegra "A" rounds and "T" truncates. qCom "1.5000" (15000) × vUnCom "0.333" (333) =
    // 4995000 in 10^-7, which is 49.95 cents: "A" gives 50 and "T" gives 49.
    item.vProd = item.indRegra == "A" ? dividirArredondando(exact, 100000) : static_cast<long long>(exact / 100000);
    if (prod.has("vDesc"))
        item.vDesc = exigirValor(prod, "vDesc", cccc::kProd);
    if (prod.has("vOutro"))
        item.vOutro = exigirValor(prod, "vOutro", cccc::kProd);
    // An absent vDesc or vOutro counts as 0; the result must stay above zero.
    item.vItem = item.vProd - item.vDesc.value_or(0) + item.vOutro.value_or(0);
    if (item.vItem <= 0)
        rejeitar(cccc::kValorItem, path + ": valor do item (vProd - vDesc + vOutro) deve ser maior que zero.");
    // Up to 10 entries, each with a 1..20 character xCampoDet attribute and a 1..60 character
    // xTextoDet.
    for (xmlNode *obs : prod.all("obsFiscoDet")) {
        const std::string opath = prod.path("obsFiscoDet");
        const xmlChar *campo = xmlGetProp(obs, BAD_CAST "xCampoDet");
        const std::string xCampoDet = campo ? reinterpret_cast<const char *>(campo) : "";
        xmlFree(const_cast<xmlChar *>(campo));
        const Filhos f(obs, opath, {{"xTextoDet", 1, 1}});
        if (!textoValido(xCampoDet, 1, 20))
            rejeitar(cccc::kProd, opath + "/@xCampoDet inválido.");
        exigirTexto(f, "xTextoDet", 1, 60, cccc::kProd);
        item.obsFiscoDet.emplace_back(xCampoDet, f.textOr("xTextoDet"));
    }

    const std::string ipath = det.path("imposto");
    const Filhos imposto(det.node("imposto"), ipath,
                         {{"vItem12741", 0, 1},
                          {"ICMS", 0, 1},
                          {"PIS", 1, 1},
                          {"PISST", 0, 1},
                          {"COFINS", 1, 1},
                          {"COFINSST", 0, 1},
                          {"ISSQN", 0, 1}});
    // Exactly one of ICMS (goods) and ISSQN (services).
    if (imposto.has("ICMS") == imposto.has("ISSQN"))
        rejeitar(cccc::kImposto, ipath + " deve ter ICMS ou ISSQN.");
    if (imposto.has("vItem12741")) {
        // Validated as money but stored as the text given.
        exigirValor(imposto, "vItem12741", cccc::kImposto);
        item.vItem12741 = imposto.textOr("vItem12741");
    }
    if (imposto.has("ICMS"))
        item.icms = lerIcms(imposto.node("ICMS"), imposto.path("ICMS"), item.vItem, item.vICMS);
    item.pis = lerPisCofins(imposto.node("PIS"), imposto.path("PIS"), "PIS", item.vPIS);
    if (imposto.has("PISST"))
        item.pisSt = lerSt(imposto.node("PISST"), imposto.path("PISST"), "PIS", item.vPISST);
    item.cofins = lerPisCofins(imposto.node("COFINS"), imposto.path("COFINS"), "COFINS", item.vCOFINS);
    if (imposto.has("COFINSST"))
        item.cofinsSt = lerSt(imposto.node("COFINSST"), imposto.path("COFINSST"), "COFINS", item.vCOFINSST);
    if (imposto.has("ISSQN"))
        item.issqn = lerIssqn(imposto.node("ISSQN"), imposto.path("ISSQN"), item.vItem, item.vBCISSQN, item.vISSQN);

    exigirTexto(det, "infAdProd", 1, 500, cccc::kProd);
    item.infAdProd = det.text("infAdProd");
    return item;
}

void lerTotal(xmlNode *node, Venda &v)
{
    // DescAcrEntr, when present, must hold exactly one of vDescSubtot and vAcresSubtot, and its
    // value must be above zero.
    const Filhos total(node, "total", {{"vCFeLei12741", 0, 1}, {"DescAcrEntr", 0, 1}});
    if (total.has("vCFeLei12741")) {
        exigirValor(total, "vCFeLei12741", cccc::kTotal);
        v.vCFeLei12741 = total.textOr("vCFeLei12741");
    }
    if (total.has("DescAcrEntr")) {
        const Filhos d(total.node("DescAcrEntr"), total.path("DescAcrEntr"),
                       {{"vDescSubtot", 0, 1}, {"vAcresSubtot", 0, 1}});
        if (d.has("vDescSubtot") == d.has("vAcresSubtot"))
            rejeitar(cccc::kTotal, "total/DescAcrEntr deve ter vDescSubtot ou vAcresSubtot.");
        const char *name = d.has("vDescSubtot") ? "vDescSubtot" : "vAcresSubtot";
        const Cents value = exigirValor(d, name, cccc::kTotal);
        if (value <= 0)
            rejeitar(cccc::kTotal, d.path(name) + " deve ser maior que zero.");
        (d.has("vDescSubtot") ? v.vDescSubtot : v.vAcresSubtot) = value;
    }
}

void lerPgto(xmlNode *node, Venda &v)
{
    // From 1 to 10 MP entries. cMP comes from a fixed list, vMP must be above zero, and cAdmC is 3
    // digits or "" when absent.
    const Filhos pgto(node, "pgto", {{"MP", 1, kMaxPagamentos}});
    for (xmlNode *mp : pgto.all("MP")) {
        const Filhos f(mp, "pgto/MP", {{"cMP", 1, 1}, {"vMP", 1, 1}, {"cAdmC", 0, 1}});
        Pagamento p;
        p.cMP = f.textOr("cMP");
        if (!umDe(p.cMP,
                  {"01", "02", "03", "04", "05", "10", "11", "12", "13", "15", "16", "17", "18", "19", "90", "99"}))
            rejeitar(cccc::kPgto, "pgto/MP/cMP inválido: \"" + p.cMP + "\".");
        p.vMP = exigirValor(f, "vMP", cccc::kPgto);
        if (p.vMP <= 0)
            rejeitar(cccc::kPgto, "pgto/MP/vMP deve ser maior que zero.");
        p.cAdmC = exigirDigitos(f, "cAdmC", 3, 3, cccc::kPgto);
        v.pagamentos.push_back(p);
    }
}

// The subtotal discount or surcharge shared among the items in proportion to their values: each
// item its share rounded down, the cents left over one each to the items with the largest
// fractions dropped (so no item takes more than its share rounded up).
void ratear(Venda &v, Cents total, Cents Item::*field)
{
    // Items 1000, 2000 and 3000 sharing 10 cents give exact products 10000, 20000 and 30000,
    // floored over 6000 to 1, 3 and 5 (9 given). The remainders 4000, 2000 and 0 send the leftover
    // cent to the first item: 2, 3, 5. Since each remainder is below soma, fewer cents are left
    // over than there are items, so k stays in range. stable_sort keeps the earlier item first on
    // ties.
    Cents soma = 0;
    for (const Item &item : v.itens)
        soma += item.vItem;
    Cents given = 0;
    std::vector<std::pair<Wide, std::size_t>> fractions;
    for (std::size_t i = 0; i < v.itens.size(); ++i) {
        const Wide exact = Wide(total) * v.itens[i].vItem;
        v.itens[i].*field = static_cast<Cents>(exact / soma);
        given += v.itens[i].*field;
        fractions.emplace_back(exact % soma, i);
    }
    std::stable_sort(fractions.begin(), fractions.end(),
                     [](const auto &a, const auto &b) { return a.first > b.first; });
    for (std::size_t k = 0; given < total; ++k, ++given)
        ++(v.itens[fractions[k].second].*field);
}

void totalizar(Venda &v)
{
    // Adds into the Venda's totals, so it runs once on a freshly read Venda. PIS and COFINS of
    // ISSQN items go to the ISSQN totals and set servicos, while those of the other items go to
    // the main totals.
    Cents somaItens = 0;
    for (const Item &item : v.itens) {
        v.vProd += item.vProd;
        v.vDesc += item.vDesc.value_or(0);
        v.vOutro += item.vOutro.value_or(0);
        v.vICMS += item.vICMS;
        v.vPISST += item.vPISST;
        v.vCOFINSST += item.vCOFINSST;
        if (item.issqn) {
            v.servicos = true;
            v.vBCISSQN += item.vBCISSQN;
            v.vISSQN += item.vISSQN;
            v.vPISISSQN += item.vPIS;
            v.vCOFINSISSQN += item.vCOFINS;
        } else {
            v.vPIS += item.vPIS;
            v.vCOFINS += item.vCOFINS;
        }
        somaItens += item.vItem;
    }
    // The discount must leave something to pay, so it must be strictly below the item sum.
    if (v.vDescSubtot && *v.vDescSubtot >= somaItens)
        rejeitar(cccc::kTotal,
                 "total/DescAcrEntr/vDescSubtot deve ser menor que a soma dos itens (" + money(somaItens) + ").");
    if (v.vDescSubtot)
        ratear(v, *v.vDescSubtot, &Item::vRatDesc);
    if (v.vAcresSubtot)
        ratear(v, *v.vAcresSubtot, &Item::vRatAcr);
    // Items of 30.00 and 20.00 with vDescSubtot 5.00 and 50.00 paid give vCFe 45.00 and vTroco
    // 5.00.
    v.vCFe = somaItens - v.vDescSubtot.value_or(0) + v.vAcresSubtot.value_or(0);
    Cents pago = 0;
    for (const Pagamento &p : v.pagamentos)
        pago += p.vMP;
    if (pago < v.vCFe)
        rejeitar(cccc::kPgtoInsuf,
                 "soma dos pagamentos (" + money(pago) + ") menor que o total do CF-e (" + money(v.vCFe) + ").");
    v.vTroco = pago - v.vCFe;
}

Doc parse(std::string_view xml)
{
    // Empty input is refused before libxml2 sees it. XML_PARSE_NONET blocks network fetches, and
    // libxml2's own error output is silenced. The Doc takes ownership before the DOCTYPE check, so
    // that rejection also frees the document.
    if (xml.empty())
        rejeitar(cccc::kXml, "XML vazio.");
    xmlDoc *doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "dados.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc)
        rejeitar(cccc::kXml, "XML mal formado.");
    Doc owned(doc);
    if (doc->intSubset || doc->extSubset)
        rejeitar(cccc::kXml, "declaração de tipo de documento não permitida.");
    return owned;
}

xmlNode *infCFe(xmlDoc *doc, const char *rootName)
{
    // The root must have the given name and hold only the infCFe element.
    xmlNode *root = xmlDocGetRootElement(doc);
    if (!root || nameOf(root) != rootName)
        rejeitar(cccc::kXml, std::string("o elemento raiz deve ser ") + rootName + ".");
    const auto children = elementsOf(root, rootName);
    if (children.size() != 1 || nameOf(children.front()) != "infCFe")
        rejeitar(cccc::kEstrutura, std::string(rootName) + " deve conter somente infCFe.");
    return children.front();
}

std::string attribute(xmlNode *node, const char *name)
{
    // "" when the attribute is absent.
    xmlChar *value = xmlGetProp(node, BAD_CAST name);
    std::string out = value ? reinterpret_cast<const char *>(value) : "";
    xmlFree(value);
    return out;
}

} // namespace

Venda lerVenda(std::string_view xml)
{
    const Doc doc = parse(xml);
    xmlNode *inf = infCFe(doc.get(), "CFe");
    Venda v;
    v.versaoDadosEnt = attribute(inf, "versaoDadosEnt");
    // Only versaoDadosEnt 0.07 and 0.08 are read.
    if (v.versaoDadosEnt != "0.07" && v.versaoDadosEnt != "0.08")
        rejeitar(cccc::kVersao, "versão dos dados de entrada (versaoDadosEnt \"" + v.versaoDadosEnt +
                                    "\") não suportada; use 0.07 ou 0.08.");
    const Filhos f(inf, "infCFe",
                   {{"ide", 1, 1},
                    {"emit", 1, 1},
                    {"dest", 1, 1},
                    {"entrega", 0, 1},
                    {"det", 1, kMaxItens},
                    {"total", 1, 1},
                    {"pgto", 1, 1},
                    {"infAdic", 0, 1}});
    lerIde(f.node("ide"), v);
    lerEmit(f.node("emit"), v);
    lerDest(f.node("dest"), v);
    if (f.has("entrega"))
        lerEntrega(f.node("entrega"), v);
    // Items are numbered from 1 in document order, which lerItem checks against nItem.
    std::size_t index = 0;
    for (xmlNode *det : f.all("det"))
        v.itens.push_back(lerItem(det, ++index));
    lerTotal(f.node("total"), v);
    lerPgto(f.node("pgto"), v);
    if (f.has("infAdic")) {
        const Filhos adic(f.node("infAdic"), "infAdic", {{"infCpl", 0, 1}});
        exigirTexto(adic, "infCpl", 1, 5000, cccc::kInfAdic);
        v.infCpl = adic.textOr("infCpl");
    }
    // Runs last because it needs every item, the subtotal discount or surcharge and the payments.
    totalizar(v);
    return v;
}

Cancelamento lerCancelamento(std::string_view xml)
{
    const Doc doc = parse(xml);
    xmlNode *inf = infCFe(doc.get(), "CFeCanc");
    Cancelamento c;
    // chCanc is kept as given, without checks here.
    c.chCanc = attribute(inf, "chCanc");
    const Filhos f(inf, "infCFe", {{"ide", 1, 1}, {"emit", 1, 1}, {"dest", 1, 1}, {"total", 1, 1}, {"infAdic", 0, 1}});
    // Scratch Venda objects let lerIde and lerDest be reused; only the fields the cancellation
    // needs are copied out.
    Venda ide;
    lerIde(f.node("ide"), ide);
    c.cnpjSoftwareHouse = ide.cnpjSoftwareHouse;
    c.signAC = ide.signAC;
    c.numeroCaixa = ide.numeroCaixa;
    // emit, total and infAdic may appear but must hold no elements; non-blank text is refused by
    // elementsOf too.
    for (const char *empty : {"emit", "total", "infAdic"}) {
        if (f.has(empty) && !elementsOf(f.node(empty), f.path(empty)).empty())
            rejeitar(cccc::kEstrutura, f.path(empty) + " deve estar vazio no cancelamento.");
    }
    Venda dest;
    lerDest(f.node("dest"), dest);
    c.destDoc = dest.destDoc();
    return c;
}

Campos lerRede(std::string_view xml)
{
    const Doc doc = parse(xml);
    xmlNode *root = xmlDocGetRootElement(doc.get());
    if (!root || nameOf(root) != "config")
        rejeitar(cccc::kXml, "o elemento raiz deve ser config.");
    // WIFI requires a 1..32 character SSID, PPPOE requires usuario and senha, and IPFIX requires
    // lanIP, lanMask and lanGW. seg and proxy are checked against their lists but, like SSID and
    // the credentials, are not returned: out holds only tipoInter, tipoLan and the addresses
    // given.
    const Filhos f(root, "config",
                   {{"tipoInter", 1, 1},
                    {"SSID", 0, 1},
                    {"seg", 0, 1},
                    {"codigo", 0, 1},
                    {"tipoLan", 1, 1},
                    {"lanIP", 0, 1},
                    {"lanMask", 0, 1},
                    {"lanGW", 0, 1},
                    {"lanDNS1", 0, 1},
                    {"lanDNS2", 0, 1},
                    {"usuario", 0, 1},
                    {"senha", 0, 1},
                    {"proxy", 0, 1},
                    {"proxy_ip", 0, 1},
                    {"proxy_porta", 0, 1},
                    {"proxy_user", 0, 1},
                    {"proxy_senha", 0, 1}});
    Campos out;
    const std::string inter = f.textOr("tipoInter");
    if (!umDe(inter, {"ETHE", "WIFI"}))
        rejeitar(cccc::kEstrutura, "config/tipoInter inválido.");
    if (inter == "WIFI" && (!f.has("SSID") || !textoValido(f.textOr("SSID"), 1, 32)))
        rejeitar(cccc::kEstrutura, "config/SSID obrigatório para WIFI.");
    if (f.has("seg") && !umDe(f.textOr("seg"), {"NONE", "WEP", "WPA-PERSONAL", "WPA-ENTERPRISE"}))
        rejeitar(cccc::kEstrutura, "config/seg inválido.");
    const std::string lan = f.textOr("tipoLan");
    if (!umDe(lan, {"DHCP", "PPPOE", "IPFIX"}))
        rejeitar(cccc::kEstrutura, "config/tipoLan inválido.");
    if (lan == "PPPOE" && (!f.has("usuario") || !f.has("senha")))
        rejeitar(cccc::kEstrutura, "config/usuario e config/senha obrigatórios para PPPOE.");
    out.emplace_back("tipoInter", inter);
    out.emplace_back("tipoLan", lan);
    for (const char *name : {"lanIP", "lanMask", "lanGW", "lanDNS1", "lanDNS2"}) {
        if (!f.has(name)) {
            // The "lanDN" prefix matches lanDNS1 and lanDNS2, which IPFIX does not require.
            if (lan == "IPFIX" && std::string_view(name).substr(0, 5) != "lanDN")
                rejeitar(cccc::kEstrutura, f.path(name) + " obrigatório para IPFIX.");
            continue;
        }
        // Dotted IPv4, each octet 0-255, written zero-padded.
        const std::string text = f.textOr(name);
        std::string padded;
        std::size_t start = 0;
        int octets = 0;
        for (; octets < 4; ++octets) {
            const auto dot = text.find('.', start);
            const std::string octet = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
            if (!allDigits(octet, 1, 3) || std::stoi(octet) > 255 || (octets < 3) == (dot == std::string::npos))
                rejeitar(cccc::kEstrutura, f.path(name) + " inválido.");
            padded += (octets ? "." : "") + std::string(3 - octet.size(), '0') + octet;
            start = dot + 1;
        }
        out.emplace_back(name, padded);
    }
    if (f.has("proxy") && !umDe(f.textOr("proxy"), {"0", "1", "2"}))
        rejeitar(cccc::kEstrutura, "config/proxy inválido.");
    return out;
}

std::string money(Cents value)
{
    // Negating through unsigned keeps the smallest long long representable. 5 gives "0.05" and
    // -1234 gives "-12.34".
    const bool negative = value < 0;
    const unsigned long long v = negative ? 0ULL - static_cast<unsigned long long>(value) : value;
    std::string cents = std::to_string(v % 100);
    return (negative ? "-" : "") + std::to_string(v / 100) + "." + (cents.size() < 2 ? "0" : "") + cents;
}

bool cpfValido(std::string_view cpf)
{
    // 11 digits: 9 base digits and 2 check digits.
    return cnpjOuCpfValido(cpf, {10, 9, 8, 7, 6, 5, 4, 3, 2});
}

bool cnpjValido(std::string_view cnpj)
{
    // 14 digits: 12 base digits and 2 check digits.
    return cnpjOuCpfValido(cnpj, {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2});
}

} // namespace corvane::satemu
