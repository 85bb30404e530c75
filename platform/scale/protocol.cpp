/*
 * Describes the supported scale models in one table and turns the bytes a scale sent into a
 * Weight. decode picks one of three parsers by model: STX frames, Urano's "PESO" text and generic
 * streaming lines. Each scans the whole buffer, returns the result of the last complete frame, and
 * returns nothing while no frame is complete, so the caller can append bytes and call again. All
 * of them read the number itself with parseField.
 */
#include "platform/scale/protocol.h"

#include <QList>
#include <QString>
#include <algorithm>
#include <ostream>

namespace corvane::scale {

namespace {

constexpr char STX = 0x02;
constexpr char ETX = 0x03;
constexpr char LF = 0x0A;
constexpr char CR = 0x0D;
// A body longer than this lost its terminator: look for the next frame.
constexpr qsizetype kMaxBody = 32;

// modelInfo falls back to the first entry, so None must stay first; modelFromNumber matches
// numbers against the models listed here, so a model left out reads as None.
const ModelInfo kModels[] = {
    {Model::None, "Nenhuma", {}, {}, 8, 'N', 1, 9600},
    {Model::Filizola, "Filizola", QByteArray("\x05"), {}, 8, 'N', 1, 9600},
    {Model::Toledo, "Toledo Prix", QByteArray("\x05"), {}, 8, 'N', 1, 9600},
    {Model::Toledo8217, "Toledo 8217", QByteArray("W"), {}, 7, 'E', 1, 9600},
    // UDC models answer EOT instead of ENQ. Two stop bits: what one driver uses, and an 8N1
    // scale reads them as idle line.
    {Model::Urano, "Urano", QByteArray("\x05"), QByteArray("\x04"), 8, 'N', 2, 9600},
    {Model::Generic, "Genérica contínua", {}, {}, 8, 'N', 1, 9600},
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

Weight only(Reading reading) { return Weight{reading, {}}; }

// A weight field: I/N/S filling it, or an optional sign and a number. A number without a
// decimal separator has 3 implied decimals (01250 = 1,250 kg); ',' or '.' mark the decimals.
Weight parseField(QByteArrayView field)
{
    QByteArray c = field.toByteArray().trimmed();
    if (c.isEmpty())
        return only(Reading::Error);
    // A field of one repeated letter is a status; a repeated digit such as "000" falls through and
    // parses as 0.
    if (std::all_of(c.begin(), c.end(), [&](char x) { return x == c[0]; })) {
        switch (c[0]) {
        case 'I': return only(Reading::Unstable);
        case 'N': return only(Reading::Negative);
        case 'S': return only(Reading::Overload);
        default: break;
        }
    }
    bool negative = false;
    if (c[0] == '-' || c[0] == '+') {
        negative = c[0] == '-';
        c = c.mid(1).trimmed();
    }
    // With a comma present, dots are thousands separators: "1.234,5" becomes "1234.5". Without
    // one, a dot is the decimal point.
    if (c.contains(',')) {
        c.replace('.', QByteArray());
        c.replace(',', '.');
    }
    if (c.isEmpty() || c.count('.') > 1 || !std::all_of(c.begin(), c.end(), [](char x) { return isDigit(x) || x == '.'; }))
        return only(Reading::Error);
    std::optional<Currency> kg;
    if (c.contains('.')) {
        kg = Currency::parse(QString::fromLatin1(c));
    } else if (c.size() <= 9) {
        kg = Currency::fromUnits(c.toLongLong() * (Currency::kScale / 1000));
    }
    if (!kg)
        return only(Reading::Error);
    // A minus sign on a non-zero weight gives Negative; "-0,000" reads as Ok with zero kg.
    if (negative && *kg > Currency())
        return only(Reading::Negative);
    return Weight{Reading::Ok, *kg};
}

Weight status8217(char s)
{
    // Bits are tested by priority: a status of 0x03 is Overload, not Unstable.
    if (s & 0x02)
        return only(Reading::Overload);
    if (s & 0x04)
        return only(Reading::Negative);
    if (s & 0x01)
        return only(Reading::Unstable);
    return only(Reading::Error);   // 0x40 bad command, or nothing we can weigh with
}

// STX body (ETX | CR). The 8217 also sends STX '?' status CR, whose status byte may be any value.
std::optional<Weight> decodeStx(Model model, QByteArrayView d)
{
    std::optional<Weight> last;
    const qsizetype n = d.size();
    qsizetype k = 0;
    while (k < n) {
        if (d[k] != STX) {
            ++k;
            continue;
        }
        const qsizetype j = k + 1;
        if (model == Model::Toledo8217 && j < n && d[j] == '?') {
            // STX '?' status CR needs three bytes after STX; with fewer the frame is incomplete
            // and scanning stops, keeping what earlier frames gave. When the byte after the status
            // is not CR, scanning resumes at '?', which is not STX, and so moves on to the next
            // STX.
            if (j + 2 >= n)
                break;
            if (d[j + 2] == CR) {
                last = status8217(d[j + 1]);
                k = j + 3;
            } else {
                k = j;
            }
            continue;
        }
        qsizetype m = j;
        while (m < n && d[m] != ETX && d[m] != CR && d[m] != STX && m - j <= kMaxBody)
            ++m;
        // m == n means the body has no terminator yet, so wait for more bytes. An STX inside the
        // body, or a body over kMaxBody bytes, restarts the scan at m.
        if (m == n)
            break;
        if (d[m] == STX || m - j > kMaxBody) {
            k = m;
            continue;
        }
        QByteArrayView body = d.sliced(j, m - j);
        // 8217: a trailing N marks a net weight.
        if (model == Model::Toledo8217 && body.size() > 1 && body.back() == 'N' && isDigit(body[0]))
            body.chop(1);
        last = parseField(body);
        k = m + 1;
    }
    return last;
}

// Urano: "PESO L:  1,234kg" (or "PESO: ...") among other lines; TARA and price lines are not weights.
std::optional<Weight> decodeUrano(QByteArrayView d)
{
    std::optional<Weight> last;
    const auto fieldEnd = [](char c) { return c == CR || c == LF || c == STX || c == ETX; };
    const qsizetype n = d.size();
    for (qsizetype p = d.indexOf(QByteArrayView("PESO")); p >= 0; p = d.indexOf(QByteArrayView("PESO"), p + 4)) {
        qsizetype q = p + 4;
        // The colon must come within 12 bytes of "PESO" and before any line end, so "PESO L:"
        // matches and a "PESO" far from a colon is skipped.
        while (q < n && q - p < 12 && d[q] != ':' && !fieldEnd(d[q]))
            ++q;
        if (q >= n || d[q] != ':')
            continue;
        const auto unitAt = [&](qsizetype i) { return (d[i] == 'k' || d[i] == 'K') && i + 1 < n && (d[i + 1] == 'g' || d[i + 1] == 'G'); };
        qsizetype e = q + 1;
        // The value runs to a line end or to "kg" in either case; reaching the buffer's end means
        // the line is still arriving, and that match is skipped.
        while (e < n && !fieldEnd(d[e]) && !unitAt(e))
            ++e;
        if (e == n)
            continue;
        last = parseField(d.sliced(q + 1, e - q - 1));
    }
    return last;
}

// Generic streaming: "ST,GS,+  1.234kg" lines; US in motion, OL overload, a '-' weight negative.
std::optional<Weight> decodeGeneric(QByteArrayView d)
{
    std::optional<Weight> last;
    qsizetype start = 0;
    for (qsizetype i = 0; i < d.size(); ++i) {
        // Only lines closed by CR or LF are read; a trailing partial line waits for the next call,
        // and the empty line between CR and LF has too few fields to count.
        if (d[i] != CR && d[i] != LF)
            continue;
        const QByteArray line = d.sliced(start, i - start).toByteArray().trimmed();
        start = i + 1;
        const QList<QByteArray> fields = line.split(',');
        if (fields.size() < 2)
            continue;
        const QByteArray state = fields.front().trimmed();
        // OL is an overload whatever the weight field holds; states other than ST, US and OL are
        // ignored.
        if (state == "OL") {
            last = only(Reading::Overload);
            continue;
        }
        if (state != "ST" && state != "US")
            continue;
        QByteArray field = fields.back().trimmed();
        // Lowercased only for the test, so "KG" passes too. Example: "+  1.234kg" is chopped to "+
        // 1.234", which parseField reads as 1,234 kg.
        if (!field.toLower().endsWith("kg")) {
            last = only(Reading::Error);
            continue;
        }
        field.chop(2);
        Weight weight = parseField(field);
        // Only an Ok reading becomes Unstable; a status from parseField, such as Negative, is
        // kept.
        if (state == "US" && weight.reading == Reading::Ok)
            weight = only(Reading::Unstable);
        last = weight;
    }
    return last;
}

} // namespace

Model modelFromNumber(int number)
{
    for (const ModelInfo &info : kModels) {
        if (static_cast<int>(info.model) == number)
            return info.model;
    }
    return Model::None;
}

const ModelInfo &modelInfo(Model model)
{
    for (const ModelInfo &info : kModels) {
        if (info.model == model)
            return info;
    }
    return kModels[0];
}

std::ostream &operator<<(std::ostream &out, const Weight &weight)
{
    // Indexed by the Reading value, so the names must follow the order of Reading's enumerators.
    static const char *const kNames[] = {"Ok", "Unstable", "Negative", "Overload", "NoReply", "Error"};
    out << kNames[static_cast<int>(weight.reading)];
    if (weight.reading == Reading::Ok)
        out << ' ' << weight.kg.toSqlText().toStdString();
    return out;
}

std::optional<Weight> decode(Model model, QByteArrayView received)
{
    switch (model) {
    case Model::Filizola:
    case Model::Toledo:
    case Model::Toledo8217:
        return decodeStx(model, received);
    case Model::Urano:
        return decodeUrano(received);
    case Model::Generic:
        return decodeGeneric(received);
    // None has no parser and reads like an incomplete reply.
    case Model::None:
        break;
    }
    return std::nullopt;
}

} // namespace corvane::scale
