#include "store.h"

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

namespace {

constexpr std::string_view kSettingsFile = "emulador.ini";
constexpr std::string_view kPendingFile = "pendente.txt";
constexpr std::string_view kLogFile = "transacoes.log";
constexpr std::string_view kNsuFile = "nsu.txt";

// Field separators and line breaks inside a value are written as %XX.
bool needsEscape(char c)
{
    return c == '%' || c == '\t' || c == '=' || c == '\r' || c == '\n';
}

std::string escape(std::string_view text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (needsEscape(c)) {
            out += '%';
            out += hex[static_cast<unsigned char>(c) >> 4];
            out += hex[static_cast<unsigned char>(c) & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

std::string unescape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned value = 0;
        if (text[i] == '%' && i + 2 < text.size() &&
            std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16).ptr == text.data() + i + 3) {
            out += static_cast<char>(value);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string trim(std::string_view s)
{
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(first, last - first + 1));
}

// Operator texts are upper-case printable ASCII.
std::string upperAscii(std::string_view s)
{
    std::string out;
    for (char c : s) {
        if (c >= 0x20 && c <= 0x7E)
            out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return trim(out);
}

void readInt(const std::string &value, int &target, int max)
{
    int parsed = 0;
    const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), parsed);
    if (ec == std::errc() && ptr == value.data() + value.size() && parsed >= 0)
        target = std::min(parsed, max);
}

std::optional<std::string> readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool syncDirectoryOf(const std::string &path)
{
    const auto slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace

std::string encodeRecord(const Record &record)
{
    std::string line;
    for (const auto &[key, value] : record) {
        if (!line.empty())
            line += '\t';
        line += escape(key);
        line += '=';
        line += escape(value);
    }
    return line;
}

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

Settings parseSettings(std::string_view text)
{
    Settings settings;
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        const std::string entry = trim(line);
        if (entry.empty() || entry[0] == '#' || entry[0] == ';' || entry[0] == '[')
            continue;
        const auto eq = entry.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = trim(entry.substr(0, eq));
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
        const std::string value = trim(entry.substr(eq + 1));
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
            settings.deny = value == "1";
        } else if (key == "bandeira") {
            if (std::string brand = upperAscii(value); !brand.empty())
                settings.brand = brand.substr(0, 20);
        } else if (key == "redes") {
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

bool writeFileAtomic(const std::string &path, const std::string &content)
{
    const std::string temp = path + ".tmp." + std::to_string(::getpid());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0664);
    if (fd < 0)
        return false;
    bool ok = true;
    for (std::size_t done = 0; ok && done < content.size();) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += static_cast<std::size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return syncDirectoryOf(path);
}

bool Store::usable(const std::string &dir)
{
    struct stat st {};
    if (dir.empty() || ::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    // Permission bits say little for root or on network mounts: try it.
    const std::string probe = dir + "/.emulador." + std::to_string(::getpid());
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

std::string Store::path(std::string_view name) const
{
    return dir_ + "/" + std::string(name);
}

Settings Store::settings() const
{
    return parseSettings(readFile(path(kSettingsFile)).value_or(""));
}

std::optional<Record> Store::pending() const
{
    const auto text = readFile(path(kPendingFile));
    if (!text)
        return std::nullopt;
    Record record = decodeRecord(trim(*text));
    if (record.empty())
        return std::nullopt;
    return record;
}

bool Store::setPending(const Record &record)
{
    return writeFileAtomic(path(kPendingFile), encodeRecord(record) + "\n");
}

bool Store::resolvePending(const Record &resolved)
{
    std::vector<Record> entries = log();
    const bool logged = std::any_of(entries.begin(), entries.end(), [&](const Record &entry) {
        return entry.count("locref") && entry.at("locref") == resolved.at("locref");
    });
    if (!logged) {
        std::string text = readFile(path(kLogFile)).value_or("");
        if (!text.empty() && text.back() != '\n')
            text += '\n';
        text += encodeRecord(resolved) + "\n";
        if (!writeFileAtomic(path(kLogFile), text))
            return false;
    }
    const std::string pendingPath = path(kPendingFile);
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
        if (Record entry = decodeRecord(trim(line)); !entry.empty())
            entries.push_back(std::move(entry));
    }
    return entries;
}

std::optional<long long> Store::nextNsu()
{
    long long last = 0;
    if (const auto text = readFile(path(kNsuFile))) {
        const std::string digits = trim(*text);
        std::from_chars(digits.data(), digits.data() + digits.size(), last);
    }
    const long long next = last < 0 || last >= 999999999 ? 1 : last + 1;
    if (!writeFileAtomic(path(kNsuFile), std::to_string(next) + "\n"))
        return std::nullopt;
    return next;
}

} // namespace corvane::pgwebemu
