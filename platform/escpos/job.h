#pragma once
// One print job: the tag language turned into the bytes of one printer family.

#include "platform/escpos/dialect.h"

#include <QByteArray>
#include <QString>

namespace corvane::escpos {

struct JobOptions {
    int columns = 48;
    CodePage codePage = CodePage::CP850;
    bool translateTags = true;
    bool cutsPaper = true;
    int linesBetweenReceipts = 0;
    QrSettings qr;
};

// The bytes of one copy of `text`, from the initialisation to the final feed and cut (see
// PosPrinter::print() for the tag language).
QByteArray buildJob(const QString &text, const Dialect &dialect, const JobOptions &options);

} // namespace corvane::escpos
