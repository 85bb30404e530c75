#pragma once
// Receipts as the acquirer sends them: at most 40 columns, "\r" between lines, printable ASCII.

#include "store.h"

#include <ctime>
#include <string>
#include <vector>

namespace corvane::pgwebemu {

struct Receipts {
    std::string full;      // PWINFO_RCPTFULL
    std::string merchant;  // PWINFO_RCPTMERCH, "VIA ESTABELECIMENTO"
    std::string holder;    // PWINFO_RCPTCHOLDER, "VIA CLIENTE"
    std::string shortForm; // PWINFO_RCPTCHSHORT, at most 4 lines
};

std::string formatMoney(long long cents); // "R$ 1.234,56"

Receipts receiptsFor(const Record &transaction, bool reprint);

// The day's confirmed sales and voids with their totals.
std::string summaryReport(const std::vector<Record> &log, const std::tm &day, const std::string &merchant);

} // namespace corvane::pgwebemu
