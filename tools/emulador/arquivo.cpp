/*
 * Helpers for the emulator's plain-text files. It parses key=value setting lines, checks digit
 * strings, and percent-escapes values so each stays on one line. It also reads whole files and
 * replaces them atomically. writeFileAtomic writes a temp file, fsyncs it, renames it over the
 * target, then fsyncs the directory through syncDirectoryOf. nextCounter builds a persistent
 * sequence on readFile and writeFileAtomic.
 */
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

namespace corvane::emulador {

// True only for ASCII digits with a length from min to max. An empty string passes when min is 0.
bool allDigits(std::string_view s, std::size_t min, std::size_t max)
{
    return s.size() >= min && s.size() <= max &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Blank lines, comments starting with '#' or ';', section headers and lines without '=' give
// nullopt. Otherwise the key is lower-cased and both sides trimmed, so "Porta = 9100" gives
// {"porta","9100"}. The value may be empty.
std::optional<std::pair<std::string, std::string>> settingLine(std::string_view line)
{
    const std::string entry = trim(line);
    const auto eq = entry.find('=');
    if (entry.empty() || entry[0] == '#' || entry[0] == ';' || entry[0] == '[' || eq == std::string::npos)
        return std::nullopt;
    std::string key = trim(entry.substr(0, eq));
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
    return std::pair{std::move(key), trim(entry.substr(eq + 1))};
}

// A missing or unreadable file leaves last at 0 (from_chars doesn't touch it on failure), so the
// first number is 1.
std::optional<long long> nextCounter(const std::string &path, long long max)
{
    long long last = 0;
    if (const auto text = readFile(path)) {
        const std::string digits = trim(*text);
        std::from_chars(digits.data(), digits.data() + digits.size(), last);
    }
    // The counter wraps to 1 after max and after a negative value. With max 999 and 999 stored,
    // the next is 1.
    const long long next = last < 0 || last >= max ? 1 : last + 1;
    // A number is only returned once it has been saved. A failed write gives nullopt, not the
    // number.
    if (!writeFileAtomic(path, std::to_string(next) + "\n"))
        return std::nullopt;
    return next;
}

bool canWriteIn(const std::string &dir)
{
    // Probes by creating and deleting a file named with the pid, so two processes don't collide.
    const std::string probe = dir + "/.emulador." + std::to_string(::getpid());
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

bool syncDirectoryOf(const std::string &path)
{
    const auto slash = path.rfind('/');
    // "a/b" gives "a", "/x" gives "/", and a bare name gives ".".
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Syncing the directory makes a rename inside it survive a crash.
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}


// '%' is always escaped, so unescape can't misread literal text. CR and LF are escaped so a value
// stays on one line, and the bytes in extra are escaped as well. For example "50%\n" becomes
// "50%25%0A".
std::string escape(std::string_view text, std::string_view extra)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '%' || c == '\r' || c == '\n' || extra.find(c) != std::string_view::npos) {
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
        // A '%' decodes only when two hex digits follow (either case). Otherwise it is kept as is,
        // so "%2" at the end stays literal.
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
    // A string of only spaces, tabs, CRs and LFs trims to empty.
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(first, last - first + 1));
}

std::optional<std::string> readFile(const std::string &path)
{
    // Binary mode keeps the bytes as stored. nullopt means only that the file couldn't be opened.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool writeFileAtomic(const std::string &path, const std::string &content, unsigned mode)
{
    // The temp name includes the pid, so writers in different processes don't share one.
    const std::string temp = path + ".tmp." + std::to_string(::getpid());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0)
        return false;
    bool ok = true;
    for (std::size_t done = 0; ok && done < content.size();) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        // An interrupted write is retried. A zero-byte write counts as a failure, so the loop
        // can't spin forever.
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += static_cast<std::size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    // The descriptor is closed even after a failed write, and a failing close also fails the whole
    // write.
    ok = ::close(fd) == 0 && ok;
    // On any failure the temp file is removed and the target keeps its old content. rename swaps
    // the new file in at once.
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    // The result is the directory sync's; a false here can come after the new content is already
    // in place.
    return syncDirectoryOf(path);
}

} // namespace corvane::emulador
