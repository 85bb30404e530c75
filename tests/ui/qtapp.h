#pragma once
// Widget tests share one QApplication, created before the first test (see qtapp.cpp); it runs
// on the offscreen platform unless QT_QPA_PLATFORM says otherwise.

#include <QApplication>
#include <QString>

#include <ostream>

// Readable Qt strings in test failures.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
