/*
 * Checks and classifies card numbers for the emulated acquirer and builds the Card it keeps.
 * luhnValid and expiryValid decide whether a typed number is accepted, and brandOfPan names its
 * brand from its leading digits. typedCard and pinpadCard reduce the number to the two masked
 * forms through mask, so only the first six and last four digits survive. pinpadCard makes up a
 * number for a named brand, since no real card is read.
 */
#include "card.h"

#include <algorithm>
#include <array>

namespace corvane::pgwebemu {

namespace {

// Empty input is false, so luhnValid and expiryValid reject "" instead of treating it as a number.
bool allDigits(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Reads the first `length` characters as a decimal number and stops early at the end of the
// string: "4" with length 2 gives 4, not 40, so a short number falls outside the two-digit ranges.
// Non-digits are not checked here.
int prefixNumber(std::string_view pan, std::size_t length)
{
    int value = 0;
    for (std::size_t i = 0; i < length && i < pan.size(); ++i)
        value = value * 10 + (pan[i] - '0');
    return value;
}

// Fills the middle with '*' so the result has `length` characters: bin "476173", last4 "0010" and
// length 16 give six stars, and length 11 gives one. Callers must pass a length of at least bin
// plus last4.
std::string mask(std::string_view bin, std::string_view last4, std::size_t length)
{
    return std::string(bin) + std::string(length - bin.size() - last4.size(), '*') + std::string(last4);
}

} // namespace

// Starting from the rightmost digit, every second digit is doubled, and 9 is taken off when the
// double exceeds 9. The number is valid when the sum is a multiple of 10. For "79927398713" the
// sum is 70, so it passes.
bool luhnValid(std::string_view digits)
{
    if (!allDigits(digits))
        return false;
    int sum = 0;
    bool twice = false;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        int d = *it - '0';
        if (twice && (d *= 2) > 9)
            d -= 9;
        sum += d;
        twice = !twice;
    }
    return sum % 10 == 0;
}

std::string brandOfPan(std::string_view pan)
{
    // Elo and Hipercard ranges sit inside the Visa and Mastercard ones: look at them first.
    static constexpr std::array<std::string_view, 8> elo{"636368", "438935", "504175", "451416",
                                                         "636297", "5067",   "4576",   "4011"};
    static constexpr std::array<std::string_view, 2> hipercard{"606282", "3841"};
    const auto startsWithAny = [&](const auto &prefixes) {
        return std::any_of(prefixes.begin(), prefixes.end(), [&](std::string_view p) { return pan.starts_with(p); });
    };
    if (startsWithAny(elo))
        return "ELO";
    if (startsWithAny(hipercard))
        return "HIPERCARD";
    if (pan.starts_with("34") || pan.starts_with("37"))
        return "AMEX";
    // A prefix of "2221" gives four = 2221, which is MASTERCARD. A number starting "5067" never
    // gets here because it was already returned as ELO.
    const int two = prefixNumber(pan, 2);
    const int four = prefixNumber(pan, 4);
    if ((two >= 51 && two <= 55) || (four >= 2221 && four <= 2720))
        return "MASTERCARD";
    if (pan.starts_with("4"))
        return "VISA";
    return "OUTROS";
}

bool expiryValid(std::string_view mmaa, const std::tm &today)
{
    if (mmaa.size() != 4 || !allDigits(mmaa))
        return false;
    // The year is read as 2000 + AA, and month 00 or 13 is refused. A card dated "0325" passes
    // through March 2025 and fails from April 2025.
    const int month = prefixNumber(mmaa, 2);
    const int year = 2000 + prefixNumber(mmaa.substr(2), 2);
    if (month < 1 || month > 12)
        return false;
    const int thisYear = today.tm_year + 1900;
    const int thisMonth = today.tm_mon + 1;
    return year > thisYear || (year == thisYear && month >= thisMonth);
}

Card typedCard(std::string_view pan)
{
    Card card;
    card.brand = brandOfPan(pan);
    // The number must have at least 10 digits for substr to hold. The emulator only calls this
    // after it has checked for 13 to 19 digits.
    card.masked = mask(pan.substr(0, 6), pan.substr(pan.size() - 4), pan.size());
    card.shortMasked = mask(pan.substr(0, 6), pan.substr(pan.size() - 4), 11);
    card.entryMode = 1;
    return card;
}

Card pinpadCard(const std::string &brand)
{
    struct Sample {
        std::string_view brand, bin;
        std::size_t length;
    };
    static constexpr std::array<Sample, 5> samples{{{"VISA", "476173", 16},
                                                    {"MASTERCARD", "544828", 16},
                                                    {"ELO", "636368", 16},
                                                    {"AMEX", "376449", 15},
                                                    {"HIPERCARD", "606282", 16}}};
    const auto it = std::find_if(samples.begin(), samples.end(), [&](const Sample &s) { return s.brand == brand; });
    // An unknown brand gets the prefix "900000" and a length of 16, but card.brand still holds the
    // string it was given. The last four digits are always "0010".
    const std::string_view bin = it != samples.end() ? it->bin : "900000";
    const std::size_t length = it != samples.end() ? it->length : 16;
    Card card;
    card.brand = brand;
    card.masked = mask(bin, "0010", length);
    card.shortMasked = mask(bin, "0010", 11);
    card.entryMode = 4;
    card.onPinpad = true;
    return card;
}

} // namespace corvane::pgwebemu
