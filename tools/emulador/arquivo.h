#pragma once
// What the device emulators (tools/pgwebemu, tools/satemu) share to keep their state in files:
// values escaped for one-line records, trimming, whole-file reads, and writes that go to a
// temporary file flushed to disk and renamed over the old one (with the folder flushed too), so a
// process killed at any moment leaves either the old state or the new one. The C++ standard
// library and POSIX only, as the emulator libraries bring nothing else into a till.

#include <optional>
#include <string>
#include <string_view>

namespace corvane::emulador {

// '%', line breaks and the characters in `extra` written as %XX.
std::string escape(std::string_view text, std::string_view extra = {});
std::string unescape(std::string_view text);
std::string trim(std::string_view s);

std::optional<std::string> readFile(const std::string &path);
// mode as open() takes it (less the umask): a key file asks for 0600.
bool writeFileAtomic(const std::string &path, const std::string &content, unsigned mode = 0664);
// Whether a file can be created in the folder (tried: permission bits say little for root or
// on network mounts).
bool canWriteIn(const std::string &dir);
// Flushes the folder holding path: a rename or an unlink in it survives a power cut.
bool syncDirectoryOf(const std::string &path);

} // namespace corvane::emulador
