#pragma once
// The emulator's state in the working directory given to PW_iInit: the settings (emulador.ini),
// the approved transaction waiting for its confirmation (pendente.txt), the log of confirmed and
// undone transactions (transacoes.log) and the NSU counter (nsu.txt). Every write goes to a
// temporary file that is flushed to disk and renamed over the old one, so a process killed at any
// moment leaves either the old state or the new one.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::pgwebemu {

// A transaction as named text fields: the pending file, one line of the log.
using Record = std::map<std::string, std::string>;

std::string encodeRecord(const Record &record); // one line, no line break
Record decodeRecord(std::string_view line);

struct Settings {
    bool typedCard = false;                                       // cartao=digitado
    int pinpadPolls = 3;                                          // leituras_pinpad
    int qrQueries = 3;                                            // consultas_qrcode
    int delayMs = 150;                                            // atraso_ms
    int approvalDelayMs = 0;                                      // atraso_aprovacao_ms
    int confirmationDelayMs = 0;                                  // atraso_confirmacao_ms
    bool deny = false;                                            // negar=1
    std::string brand = "VISA";                                   // bandeira
    std::vector<std::string> networks{"REDE", "CIELO", "GETNET"}; // redes
};

// key=value lines; blank lines, [sections] and lines starting with '#' or ';' are skipped, and a
// missing or unreadable value keeps its default.
Settings parseSettings(std::string_view text);


class Store {
public:
    explicit Store(std::string dir) : dir_(std::move(dir)) {}

    // An existing directory this process can create files in.
    static bool usable(const std::string &dir);

    Settings settings() const;

    std::optional<Record> pending() const;
    bool setPending(const Record &record);
    // Adds the resolved pending transaction to the log (once) and removes the pending file.
    bool resolvePending(const Record &resolved);

    std::vector<Record> log() const;

    // The next NSU, already counted on disk; nullopt when the counter cannot be written.
    std::optional<long long> nextNsu();

private:
    std::string path(std::string_view name) const;

    std::string dir_;
};

} // namespace corvane::pgwebemu
