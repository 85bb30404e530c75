/*
 * Keeps the emulator's state as small text files in one directory. Each Record is one line of
 * tab-separated key=value fields, and the settings file is read into a Settings with clamped
 * integers and upper-cased names. A Store only joins its directory with fixed file names; reads go
 * through readFile and writes through writeFileAtomic or the shared counter helper. A sale moves
 * from setPending to resolvePending, which appends it to the log at most once, matched by its
 * locref, and then deletes the pending file. Absence is tolerated: a missing settings file gives
 * defaults, a missing log gives no entries and a missing or field-less pending file gives nullopt.
 */
#include "store.h"

#include "tools/emulador/arquivo.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::pgwebemu {

using emulador::escape;
using emulador::readFile;
using emulador::syncDirectoryOf;
using emulador::trim;
using emulador::unescape;
using emulador::writeFileAtomic;

namespace {

constexpr std::string_view kSettingsFile = "emulador.ini";
constexpr std::string_view kPendingFile = "pendente.txt";
constexpr std::string_view kLogFile = "transacoes.log";
constexpr std::string_view kNsuFile = "nsu.txt";

// Field separators inside a value are escaped too.
constexpr std::string_view kSeparadores = "\t=";

// Operator texts are upper-case printable ASCII.
std::string upperAscii(std::string_view s)
{
    // Characters outside 0x20..0x7E, tabs and line breaks included, are dropped rather than
    // replaced, so "a\tb" becomes "AB"; the result then goes through trim.
    std::string out;
    for (char c : s) {
        if (c >= 0x20 && c <= 0x7E)
            out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return trim(out);
}

// Changes target only when the whole value is a non-negative decimal int; empty text, a sign other
// than a rejected '-', trailing text or overflow leave the default. Values above max are clamped:
// with max 10000, "25000" stores 10000.
void readInt(const std::string &value, int &target, int max)
{
    int parsed = 0;
    const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), parsed);
    if (ec == std::errc() && ptr == value.data() + value.size() && parsed >= 0)
        target = std::min(parsed, max);
}

} // namespace

// Fields come out in the map's key order joined by tabs, and escape is given both separators so
// that decodeRecord's split on the first tab and the first '=' finds the real ones. An empty
// record gives an empty line.
std::string encodeRecord(const Record &record)
{
    std::string line;
    for (const auto &[key, value] : record) {
        if (!line.empty())
            line += '\t';
        line += escape(key, kSeparadores);
        line += '=';
        line += escape(value, kSeparadores);
    }
    return line;
}

// A field without '=' is skipped, a repeated key keeps its last value, and a trailing tab simply
// ends the loop. Example: "a=1\tb\ta=2" gives {a: "2"}.
Record decodeRecord(std::string_view line)
{
    Record record;
    while (!line.empty()) {
        const auto tab = line.find('\t');
        const std::string_view field = line.substr(0, tab);
        const auto eq = field.find('=');
        if (eq != std::string_view::npos)
            record[unescape(field.substr(0, eq))] = unescape(field.substr(eq + 1));
        if (tab == std::string_view::npos)
            break;
        line.remove_prefix(tab + 1);
    }
    return record;
}

// Later lines overwrite earlier ones for the same key and unknown keys are ignored; cartao accepts
// only DIGITADO or PINPAD in any letter case, and other text keeps the previous mode.
Settings parseSettings(std::string_view text)
{
    Settings settings;
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        const auto setting = emulador::settingLine(line);
        if (!setting)
            continue;
        const auto &[key, value] = *setting;
        if (key == "cartao") {
            const std::string mode = upperAscii(value);
            if (mode == "DIGITADO" || mode == "PINPAD")
                settings.typedCard = mode == "DIGITADO";
        } else if (key == "leituras_pinpad") {
            readInt(value, settings.pinpadPolls, 10000);
        } else if (key == "consultas_qrcode") {
            readInt(value, settings.qrQueries, 10000);
        } else if (key == "atraso_ms") {
            readInt(value, settings.delayMs, 60000);
        } else if (key == "atraso_aprovacao_ms") {
            readInt(value, settings.approvalDelayMs, 600000);
        } else if (key == "atraso_confirmacao_ms") {
            readInt(value, settings.confirmationDelayMs, 600000);
        } else if (key == "negar") {
            // Only the exact text "1" turns it on; any other value, an empty one included, sets it
            // back to false even after an earlier negar=1.
            settings.deny = value == "1";
        } else if (key == "bandeira") {
            // Cut to 20 characters; a value that is empty after upperAscii keeps the previous
            // brand.
            if (std::string brand = upperAscii(value); !brand.empty())
                settings.brand = brand.substr(0, 20);
        } else if (key == "redes") {
            // A comma list: empty names are dropped, each name is cut to 20 characters, reading
            // stops once 40 are kept, and a list with no usable name keeps the previous list.
            std::vector<std::string> networks;
            std::istringstream names(value);
            std::string name;
            while (std::getline(names, name, ',') && networks.size() < 40) {
                if (std::string network = upperAscii(name); !network.empty())
                    networks.push_back(network.substr(0, 20));
            }
            if (!networks.empty())
                settings.networks = std::move(networks);
        }
    }
    return settings;
}

// Rejects an empty path, one stat cannot reach and anything that is not a directory before asking
// canWriteIn.
bool Store::usable(const std::string &dir)
{
    struct stat st {};
    if (dir.empty() || ::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    return emulador::canWriteIn(dir);
}

std::string Store::path(std::string_view name) const
{
    return dir_ + "/" + std::string(name);
}

Settings Store::settings() const
{
    // A missing or unreadable file parses as empty text, so every default stays.
    return parseSettings(readFile(path(kSettingsFile)).value_or(""));
}

std::optional<Record> Store::pending() const
{
    const auto text = readFile(path(kPendingFile));
    if (!text)
        return std::nullopt;
    Record record = decodeRecord(trim(*text));
    // A file holding no key=value field counts as no pending transaction.
    if (record.empty())
        return std::nullopt;
    return record;
}

bool Store::setPending(const Record &record)
{
    // Replaces the whole pending file, so there is at most one pending transaction at a time.
    return writeFileAtomic(path(kPendingFile), encodeRecord(record) + "\n");
}

// Order matters: the log is written before the pending file is removed, so a crash in between
// leaves both, and the next call finds the locref already logged and only removes the file. The
// log is rewritten whole through writeFileAtomic rather than appended to.
bool Store::resolvePending(const Record &resolved)
{
    std::vector<Record> entries = log();
    const bool logged = std::any_of(entries.begin(), entries.end(), [&](const Record &entry) {
        // Log entries without a locref field never match.
        return entry.count("locref") && entry.at("locref") == resolved.at("locref");
    });
    if (!logged) {
        std::string text = readFile(path(kLogFile)).value_or("");
        // Adds a missing final newline so the new record starts its own line.
        if (!text.empty() && text.back() != '\n')
            text += '\n';
        text += encodeRecord(resolved) + "\n";
        if (!writeFileAtomic(path(kLogFile), text))
            return false;
    }
    const std::string pendingPath = path(kPendingFile);
    // A pending file already gone is not an error; the result then depends on syncing the
    // directory, so the removal itself reaches disk.
    if (::unlink(pendingPath.c_str()) != 0 && errno != ENOENT)
        return false;
    return syncDirectoryOf(pendingPath);
}

std::vector<Record> Store::log() const
{
    std::vector<Record> entries;
    std::istringstream lines(readFile(path(kLogFile)).value_or(""));
    std::string line;
    while (std::getline(lines, line)) {
        // Blank or field-less lines are skipped rather than returned as empty records.
        if (Record entry = decodeRecord(trim(line)); !entry.empty())
            entries.push_back(std::move(entry));
    }
    return entries;
}

std::optional<long long> Store::nextNsu()
{
    // 999999999 is the largest nine-digit NSU; reading, counting and writing the file are left to
    // nextCounter.
    return emulador::nextCounter(path(kNsuFile), 999999999);
}

} // namespace corvane::pgwebemu
