#pragma once
// What the commercial application sends: the sale (dadosVenda) read, checked field by field and
// its values computed as the device computes them, and the cancellation request
// (dadosCancelamento). A violation is thrown as a Rejeicao and nothing is emitted.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::satemu {

using Cents = long long;

// CCCC and the message of a content rejection (06010, 07007).
struct Rejeicao {
    std::string cccc;
    std::string mensagem;
};

// Element names and texts in document order.
using Campos = std::vector<std::pair<std::string, std::string>>;

struct Grupo {
    std::string nome; // ICMS00, PISAliq, PISST, ISSQN...
    Campos campos;    // the AC's fields and the computed value, in layout order
};

struct Item {
    std::string nItem;
    std::string cProd, cEAN, xProd, NCM, CFOP, uCom, qCom, vUnCom, indRegra;
    std::optional<Cents> vDesc, vOutro;
    Cents vProd = 0, vItem = 0, vRatDesc = 0, vRatAcr = 0;
    std::vector<std::pair<std::string, std::string>> obsFiscoDet; // xCampoDet, xTextoDet
    std::optional<std::string> vItem12741;
    std::optional<Grupo> icms; // inside ICMS
    Grupo pis;                 // inside PIS
    std::optional<Grupo> pisSt;
    Grupo cofins; // inside COFINS
    std::optional<Grupo> cofinsSt;
    std::optional<Grupo> issqn;
    std::optional<std::string> infAdProd;
    Cents vICMS = 0, vPIS = 0, vCOFINS = 0, vPISST = 0, vCOFINSST = 0, vBCISSQN = 0, vISSQN = 0;
};

struct Pagamento {
    std::string cMP;
    Cents vMP = 0;
    std::string cAdmC;
};

struct Venda {
    std::string versaoDadosEnt;
    std::string cnpjSoftwareHouse, signAC, numeroCaixa;
    std::string emitCnpj, emitIE, emitIM, cRegTribISSQN, indRatISSQN;
    std::string destCpf, destCnpj, destNome;
    std::optional<Campos> entrega;
    std::vector<Item> itens;
    std::optional<std::string> vCFeLei12741;
    std::optional<Cents> vDescSubtot, vAcresSubtot;
    std::vector<Pagamento> pagamentos;
    std::optional<std::string> infCpl; // set (maybe empty) when infAdic was sent

    // ICMSTot, ISSQNTot, vCFe, vTroco
    Cents vICMS = 0, vProd = 0, vDesc = 0, vPIS = 0, vCOFINS = 0, vPISST = 0, vCOFINSST = 0, vOutro = 0;
    Cents vBCISSQN = 0, vISSQN = 0, vPISISSQN = 0, vCOFINSISSQN = 0;
    bool servicos = false;
    Cents vCFe = 0, vTroco = 0;

    std::string destDoc() const { return destCpf.empty() ? destCnpj : destCpf; }
};

struct Cancelamento {
    std::string chCanc; // CFe + 44 digits
    std::string cnpjSoftwareHouse, signAC, numeroCaixa;
    std::string destDoc;
};

// The CCCC codes of the content rejections.
namespace cccc {
inline constexpr const char *kXml = "1001";       // not XML, or not a CFe / CFeCanc
inline constexpr const char *kEstrutura = "1002"; // element missing, repeated, out of order or unknown
inline constexpr const char *kVersao = "1010";    // versaoDadosEnt
inline constexpr const char *kIde = "1020";       // ide/CNPJ, signAC, numeroCaixa
inline constexpr const char *kEmit = "1030";      // emit/CNPJ, IE, IM, cRegTribISSQN, indRatISSQN
inline constexpr const char *kDest = "1040";      // dest/CPF, CNPJ, xNome; entrega
inline constexpr const char *kItens = "1050";     // number of det, nItem
inline constexpr const char *kProd = "1051";      // prod fields
inline constexpr const char *kValorItem = "1052"; // the item's value is not positive
inline constexpr const char *kImposto = "1060";   // tax groups
inline constexpr const char *kTotal = "1070";     // total, DescAcrEntr, vCFeLei12741
inline constexpr const char *kPgto = "1080";      // MP, cMP, vMP, cAdmC
inline constexpr const char *kPgtoInsuf = "1081"; // the payments do not reach vCFe
inline constexpr const char *kInfAdic = "1090";   // infAdic/infCpl
inline constexpr const char *kChCanc = "1201";    // chCanc is not the key being cancelled
inline constexpr const char *kDestCanc = "1202";  // dest is not the sale's
inline constexpr const char *kPrazo = "1203";     // the cancellation period is over
} // namespace cccc

Venda lerVenda(std::string_view xml);
Cancelamento lerCancelamento(std::string_view xml);
// ConfigurarInterfaceDeRede's <config>: the interface and LAN settings the device shows in its
// status (tipoInter, tipoLan and, when given, lanIP, lanMask, lanGW, lanDNS1, lanDNS2, each address
// zero-padded per octet). Passwords are checked, never returned.
Campos lerRede(std::string_view xml);

// 2 decimals with a dot: 12.34
std::string money(Cents value);

bool cpfValido(std::string_view cpf);
bool cnpjValido(std::string_view cnpj);

} // namespace corvane::satemu
