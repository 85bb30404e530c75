/*
 * Builds a 44-character key from validated fields: 43 fixed-width characters followed by a mod-11
 * check digit. Also picks the 8-digit code placed in the key: documentCode starts from a seed and
 * steps past the codes that refusedCode rejects.
 */
#include "platform/nfce/accesskey.h"

#include <algorithm>

namespace corvane::nfce {

namespace {
// Accepts digits and upper-case ASCII letters only.
bool keyCharacter(QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z'); }
} // namespace

// Weights run from 2 to 9 starting at the right, then restart at 2. A letter weighs its code minus
// '0', so 'A' counts as 17. A remainder of 0 or 1 gives 0; otherwise the digit is 11 minus the
// remainder, so a sum of 105 leaves 6 and gives 5.
std::optional<int> checkDigit(QStringView first43)
{
    if (first43.size() != 43)
        return std::nullopt;
    int sum = 0;
    int weight = 2;
    for (qsizetype i = first43.size() - 1; i >= 0; --i) {
        const QChar c = first43[i];
        if (!keyCharacter(c))
            return std::nullopt;
        sum += (c.unicode() - u'0') * weight;
        weight = weight == 9 ? 2 : weight + 1;
    }
    const int r = sum % 11;
    return r < 2 ? 0 : 11 - r;
}

std::optional<QString> accessKey(const KeyFields &f)
{
    // The last two CNPJ characters must be digits; the others may also be upper-case letters.
    const bool cnpjOk = f.cnpj.size() == 14 && f.cnpj[12].isDigit() && f.cnpj[13].isDigit() &&
                        std::all_of(f.cnpj.begin(), f.cnpj.end(), keyCharacter);
    if (f.cUF < 11 || f.cUF > 53 || f.year < 2000 || f.year > 2099 || f.month < 1 || f.month > 12 || !cnpjOk ||
        f.model < 0 || f.model > 99 || f.series < 0 || f.series > 999 || f.number < 1 || f.number > 999999999 ||
        f.emissionType < 1 || f.emissionType > 9 || f.code < 0 || f.code > 99999999)
        return std::nullopt;
    // The widths 2+2+2+14+2+3+9+1+8 add up to 43; emissionType is one digit because of its range.
    const QString first43 = QStringLiteral("%1%2%3%4%5%6%7%8%9")
                                .arg(f.cUF, 2, 10, QLatin1Char('0'))
                                .arg(f.year % 100, 2, 10, QLatin1Char('0'))
                                .arg(f.month, 2, 10, QLatin1Char('0'))
                                .arg(f.cnpj)
                                .arg(f.model, 2, 10, QLatin1Char('0'))
                                .arg(f.series, 3, 10, QLatin1Char('0'))
                                .arg(f.number, 9, 10, QLatin1Char('0'))
                                .arg(f.emissionType)
                                .arg(f.code, 8, 10, QLatin1Char('0'));
    const std::optional<int> dv = checkDigit(first43);
    if (!dv)
        return std::nullopt;
    return first43 + QString::number(*dv);
}

bool refusedCode(int code, qint64 number)
{
    if (code == number)
        return true;
    // A code is refused when it equals the number, when all eight digits are equal such as
    // 77777777, or when it is an ascending run that wraps from 9 to 0, such as 78901234.
    const QString digits = QStringLiteral("%1").arg(code, 8, 10, QLatin1Char('0'));
    bool repeated = true, run = true;
    for (int i = 1; i < 8; ++i) {
        repeated = repeated && digits[i] == digits[0];
        run = run && digits[i].unicode() - u'0' == (digits[i - 1].unicode() - u'0' + 1) % 10;
    }
    return repeated || run;
}

int documentCode(qint64 seed, qint64 number)
{
    // Brings any seed, negative ones included, into 0..99999999, so a seed of -5 gives 99999995.
    // Refused codes then step forward by one, wrapping at 100000000.
    int code = static_cast<int>(((seed % 100000000) + 100000000) % 100000000);
    while (refusedCode(code, number))
        code = (code + 1) % 100000000;
    return code;
}

} // namespace corvane::nfce
