/*
 * Turns a text in the printer's tag language into the bytes of one print job. Interpreter scans
 * the text one character at a time and gathers plain characters until a line end or a recognised
 * tag. readTag recognises the tags, and apply turns each one into calls on an Output. Output asks
 * the Dialect for the bytes and remembers which alignment and style it has already sent. The job
 * begins with the dialect's initialisation. Unless the last thing printed was a cut, it ends with
 * the configured blank lines and, when paper is cut, a full cut.
 */
#include "platform/escpos/job.h"

#include <QStringView>

namespace corvane::escpos {
namespace {

// Printer state as the bytes written so far left it; alignment and style are sent lazily, right
// before the next printed character, so a tag that changes nothing costs nothing. Alignment is
// only honoured at the start of a line, so a change in mid-line waits for the next line.
// Without commands (Text) the line is kept and padded with blanks when it ends.
class Output {
public:
    // The code page is resolved once, here, and every encodeText call uses it. d_ and o_ are
    // references, so the dialect and options must outlive this Output.
    Output(const Dialect &d, const JobOptions &o) : d_(d), o_(o), codePage_(d.codePage(o.codePage)) {}

    // Appends the initialisation. It must come before any other output, which is why run() calls
    // it before reading the text.
    void start() { bytes_ += d_.initialize(o_.codePage); }

    // Only records the wish. sendAlignment writes it at the next line start, QR code or bar code.
    void align(Alignment a) { alignment_ = a; }
    void style(const Style &e) { style_ = e; }
    const Style &style() const { return style_; }
    bool lineEmpty() const { return lineEmpty_; }

    void text(const QString &s)
    {
        if (s.isEmpty())
            return;
        // Without commands, alignment and style are never sent. The alignment in force when a line
        // gets its first text is the one aligned() pads that line with.
        if (noCommands()) {
            if (lineEmpty_)
                lineAlignment_ = alignment_;
            line_ += s;
        } else {
            // sentAlignment_ and sentStyle_ change only where bytes are appended, so they always
            // match what bytes_ has told the printer.
            if (lineEmpty_)
                sendAlignment();
            // changeStyle gets both the style last sent and the wanted one, and sentStyle_ then
            // follows the wanted one.
            if (style_ != sentStyle_) {
                bytes_ += d_.changeStyle(sentStyle_, style_);
                sentStyle_ = style_;
            }
            bytes_ += encodeText(s, codePage_);
        }
        lineEmpty_ = false;
    }

    // Each pass ends one line. With n of 0 or less nothing is written, which is how a zero
    // linesBetweenReceipts adds no feed.
    void lf(int n = 1)
    {
        for (int i = 0; i < n; ++i) {
            // Only the Text family buffers a line. For the others line_ stays empty, so clearing
            // it below changes nothing.
            if (noCommands())
                bytes_ += encodeText(aligned(), codePage_);
            line_.clear();
            bytes_ += '\n';
            lineEmpty_ = true;
        }
    }

    // In the Text family the QR data is printed as a line of text. Otherwise the symbol follows
    // any pending alignment, and since it fills its own line, lineEmpty_ is set.
    void qr(const QByteArray &data, const QrSettings &cfg)
    {
        if (noCommands()) {
            text(QString::fromUtf8(data));
            lf();
            return;
        }
        sendAlignment();
        // The width passed is columns times 12: 576 for the default 48 columns.
        bytes_ += d_.qrCode(data, cfg, o_.columns * 12);
        lineEmpty_ = true;
    }

    // A family without bar codes (or a text no symbol can hold) prints the text instead.
    void code128(const QByteArray &data, const BarcodeSettings &cfg)
    {
        // For the Text family the dialect is not asked at all. The empty result takes the same
        // text path as a symbol the dialect could not build.
        const QByteArray symbol = noCommands() ? QByteArray() : d_.code128(data, cfg, o_.columns * 12);
        if (symbol.isEmpty()) {
            text(QString::fromLatin1(data));
            lf();
            return;
        }
        sendAlignment();
        bytes_ += symbol;
        lineEmpty_ = true;
    }

    void cut(bool partial) { bytes_ += d_.cut(partial); }

    QByteArray bytes() const { return bytes_; }

private:
    // Text is the only family that gets no command bytes.
    bool noCommands() const { return d_.family() == Family::Text; }

    void sendAlignment()
    {
        if (alignment_ != sentAlignment_) {
            bytes_ += d_.align(alignment_);
            sentAlignment_ = alignment_;
        }
    }

    // Pads a buffered line to its alignment. With 48 columns and the line "TOTAL" (5 characters),
    // slack is 43: centring adds 21 blanks and right alignment adds 43. A line of the paper's
    // width or wider, an empty line and a left-aligned line are returned as they are.
    QString aligned() const
    {
        const int slack = o_.columns - int(line_.size());
        if (line_.isEmpty() || slack <= 0 || lineAlignment_ == Alignment::Left)
            return line_;
        const int left = lineAlignment_ == Alignment::Center ? slack / 2 : slack;
        return QString(left, QLatin1Char(' ')) + line_;
    }

    const Dialect &d_;
    const JobOptions &o_;
    CodePage codePage_;
    QByteArray bytes_;
    // All three alignments and both styles start at their defaults. A first tag asking for Left or
    // the default style therefore sends nothing.
    Alignment alignment_ = Alignment::Left;
    Alignment sentAlignment_ = Alignment::Left;
    Alignment lineAlignment_ = Alignment::Left;
    Style style_;
    Style sentStyle_;
    // True from the start and after every feed or symbol. It decides when alignment may be sent,
    // and whether closeLine and the end of the job need a feed.
    bool lineEmpty_ = true;
    QString line_;
};

enum class Tag {
    None,
    SingleRule,
    DoubleRule,
    FullCut,
    PartialCut,
    Left,
    Center,
    Right,
    Reset,
    Lf,
    BoldOn,
    BoldOff,
    DoubleWidthOn,
    DoubleWidthOff,
    DoubleHeightOn,
    DoubleHeightOff,
    CondensedOn,
    CondensedOff,
    QrWidth,
    QrError,
    Qr,
    BarWidth,
    BarHeight,
    Code128,
};

struct TagText {
    const char *text;
    Tag tag;
};

constexpr TagText simpleTags[] = {
    {"</linha_simples>", Tag::SingleRule},
    {"</linha_dupla>", Tag::DoubleRule},
    {"</corte_total>", Tag::FullCut},
    {"</corte_parcial>", Tag::PartialCut},
    {"</ae>", Tag::Left},
    {"</ce>", Tag::Center},
    {"</ad>", Tag::Right},
    {"</zera>", Tag::Reset},
    {"</lf>", Tag::Lf},
    {"<n>", Tag::BoldOn},
    {"</n>", Tag::BoldOff},
    {"<e>", Tag::DoubleWidthOn},
    {"</e>", Tag::DoubleWidthOff},
    {"<a>", Tag::DoubleHeightOn},
    {"</a>", Tag::DoubleHeightOff},
    {"<c>", Tag::CondensedOn},
    {"</c>", Tag::CondensedOff},
};

// Tags with content: <name>content</name>.
constexpr TagText contentTags[] = {
    {"qrcode_largura", Tag::QrWidth},
    {"qrcode_error", Tag::QrError},
    {"qrcode", Tag::Qr},
    {"barras_largura", Tag::BarWidth},
    {"barras_altura", Tag::BarHeight},
    {"code128", Tag::Code128},
};

struct TagMatch {
    Tag tag = Tag::None;
    qsizetype length = 0; // characters consumed from '<'
    QString content;
};

// `rest` starts at a '<'. Simple tags match by case-insensitive prefix. A content tag needs its
// closing tag further on, and numeric ones need an integer after trimming. In any other case
// Tag::None comes back and the caller prints the '<' as text. Example:
// "<qrcode_largura>4</qrcode_largura>" finds the close at 17, so the length is 17 + 17 = 34 and
// the content is "4".
TagMatch readTag(QStringView rest)
{
    for (const TagText &t : simpleTags) {
        const QLatin1StringView s(t.text);
        if (rest.startsWith(s, Qt::CaseInsensitive))
            return {t.tag, s.size(), {}};
    }
    for (const TagText &t : contentTags) {
        const QString openTag = QStringLiteral("<%1>").arg(QLatin1StringView(t.text));
        if (!rest.startsWith(openTag, Qt::CaseInsensitive))
            continue;
        const QString closeTag = QStringLiteral("</%1>").arg(QLatin1StringView(t.text));
        // The content runs to the first matching close tag, and tags inside it are not
        // interpreted.
        const qsizetype end = rest.indexOf(closeTag, openTag.size(), Qt::CaseInsensitive);
        if (end < 0)
            return {};
        TagMatch a{t.tag, end + closeTag.size(), rest.mid(openTag.size(), end - openTag.size()).toString()};
        // Only the QR and bar code tags carry free data. For the others the integer is checked
        // here, and apply reads it again.
        if (t.tag != Tag::Qr && t.tag != Tag::Code128) {
            bool ok = false;
            a.content.trimmed().toInt(&ok);
            if (!ok)
                return {};
        }
        return a;
    }
    return {};
}

class Interpreter {
public:
    // qr_ is a copy of the options' QR settings, and bar_ starts from its defaults. Tags change
    // them only for this job.
    Interpreter(const Dialect &d, const JobOptions &o) : o_(o), out_(d, o), qr_(o.qr) {}

    QByteArray run(const QString &source)
    {
        // "\r\n" is replaced before single '\r', so a CRLF counts as one line end, not two.
        QString text = source;
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        out_.start();

        QString pending;
        const QStringView v(text);
        qsizetype i = 0;
        while (i < v.size()) {
            const QChar c = v[i];
            if (c == QLatin1Char('\n')) {
                printPending(pending);
                endOfLine();
                ++i;
                continue;
            }
            // With translateTags off, every '<' is plain text.
            if (c == QLatin1Char('<') && o_.translateTags) {
                const TagMatch a = readTag(v.mid(i));
                if (a.tag != Tag::None) {
                    printPending(pending);
                    apply(a);
                    // Skips the whole tag, including the content and closing tag of content tags.
                    i += a.length;
                    continue;
                }
            }
            pending += c;
            ++i;
        }
        printPending(pending);
        // A last line without a line end still gets its feed before the closing feeds and cut.
        if (!out_.lineEmpty())
            out_.lf();
        // A job whose last block was a cut is not cut a second time. Text after that cut clears
        // endedWithCut_ in printPending, so it does get its own feed and cut.
        if (!endedWithCut_) {
            out_.lf(o_.linesBetweenReceipts);
            if (o_.cutsPaper)
                out_.cut(false);
        }
        return out_.bytes();
    }

private:
    // Printed text ends any block state: the next line end feeds again and a later cut is needed.
    void printPending(QString &pending)
    {
        if (pending.isEmpty())
            return;
        out_.text(pending);
        pending.clear();
        afterBlock_ = false;
        endedWithCut_ = false;
    }

    // The end of a line of the text: a line feed, unless a block (rule, QR, cut) already ended
    // the printed line. Feeds after a cut do not undo it: the job still ends with that cut.
    void endOfLine()
    {
        if (!afterBlock_)
            out_.lf();
        afterBlock_ = false;
    }

    // Makes a block start on a line of its own. It adds no feed when the line is already empty.
    void closeLine()
    {
        if (!out_.lineEmpty())
            out_.lf();
    }

    // Characters per line in the current style. For 48 columns: condensed gives 64, double width
    // gives 24, and both give 32.
    int columnsInStyle() const
    {
        int n = o_.columns;
        const Style &e = out_.style();
        if (e.condensed)
            n = n * 4 / 3;
        if (e.doubleWidth)
            n /= 2;
        return n;
    }

    void apply(const TagMatch &a)
    {
        // Style tags edit this copy and fall through to out_.style(e). Alignment, settings and
        // block tags return before that.
        Style e = out_.style();
        switch (a.tag) {
        case Tag::SingleRule:
        case Tag::DoubleRule:
            // The rule fills the line in the current style, so it spans the paper whether or not
            // double width or condensed print is on.
            closeLine();
            out_.text(QString(columnsInStyle(), QLatin1Char(a.tag == Tag::SingleRule ? '-' : '=')));
            out_.lf();
            block(false);
            return;
        case Tag::FullCut:
        case Tag::PartialCut:
            closeLine();
            // Cut tags feed the same number of lines as the end of the job, and skip the cut when
            // the printer does not cut paper.
            out_.lf(o_.linesBetweenReceipts);
            if (o_.cutsPaper)
                out_.cut(a.tag == Tag::PartialCut);
            block(true);
            return;
        case Tag::Qr:
            closeLine();
            out_.qr(a.content.toUtf8(), qr_);
            block(false);
            return;
        case Tag::Code128:
            closeLine();
            out_.code128(a.content.toLatin1(), bar_);
            block(false);
            return;
        // Bar code and QR settings affect only symbols that come after them in the text.
        case Tag::BarWidth:
            bar_.moduleWidth = a.content.trimmed().toInt();
            return;
        case Tag::BarHeight:
            bar_.height = a.content.trimmed().toInt();
            return;
        // An explicit feed does not count as a block, so the next line end feeds again.
        case Tag::Lf:
            out_.lf();
            afterBlock_ = false;
            return;
        case Tag::QrWidth:
            qr_.moduleWidth = a.content.trimmed().toInt();
            return;
        case Tag::QrError:
            qr_.errorLevel = a.content.trimmed().toInt();
            return;
        case Tag::Left:
            out_.align(Alignment::Left);
            return;
        case Tag::Center:
            out_.align(Alignment::Center);
            return;
        case Tag::Right:
            out_.align(Alignment::Right);
            return;
        // Sets the alignment to Left at once and the style to its defaults through the same path
        // as the other style tags.
        case Tag::Reset:
            out_.align(Alignment::Left);
            e = Style{};
            break;
        case Tag::BoldOn:
        case Tag::BoldOff:
            e.bold = a.tag == Tag::BoldOn;
            break;
        case Tag::DoubleWidthOn:
        case Tag::DoubleWidthOff:
            e.doubleWidth = a.tag == Tag::DoubleWidthOn;
            break;
        case Tag::DoubleHeightOn:
        case Tag::DoubleHeightOff:
            e.doubleHeight = a.tag == Tag::DoubleHeightOn;
            break;
        case Tag::CondensedOn:
        case Tag::CondensedOff:
            e.condensed = a.tag == Tag::CondensedOn;
            break;
        case Tag::None:
            return;
        }
        out_.style(e);
    }

    // afterBlock_ makes the next line end add no feed. endedWithCut_ tells run() that the job
    // already ends with a cut.
    void block(bool cut)
    {
        afterBlock_ = true;
        endedWithCut_ = cut;
    }

    const JobOptions &o_;
    Output out_;
    QrSettings qr_;
    BarcodeSettings bar_;
    bool afterBlock_ = false;
    bool endedWithCut_ = false;
};

} // namespace

// A fresh Interpreter per call, so settings changed by tags never reach the next copy.
QByteArray buildJob(const QString &text, const Dialect &dialect, const JobOptions &options)
{
    return Interpreter(dialect, options).run(text);
}

} // namespace corvane::escpos
