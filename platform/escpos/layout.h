#pragma once
// Receipts in the printer's tag language (platform/escpos/posprinter.h), laid out for a paper of
// a number of font A characters: centred, left and two-sided lines, rules, condensed lines, and
// the text helpers every printed document uses. Every text taken from a document becomes one
// line of plain text that can form no tag, and no line is wider than the paper.

#include "common/util/currency.h"

#include <QString>
#include <QStringList>

#include <initializer_list>

namespace corvane::escpos {

// One line of plain text: no line breaks, and no '<' or '>' that could open a printer tag.
QString plain(const QString &text);
// Lines of at most `width` characters, broken at blanks; a word wider than that is cut.
QStringList wrap(const QString &text, int width);
// Pieces kept whole where they fit: joined by blanks into lines of at most `width`.
QStringList joinParts(std::initializer_list<QString> parts, int width);
QString digitsOnly(const QString &s);
// "12.345.678/0001-90" and "123.456.789-09"; the text as it is when it has not that many digits.
QString formatCnpj(const QString &cnpj);
QString formatCpf(const QString &cpf);
// A fiscal document's numbers are Brazilian whatever the shop's screens use.
QString number(const Currency &value, const char *mask);
QString money(const Currency &value);
// Pieces of a free text separated by "|", without the empty ones.
QStringList pieces(const QString &text);
// A QR code's text as data of the <qrcode> tag: '<' and '>' percent-encoded.
QString qrData(const QString &qr);

class Layout {
public:
    explicit Layout(int columns) : w_(columns) {}

    int width() const { return w_; }

    void center(const QStringList &lines, bool bold = false) { block(QStringLiteral("</ce>"), lines, bold); }
    void center(const QString &text, bool bold = false) { center(wrap(text, w_), bold); }
    void left(const QStringList &lines, bool bold = false) { block(QStringLiteral("</ae>"), lines, bold); }
    void left(const QString &text, bool bold = false) { left(wrap(text, w_), bold); }

    // Each line in double height (the same width), bold and centred.
    void notice(const QString &text)
    {
        out_ += QStringLiteral("</ce>");
        for (const QString &l : wrap(text, w_))
            out_ += QStringLiteral("<a><n>") + l + QStringLiteral("</n></a>\n");
    }

    // `label` on the left and `value` on the right of one line; when both do not fit, the label
    // wraps (keeping its indentation) and the value ends the last line or takes one of its own.
    void pair(const QString &label, const QString &value, bool bold = false)
    {
        qsizetype n = 0;
        while (n < label.size() && n < w_ / 2 && label[n] == QLatin1Char(' '))
            ++n;
        const QString indent(n, QLatin1Char(' '));
        QStringList lines = wrap(label, w_ - int(n));
        for (QString &line : lines)
            line.prepend(indent);
        if (lines.isEmpty())
            lines.append(QString());
        QStringList values = wrap(value, w_);
        for (qsizetype i = 0; i + 1 < values.size(); ++i)
            lines.append(values[i]);
        const QString last = values.isEmpty() ? QString() : values.last();
        if (lines.last().size() + 1 + last.size() > w_ && !lines.last().isEmpty())
            lines.append(QString());
        lines.last() += QString(w_ - lines.last().size() - last.size(), QLatin1Char(' ')) + last;
        left(lines, bold);
    }

    void rule() { out_ += QStringLiteral("</linha_simples>\n"); }

    // A line of its own in condensed print, centred.
    void condensed(const QString &line) { out_ += QStringLiteral("</ce><c>") + line + QStringLiteral("</c>\n"); }
    int condensedWidth() const { return w_ * 4 / 3; }

    void raw(const QString &tags) { out_ += tags; }

    QString text() const { return out_; }

private:
    void block(const QString &alignment, const QStringList &lines, bool bold)
    {
        out_ += alignment;
        for (const QString &l : lines)
            out_ += bold ? QStringLiteral("<n>") + l + QStringLiteral("</n>\n") : l + QLatin1Char('\n');
    }

    int w_;
    QString out_;
};

// A 44-digit key in groups of four: on one condensed line where it fits, else on lines of as
// even a length as the paper allows.
void accessKey(Layout &l, const QString &key);

} // namespace corvane::escpos
