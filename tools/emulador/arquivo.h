#pragma once
// What the device emulators (tools/pgwebemu, tools/satemu) share to keep their state in files:
// values escaped for one-line records, trimming, whole-file reads, and writes that go to a
// temporary file flushed to disk and renamed over the old one (with the folder flushed too), so a
// process killed at any moment leaves either the old state or the new one. The C++ standard
// library and POSIX only, as the emulator libraries bring nothing else into a till.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace corvane::emulador {

// '%', line breaks and the characters in `extra` written as %XX.
std::string escape(std::string_view text, std::string_view extra = {});
std::string unescape(std::string_view text);
std::string trim(std::string_view s);
// Whether s is min to max ASCII digits.
bool allDigits(std::string_view s, std::size_t min, std::size_t max);

std::optional<std::string> readFile(const std::string &path);
// mode as open() takes it (less the umask): a key file asks for 0600.
bool writeFileAtomic(const std::string &path, const std::string &content, unsigned mode = 0664);
// A line of a settings file, `key = value`: the key lower-cased and the value trimmed. Nothing
// for blank lines, comments (# or ;), [sections] and lines without '='.
std::optional<std::pair<std::string, std::string>> settingLine(std::string_view line);

// The counter kept in the file at path, advanced and written before it is given: 1 after
// `max` (and for a missing or unreadable file). Nothing when it cannot be written.
std::optional<long long> nextCounter(const std::string &path, long long max);

// Whether a file can be created in the folder (tried: permission bits say little for root or
// on network mounts).
bool canWriteIn(const std::string &dir);
// Flushes the folder holding path: a rename or an unlink in it survives a power cut.
bool syncDirectoryOf(const std::string &path);

} // namespace corvane::emulador
