/*
 * Text helpers for receipts written in the printer's tag language. They flatten free text so it
 * can form no tag, break it into lines of a given width, and format tax numbers and money. They
 * also split pipe-separated texts and prepare QR data. wrap does the breaking that joinParts and
 * Layout build on. accessKey writes into a Layout and chooses between one condensed line and
 * several centred ones.
 */
#include "platform/escpos/layout.h"

#include "common/util/format.h"

namespace corvane::escpos {

// simplified() turns every run of whitespace, line breaks included, into one blank and trims the
// ends. Guillemets then replace the angle brackets.
QString plain(const QString &text)
{
    QString s = text.simplified();
    s.replace(QLatin1Char('<'), QChar(0x00AB));
    s.replace(QLatin1Char('>'), QChar(0x00BB));
    return s;
}

// Lines of at most `width` characters, broken at blanks; a word wider than that is cut.
QStringList wrap(const QString &text, int width)
{
    QStringList lines;
    QString line;
    // Splitting on blanks and skipping empty pieces makes runs of blanks count as one.
    for (QString word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (!line.isEmpty() && line.size() + 1 + word.size() <= width) {
            line += QLatin1Char(' ') + word;
            continue;
        }
        if (!line.isEmpty())
            lines.append(line);
        while (word.size() > width) {
            // An address breaks best after a '/' or '.' in the second half of the line.
            qsizetype cut = width;
            for (qsizetype i = width - 1; i >= width / 2; --i) {
                if (word[i] == QLatin1Char('/') || word[i] == QLatin1Char('.')) {
                    cut = i + 1;
                    break;
                }
            }
            lines.append(word.left(cut));
            word.remove(0, cut);
        }
        // The last piece of a long word starts the next line, so following words can join it.
        line = word;
    }
    if (!line.isEmpty())
        lines.append(line);
    return lines;
}

// Pieces kept whole where they fit: joined by blanks into lines of at most `width`.
QStringList joinParts(std::initializer_list<QString> parts, int width)
{
    QStringList lines;
    QString line;
    for (const QString &p : parts) {
        // Empty parts take no room and add no blank.
        if (p.isEmpty())
            continue;
        if (!line.isEmpty() && line.size() + 1 + p.size() <= width) {
            line += QLatin1Char(' ') + p;
            continue;
        }
        if (!line.isEmpty())
            lines.append(line);
        line.clear();
        if (p.size() <= width) {
            line = p;
        } else {
            // Only a part wider than the line is broken. Its pieces are complete lines, and the
            // next part starts a new one.
            lines += wrap(p, width);
        }
    }
    if (!line.isEmpty())
        lines.append(line);
    return lines;
}

QString digitsOnly(const QString &s)
{
    QString out;
    // Keeps letters as well as digits, and drops punctuation and blanks.
    for (const QChar c : s)
        if (c.isLetterOrNumber())
            out += c;
    return out;
}

QString formatCnpj(const QString &cnpj)
{
    const QString d = digitsOnly(cnpj);
    // Anything without exactly 14 kept characters is printed as plain text, unformatted. The same
    // holds for formatCpf with 11.
    if (d.size() != 14)
        return plain(cnpj);
    return QStringLiteral("%1.%2.%3/%4-%5").arg(d.mid(0, 2), d.mid(2, 3), d.mid(5, 3), d.mid(8, 4), d.mid(12, 2));
}

QString formatCpf(const QString &cpf)
{
    const QString d = digitsOnly(cpf);
    if (d.size() != 11)
        return plain(cpf);
    return QStringLiteral("%1.%2.%3-%4").arg(d.mid(0, 3), d.mid(3, 3), d.mid(6, 3), d.mid(9, 2));
}

QString number(const Currency &value, const char *mask)
{
    return FormatFloat(QLatin1StringView(mask), value, NumberLocale{});
}

QString money(const Currency &value)
{
    return number(value, "#,##0.00");
}

void accessKey(Layout &l, const QString &key)
{
    QStringList groups;
    for (qsizetype i = 0; i < key.size(); i += 4)
        groups.append(key.mid(i, 4));
    // 44 digits make 11 groups and 54 characters with blanks, which fits the 64 condensed columns
    // of 48-column paper.
    const QString oneLine = groups.join(QLatin1Char(' '));
    if (oneLine.size() <= l.condensedWidth()) {
        l.condensed(oneLine);
        return;
    }
    // A group takes 4 characters plus a blank. For 32 columns: perLine is 6, lineCount is 2, and
    // even is 6, giving lines of 6 and 5 groups instead of 6 and then 5 leftover.
    const int perLine = qMax(1, (l.width() + 1) / 5);
    const int lineCount = int((groups.size() + perLine - 1) / perLine);
    const int even = int((groups.size() + lineCount - 1) / lineCount);
    QStringList lines;
    for (qsizetype i = 0; i < groups.size(); i += even)
        lines.append(groups.mid(i, even).join(QLatin1Char(' ')));
    l.center(lines);
}

QStringList pieces(const QString &text)
{
    QStringList out;
    // Each piece is flattened before the empty check, so pieces of only blanks are dropped too.
    for (const QString &p : text.split(QLatin1Char('|'))) {
        const QString s = plain(p);
        if (!s.isEmpty())
            out.append(s);
    }
    return out;
}

// Trimmed, and with no '<' or '>' left, so the data cannot end the qrcode tag early.
QString qrData(const QString &qr)
{
    QString s = qr.trimmed();
    s.replace(QLatin1Char('<'), QLatin1String("%3C"));
    s.replace(QLatin1Char('>'), QLatin1String("%3E"));
    return s;
}


} // namespace corvane::escpos
