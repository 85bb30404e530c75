#pragma once
// The emulated device's state folder: the settings (emulador.ini), the CF-e counter, the replies
// of the last 100 sessions, the last sale, the device's own state (blocking, network, activation),
// its log, its key and certificate, and every CF-e emitted (cfe/). Every write goes to a temporary
// file that is flushed to disk and renamed over the old one, so a process killed at any moment
// leaves either the old state or the new one.

#include "tools/emulador/arquivo.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::satemu {

// Named text fields, one key=value a line on disk.
using Record = std::map<std::string, std::string>;

std::string encodeRecord(const Record &record);
Record decodeRecord(std::string_view text);

struct Settings {
    std::string codigoAtivacao = "12345678";                                    // codigo_ativacao
    std::string codigoEmergencia = "00000000";                                  // codigo_emergencia
    std::string serie = "900004019";                                            // serie
    std::string cUF = "35";                                                     // cuf
    std::string cnpjContribuinte = "11111111111111";                            // cnpj_contribuinte
    std::string ie = "111111111111";                                            // ie
    std::string cnpjSoftwareHouse = "16716114000172";                           // cnpj_software_house
    std::string assinaturaAc = "SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT"; // assinatura_ac
    int ambiente = 2;                                                           // ambiente (tpAmb)
    bool offline = false;                                                       // offline=1
    int estado = 0;                                                             // estado (ESTADO_OPERACAO)
    bool ativado = true;                                                        // ativado
    std::string proximaVenda;                                                   // proxima_venda
    int atrasoMs = 0;                                                           // atraso_ms
    int prazoCancelamentoMin = 30;                                              // prazo_cancelamento_min
    std::string cRegTrib = "1";                                                 // cregtrib
    std::string razao = "EMPRESA TESTE DO EMULADOR SAT LTDA";                   // razao
    std::string fantasia = "LOJA TESTE";                                        // fantasia
    std::string logradouro = "RUA DAS AMOREIRAS";                               // logradouro
    std::string numero = "100";                                                 // numero
    std::string bairro = "CENTRO";                                              // bairro
    std::string municipio = "SAO PAULO";                                        // municipio
    std::string cep = "01001000";                                               // cep
};

// key=value lines; blank lines, [sections] and lines starting with '#' or ';' are skipped, and a
// missing or malformed value keeps its default.
Settings parseSettings(std::string_view text);

// The text without the lines that set key (the one-shot settings once used).
std::string withoutSetting(std::string_view text, std::string_view key);

using emulador::readFile;
using emulador::writeFileAtomic;

class Store {
public:
    static constexpr std::size_t kSessions = 100;

    explicit Store(std::string dir) : dir_(std::move(dir)) {}

    // CORVANE_SAT_EMULADOR, else $XDG_DATA_HOME/CorvanePDV/sat-emulador, else
    // ~/.local/share/CorvanePDV/sat-emulador; created when missing. Empty when it cannot be
    // created (whether it can be written is found when each call locks it).
    static std::string folder();

    const std::string &dir() const { return dir_; }
    std::string path(std::string_view name) const;

    Settings settings() const;
    bool clearNextSale();

    bool sessionUsed(long long session) const;
    std::optional<std::string> sessionReply(long long session) const;
    // Keeps the reply and forgets the oldest session beyond the last 100.
    bool keepSession(long long session, const std::string &reply);

    std::optional<std::string> lastFiscalReply() const;
    bool setLastFiscalReply(const std::string &reply);

    // The next nCFe (1..999999, then 1 again), already counted on disk; nullopt when the counter
    // cannot be written.
    std::optional<long long> nextCfeNumber();

    // The device's own state: ultimo_cfe, dh_cfe, bloqueado, ativado, the network, the changed
    // activation code's salted hash.
    Record situacao() const;
    bool setSituacao(const Record &record);

    std::optional<Record> lastSale() const;
    bool setLastSale(const Record &record);

    bool saveCfe(const std::string &id, const std::string &xml);
    long long cfeBytes() const;

    // Lines "AAAAMMDDhhmmss|origin|level|text", the last 500 kept.
    bool log(std::string_view level, std::string_view text);
    std::string logText() const;

private:
    std::vector<long long> sessions() const;

    std::string dir_;
};

} // namespace corvane::satemu
