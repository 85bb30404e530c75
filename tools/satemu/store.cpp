/*
 * Reads and writes the emulated device's state folder, one fixed file name for each kind of state,
 * each joined to dir_ by path(). Reads go through readFile, and writes replace the whole file
 * through writeFileAtomic. Settings text is parsed line by line: each known key is checked by
 * readInt, readDigits or readText, and a value that fails keeps its default. Record files hold one
 * key=value line per field, with escaped values. Session replies live one per file under sessoes/,
 * and sessoes.txt lists their numbers oldest first. The log is rewritten whole on every entry.
 */
#include "store.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::satemu {

using emulador::allDigits;
using emulador::escape;
using emulador::trim;
using emulador::unescape;

namespace {

// File and folder names, relative to the store folder; path() joins them to dir_.
constexpr std::string_view kSettingsFile = "emulador.ini";
constexpr std::string_view kCounterFile = "ncfe.txt";
constexpr std::string_view kSessionsFile = "sessoes.txt";
constexpr std::string_view kSessionsDir = "sessoes";
constexpr std::string_view kLastFiscalFile = "ultima_sessao_fiscal.txt";
constexpr std::string_view kSituacaoFile = "situacao.txt";
constexpr std::string_view kLastSaleFile = "ultima_venda.txt";
constexpr std::string_view kCfeDir = "cfe";
constexpr std::string_view kLogFile = "sat.log";
// log() keeps only this many lines and drops the oldest first.
constexpr std::size_t kLogLines = 500;

// from_chars must consume the whole string and the number must fall in [min, max]; otherwise
// target keeps its current value. For example, "2x" stops early at 'x', and "3" is out of range
// for ambiente (1..2).
void readInt(const std::string &value, int &target, int min, int max)
{
    int parsed = 0;
    const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), parsed);
    if (ec == std::errc() && ptr == value.data() + value.size() && parsed >= min && parsed <= max)
        target = parsed;
}

// Length bounds come from allDigits; cep, for example, must be exactly 8 digits or the default
// stays.
void readDigits(const std::string &value, std::string &target, std::size_t min, std::size_t max)
{
    if (allDigits(value, min, max))
        target = value;
}

// Names and addresses go into the CF-e: printable text, nothing that breaks a reply field.
void readText(const std::string &value, std::string &target, std::size_t max)
{
    // Rejects empty text, more than max bytes (not characters), a pipe and control bytes below
    // 0x20. The c >= 0 test lets bytes from 0x80 up through whether char is signed or not, so
    // UTF-8 text passes.
    if (!value.empty() && value.size() <= max &&
        std::none_of(value.begin(), value.end(), [](char c) { return c == '|' || (c >= 0 && c < 0x20); }))
        target = value;
}



// Creates every prefix ending before a '/', starting the search at index 1 so an absolute path's
// root slash is skipped. For "/a/b" it makes "/a" and then "/a/b". EEXIST is tolerated, so the
// final stat confirms that the path really is a directory and not a file. The mode applies only to
// folders this call creates.
bool makeDirs(const std::string &dir, mode_t mode)
{
    for (std::size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
        const std::string prefix = dir.substr(0, slash);
        if (!prefix.empty() && ::mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    struct stat st {};
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Relative to the store folder; session 42 gives "sessoes/42.txt".
std::string sessionName(long long session)
{
    return std::string(kSessionsDir) + "/" + std::to_string(session) + ".txt";
}

} // namespace

// Entries come out in the map's key order. Values are escaped so that a newline cannot split a
// line; keys are written as they are.
std::string encodeRecord(const Record &record)
{
    std::string text;
    for (const auto &[key, value] : record)
        text += key + "=" + escape(value) + "\n";
    return text;
}

// Splits at the first '=', so a value may itself contain '='. Lines with no '=' or with an empty
// key are skipped, and a repeated key keeps its last value. The value is trimmed before it is
// unescaped.
Record decodeRecord(std::string_view text)
{
    Record record;
    std::istringstream lines{std::string(text)};
    for (std::string line; std::getline(lines, line);) {
        const auto eq = line.find('=');
        if (eq != std::string::npos && eq > 0)
            record[line.substr(0, eq)] = unescape(trim(line.substr(eq + 1)));
    }
    return record;
}

// Unknown keys are ignored, and a repeated key is overwritten only by a value that passes its
// check. offline is set only by exactly "1", ativado is cleared only by exactly "0", and
// proxima_venda is taken unchecked.
Settings parseSettings(std::string_view text)
{
    Settings s;
    std::istringstream lines{std::string(text)};
    for (std::string line; std::getline(lines, line);) {
        const auto setting = emulador::settingLine(line);
        if (!setting)
            continue;
        const auto &[key, value] = *setting;
        if (key == "codigo_ativacao")
            readText(value, s.codigoAtivacao, 32);
        else if (key == "codigo_emergencia")
            readText(value, s.codigoEmergencia, 32);
        else if (key == "serie")
            readDigits(value, s.serie, 9, 9);
        else if (key == "cuf")
            readDigits(value, s.cUF, 2, 2);
        else if (key == "cnpj_contribuinte")
            readDigits(value, s.cnpjContribuinte, 14, 14);
        else if (key == "ie")
            readDigits(value, s.ie, 2, 12);
        else if (key == "cnpj_software_house")
            readDigits(value, s.cnpjSoftwareHouse, 14, 14);
        else if (key == "assinatura_ac")
            readText(value, s.assinaturaAc, 344);
        else if (key == "ambiente")
            readInt(value, s.ambiente, 1, 2);
        else if (key == "offline")
            s.offline = value == "1";
        else if (key == "estado")
            readInt(value, s.estado, 0, 4);
        else if (key == "ativado")
            s.ativado = value != "0";
        else if (key == "proxima_venda")
            s.proximaVenda = value;
        else if (key == "atraso_ms")
            readInt(value, s.atrasoMs, 0, 600000);
        else if (key == "prazo_cancelamento_min")
            readInt(value, s.prazoCancelamentoMin, 0, 1000000);
        else if (key == "cregtrib")
            readDigits(value, s.cRegTrib, 1, 1);
        else if (key == "razao")
            readText(value, s.razao, 60);
        else if (key == "fantasia")
            readText(value, s.fantasia, 60);
        else if (key == "logradouro")
            readText(value, s.logradouro, 60);
        else if (key == "numero")
            readText(value, s.numero, 60);
        else if (key == "bairro")
            readText(value, s.bairro, 60);
        else if (key == "municipio")
            readText(value, s.municipio, 60);
        else if (key == "cep")
            readDigits(value, s.cep, 8, 8);
    }
    return s;
}

std::string withoutSetting(std::string_view text, std::string_view key)
{
    std::string out;
    std::istringstream lines{std::string(text)};
    for (std::string line; std::getline(lines, line);) {
        // Comments, sections and other keys are kept. Every kept line gets "\n", so a last line
        // without one gains it.
        if (const auto setting = emulador::settingLine(line); !setting || setting->first != key)
            out += line + "\n";
    }
    return out;
}

std::string Store::folder()
{
    std::string dir;
    // An empty CORVANE_SAT_EMULADOR counts as unset. XDG_DATA_HOME and HOME are used only when
    // they are absolute paths, and with neither one the result is empty.
    if (const char *env = std::getenv("CORVANE_SAT_EMULADOR"); env && *env) {
        dir = env;
    } else {
        std::string base;
        if (const char *xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
            base = xdg;
        else if (const char *home = std::getenv("HOME"); home && *home == '/')
            base = std::string(home) + "/.local/share";
        else
            return {};
        dir = base + "/CorvanePDV/sat-emulador";
    }
    // Strips trailing slashes but leaves "/" itself.
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    // The folder holds the device's private key.
    if (!makeDirs(dir, 0700))
        return {};
    // sessionName() and saveCfe() write into these subfolders, so both must exist before a
    // non-empty folder is returned.
    for (std::string_view sub : {kSessionsDir, kCfeDir}) {
        if (!makeDirs(dir + "/" + std::string(sub), 0700))
            return {};
    }
    return dir;
}

std::string Store::path(std::string_view name) const
{
    return dir_ + "/" + std::string(name);
}

Settings Store::settings() const
{
    // A missing or unreadable file yields all defaults.
    return parseSettings(readFile(path(kSettingsFile)).value_or(""));
}

bool Store::clearNextSale()
{
    const auto text = readFile(path(kSettingsFile));
    // A missing settings file counts as success, since there is nothing to clear; otherwise the
    // file is rewritten without any proxima_venda line.
    return !text || writeFileAtomic(path(kSettingsFile), withoutSetting(*text, "proxima_venda"));
}

std::vector<long long> Store::sessions() const
{
    std::vector<long long> out;
    std::istringstream lines(readFile(path(kSessionsFile)).value_or(""));
    for (std::string line; std::getline(lines, line);) {
        long long n = 0;
        const std::string t = trim(line);
        // A line counts only if its trimmed digits are consumed whole, so "12a" is skipped. The
        // order is kept as listed in the file, oldest first.
        if (!t.empty() && std::from_chars(t.data(), t.data() + t.size(), n).ptr == t.data() + t.size())
            out.push_back(n);
    }
    return out;
}

bool Store::sessionUsed(long long session) const
{
    const auto all = sessions();
    return std::find(all.begin(), all.end(), session) != all.end();
}

std::optional<std::string> Store::sessionReply(long long session) const
{
    // Only sessions listed in sessoes.txt answer; a leftover file for an unlisted number gives
    // nullopt.
    if (!sessionUsed(session))
        return std::nullopt;
    return readFile(path(sessionName(session)));
}

bool Store::keepSession(long long session, const std::string &reply)
{
    // The reply file is written before the list, so a listed session always has its file. Listing
    // a session again moves it to the end as the newest. With 100 listed and a new one added, the
    // first is dropped, and its file is unlinked only after the shorter list is saved. Unlink
    // failures are ignored.
    if (!writeFileAtomic(path(sessionName(session)), reply, 0600))
        return false;
    std::vector<long long> all = sessions();
    all.erase(std::remove(all.begin(), all.end(), session), all.end());
    all.push_back(session);
    std::vector<long long> dropped;
    if (all.size() > kSessions) {
        dropped.assign(all.begin(), all.end() - kSessions);
        all.erase(all.begin(), all.end() - kSessions);
    }
    std::string text;
    for (long long n : all)
        text += std::to_string(n) + "\n";
    if (!writeFileAtomic(path(kSessionsFile), text))
        return false;
    for (long long n : dropped)
        ::unlink(path(sessionName(n)).c_str());
    return true;
}

std::optional<std::string> Store::lastFiscalReply() const
{
    return readFile(path(kLastFiscalFile));
}

bool Store::setLastFiscalReply(const std::string &reply)
{
    return writeFileAtomic(path(kLastFiscalFile), reply, 0600);
}

std::optional<long long> Store::nextCfeNumber()
{
    // Counts on disk up to 999999 before handing the number out.
    return emulador::nextCounter(path(kCounterFile), 999999);
}

Record Store::situacao() const
{
    return decodeRecord(readFile(path(kSituacaoFile)).value_or(""));
}

bool Store::setSituacao(const Record &record)
{
    return writeFileAtomic(path(kSituacaoFile), encodeRecord(record), 0600);
}

std::optional<Record> Store::lastSale() const
{
    const auto text = readFile(path(kLastSaleFile));
    if (!text)
        return std::nullopt;
    Record record = decodeRecord(*text);
    // An absent file and a file with no valid key=value line both give nullopt.
    if (record.empty())
        return std::nullopt;
    return record;
}

bool Store::setLastSale(const Record &record)
{
    return writeFileAtomic(path(kLastSaleFile), encodeRecord(record));
}

bool Store::saveCfe(const std::string &id, const std::string &xml)
{
    return writeFileAtomic(path(std::string(kCfeDir) + "/" + id + ".xml"), xml);
}

// Sums the sizes of the regular files directly in cfe/, skipping names that start with '.'. An
// unopenable folder gives 0.
long long Store::cfeBytes() const
{
    long long total = 0;
    const std::string dir = path(kCfeDir);
    DIR *d = ::opendir(dir.c_str());
    if (!d)
        return 0;
    while (const dirent *entry = ::readdir(d)) {
        struct stat st {};
        if (entry->d_name[0] != '.' && ::stat((dir + "/" + entry->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
            total += st.st_size;
    }
    ::closedir(d);
    return total;
}

bool Store::log(std::string_view level, std::string_view text)
{
    std::vector<std::string> lines;
    // The whole log is read, extended and rewritten on every call, so its cost grows with up to
    // 500 lines.
    std::istringstream in(logText());
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char stamp[16];
    // 14 digits plus the terminating NUL fit in 16 bytes.
    std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &t);
    std::string entry = std::string(stamp) + "|SAT|" + std::string(level) + "|";
    // Line breaks become spaces so that each entry stays a single line.
    for (char c : text)
        entry += c == '\n' || c == '\r' ? ' ' : c;
    lines.push_back(entry);
    if (lines.size() > kLogLines)
        lines.erase(lines.begin(), lines.end() - kLogLines);
    std::string out;
    for (const auto &line : lines)
        out += line + "\n";
    return writeFileAtomic(path(kLogFile), out);
}

std::string Store::logText() const
{
    return readFile(path(kLogFile)).value_or("");
}

} // namespace corvane::satemu
