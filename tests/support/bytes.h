#pragma once
// Device bytes in tests: written as hex, shown as hex when an expectation fails.

#include <QByteArray>
#include <string>

namespace corvane::test {

inline QByteArray hex(const char *h) { return QByteArray::fromHex(h); }
inline std::string dump(const QByteArray &b) { return b.toHex(' ').toStdString(); }

} // namespace corvane::test
