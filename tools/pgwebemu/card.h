#pragma once
// What the emulated acquirer knows about a card: the check digit, the brand by BIN, the expiry
// and the masked forms of the number (the only forms it keeps).

#include <ctime>
#include <string>
#include <string_view>

namespace corvane::pgwebemu {

struct Card {
    std::string brand;       // VISA, MASTERCARD, ELO, AMEX, HIPERCARD, OUTROS
    std::string masked;      // first 6, '*' for the middle, last 4
    std::string shortMasked; // first 6, one '*', last 4
    int entryMode = 0;       // PWINFO_CARDENTMODE: 1 typed, 4 chip
    bool onPinpad = false;
};

bool luhnValid(std::string_view digits);
std::string brandOfPan(std::string_view pan);
// MMAA, valid through the last day of its month.
bool expiryValid(std::string_view mmaa, const std::tm &today);

// A typed card that passes the checks, masked; the caller wipes the number.
Card typedCard(std::string_view pan);
// The card the pin pad "reads": a test number of the brand set in the settings.
Card pinpadCard(const std::string &brand);

} // namespace corvane::pgwebemu
