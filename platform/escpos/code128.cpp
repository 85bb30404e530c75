/*
 * Turns a byte string into Code 128 symbol values, then into a row of bar and space modules, then
 * into a one-bit picture. code128Values chooses set C or set B and appends the check and stop
 * symbols. code128Modules expands each value through kPatterns. code128Module picks how many dots
 * one module takes so the symbol fits the paper, and code128Image draws it. Each step feeds the
 * next, and none of them keeps state.
 */
#include "platform/escpos/code128.h"

namespace corvane::escpos {
namespace {

// Bar and space widths of each symbol value, bar first; the stop has a final 2-module bar.
constexpr const char *kPatterns[107] = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212", "221213",
    "221312", "231212", "112232", "122132", "122231", "113222", "123122", "123221", "223211", "221132",
    "221231", "213212", "223112", "312131", "311222", "321122", "321221", "312212", "322112", "322211",
    "212123", "212321", "232121", "111323", "131123", "131321", "112313", "132113", "132311", "211313",
    "231113", "231311", "112133", "112331", "132131", "113123", "113321", "133121", "313121", "211331",
    "231131", "213113", "213311", "213131", "311123", "311321", "331121", "312113", "312311", "332111",
    "314111", "221411", "431111", "111224", "111422", "121124", "121421", "141122", "141221", "112214",
    "112412", "122114", "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111",
    "111242", "121142", "121241", "114212", "124112", "124211", "411212", "421112", "421211", "212141",
    "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311", "113141",
    "114131", "311141", "411131", "211412", "211214", "211232", "2331112",
};

constexpr int kStartB = 104;
constexpr int kStartC = 105;
constexpr int kStop = 106;

} // namespace

bool code128SetC(const QByteArray &text)
{
    // Set C needs an even count because each of its symbols carries exactly two digits. "123"
    // therefore goes to set B.
    if (text.isEmpty() || text.size() % 2 != 0)
        return false;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

QList<int> code128Values(const QByteArray &text)
{
    // An empty text or one over 255 bytes yields no symbol at all, with no start or stop.
    if (text.isEmpty() || text.size() > 255)
        return {};
    QList<int> v;
    if (code128SetC(text)) {
        v.append(kStartC);
        // Each pair of digits is one value: "1234" gives start 105, then 12 and 34.
        for (qsizetype i = 0; i < text.size(); i += 2)
            v.append((text[i] - '0') * 10 + (text[i + 1] - '0'));
    } else {
        v.append(kStartB);
        for (const char c : text) {
            if (c < 32 || c > 126)
                return {};
            // A set B value is the byte minus 32, so 'A' (65) becomes 33. One unprintable byte
            // empties the whole result.
            v.append(c - 32);
        }
    }
    // The start symbol has weight 1, each data symbol is weighted by its position from 1, and the
    // sum is taken modulo 103. For "1234": 105 + 12*1 + 34*2 = 185, and 185 % 103 = 82.
    int sum = v.first();
    for (qsizetype i = 1; i < v.size(); ++i)
        sum += v[i] * int(i);
    v.append(sum % 103);
    v.append(kStop);
    return v;
}

QList<bool> code128Modules(const QList<int> &values)
{
    QList<bool> m;
    for (const int value : values) {
        // A value outside 0..106 empties the whole result instead of leaving a partial symbol.
        if (value < 0 || value > kStop)
            return {};
        bool bar = true;
        // Each pattern digit is a run width in modules, and the runs alternate, starting with a
        // bar.
        for (const char *w = kPatterns[value]; *w; ++w) {
            for (int k = 0; k < *w - '0'; ++k)
                m.append(bar);
            bar = !bar;
        }
    }
    return m;
}

int code128Module(const QList<bool> &modules, int requested, int widthDots)
{
    int module = qBound(1, requested, 6);
    // The request is first held to 1..6, then lowered one dot at a time. Example: 101 modules plus
    // two quiet zones of 10 make 121. At 3 dots that is 363 > 360, so the result is 2 (242). It
    // stops at 1 even if the symbol still does not fit.
    while (module > 1 && int(modules.size() + 2 * kCode128QuietModules) * module > widthDots)
        --module;
    return module;
}

QImage code128Image(const QList<bool> &modules, int dotsPerModule, int height, int quietModules)
{
    const int width = int(modules.size() + 2 * quietModules) * dotsPerModule;
    // qMax keeps the image at least 1x1 when there are no modules or the height is zero.
    QImage img(qMax(1, width), qMax(1, height), QImage::Format_Mono);
    img.setColor(0, qRgb(255, 255, 255));
    img.setColor(1, qRgb(0, 0, 0));
    // Index 0 is white, so filling with 0 makes the whole area light before the bars are set to
    // index 1.
    img.fill(0);
    for (qsizetype i = 0; i < modules.size(); ++i) {
        if (!modules[i])
            continue;
        // Bars are shifted right by the left quiet zone. The right quiet zone is simply the width
        // left unfilled.
        const int x0 = int(i + quietModules) * dotsPerModule;
        for (int y = 0; y < height; ++y) {
            for (int x = x0; x < x0 + dotsPerModule; ++x)
                img.setPixel(x, y, 1);
        }
    }
    return img;
}

} // namespace corvane::escpos
