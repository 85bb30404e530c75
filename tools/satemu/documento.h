#pragma once
// The CF-e the device emits: the access key, the sale and cancellation documents in the layout,
// the QR code signature (assinaturaQRCODE) and the enveloped XML signature of infCFe.

#include "crypto.h"
#include "store.h"
#include "venda.h"

#include <ctime>
#include <optional>
#include <string>

namespace corvane::satemu {

// Check digit of the first 43 digits: modulo 11, weights 2..9 from the right; 10 and 11 give 0.
char digitoChave(std::string_view digits43);

struct Emissao {
    std::string chave; // 44 digits
    std::string cNF;   // 6 digits
    std::string nCFe;  // 6 digits
    std::string dEmi;  // AAAAMMDD
    std::string hEmi;  // hhmmss
};

// The key of a CF-e emitted now (or at the given time) with the next number.
Emissao emitir(const Settings &s, long long nCFe, std::time_t when);

// key44|AAAAMMDDhhmmss|vCFe|CPF-or-CNPJ: the text the extrato's QR code signature covers.
std::string textoQrCode(const std::string &chave, const std::string &timeStamp, const std::string &vCFe,
                        const std::string &destDoc);

struct Documento {
    std::string xml; // signed, UTF-8, with the XML declaration
    std::string assinaturaQRCODE;
};

std::optional<Documento> documentoVenda(const Venda &v, const Settings &s, const Emissao &e, const Identidade &id);

// The original sale as the cancellation needs it.
struct VendaCancelada {
    std::string chave; // CFe + 44
    std::string dEmi, hEmi, vCFe, destDoc;
};

std::optional<Documento> documentoCancelamento(const Cancelamento &c, const VendaCancelada &original, const Settings &s,
                                               const Emissao &e, const Identidade &id);

} // namespace corvane::satemu
