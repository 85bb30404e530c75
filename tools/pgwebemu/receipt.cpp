/*
 * Builds fixed-width, 40-column receipt text for a transaction held in a Record of string fields
 * looked up by key, plus a daily summary of a list of such records. A missing field reads as an
 * empty string and a non-numeric amount as zero. Each line is cleaned and truncated by fit, laid
 * out by center or both, and joined with carriage returns by joinLines. receiptsFor renders one
 * shared body with different via headers, and summaryReport filters a log by status and day before
 * totalling.
 */
#include "receipt.h"

#include <charconv>

namespace corvane::pgwebemu {

namespace {

constexpr std::size_t kColumns = 40;

// A missing key yields an empty string, so every later comparison treats an absent field as empty.
std::string field(const Record &r, const char *key)
{
    const auto it = r.find(key);
    return it == r.end() ? std::string() : it->second;
}

// from_chars stops at the first non-digit, so "12ab" gives 12; on failure or overflow it leaves
// value untouched, so empty, non-numeric or out-of-range text gives 0.
long long number(const std::string &digits)
{
    long long value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
}

std::string fit(std::string line)
{
    // Bytes outside printable ASCII, including each byte of a multibyte character, become spaces
    // whether char is signed or unsigned.
    for (char &c : line) {
        if (c < 0x20 || c > 0x7E)
            c = ' ';
    }
    if (line.size() > kColumns)
        line.resize(kColumns);
    return line;
}

std::string center(const std::string &text)
{
    // Fitting first keeps the size at or below kColumns, so the subtraction cannot wrap; an
    // 18-character text gets (40-18)/2 = 11 leading spaces and no trailing padding.
    const std::string line = fit(text);
    return std::string((kColumns - line.size()) / 2, ' ') + line;
}

// left at the left margin, right at the right one.
std::string both(const std::string &left, const std::string &right)
{
    if (right.empty())
        return fit(left);
    // When the two parts plus a one-space gap exceed the width, they are joined with a single
    // space and the tail is cut off.
    if (left.size() + right.size() + 1 > kColumns)
        return fit(left + " " + right);
    // This path skips fit, so control bytes survive here until joinLines cleans the line; "VALOR"
    // (5) and an 8-character amount get 27 spaces between them.
    return left + std::string(kColumns - left.size() - right.size(), ' ') + right;
}

std::string joinLines(const std::vector<std::string> &lines)
{
    std::string text;
    for (const std::string &line : lines) {
        // The separator goes only between lines, with none after the last; an empty leading line
        // adds nothing and gets no separator after it.
        if (!text.empty())
            text += '\r';
        text += fit(line);
    }
    return text;
}

// AAAAMMDDhhmmss → DD/MM/AAAA and hh:mm:ss
std::string dateText(const std::string &dt, bool fourDigitYear = true)
{
    if (dt.size() < 8)
        return dt;
    // Day comes from characters 6–7, month from 4–5, and the year from 0–3, or from 2–3 in the
    // short form.
    return dt.substr(6, 2) + "/" + dt.substr(4, 2) + "/" + (fourDigitYear ? dt.substr(0, 4) : dt.substr(2, 2));
}

std::string timeText(const std::string &dt, bool seconds = true)
{
    // Without the full 14 characters the result is empty, and both() then prints the date alone.
    if (dt.size() < 14)
        return {};
    return dt.substr(8, 2) + ":" + dt.substr(10, 2) + (seconds ? ":" + dt.substr(12, 2) : "");
}

std::string title(const Record &r)
{
    // The checks run in priority order: a void wins over everything, then payment type 8, then
    // card type 2, and finally fintype, where any other or absent value falls to the default.
    if (field(r, "kind") == "void")
        return "CANCELAMENTO DE VENDA";
    if (field(r, "paymnttype") == "8")
        return "PAGAMENTO CARTEIRA DIGITAL";
    if (field(r, "cardtype") == "2")
        return "VENDA DEBITO";
    const std::string fin = field(r, "fintype");
    return fin == "4"   ? "VENDA CREDITO PARCELADO LOJA"
           : fin == "2" ? "VENDA CREDITO PARCELADO EMISSOR"
                        : "VENDA CREDITO A VISTA";
}

} // namespace

std::string formatMoney(long long cents)
{
    const bool negative = cents < 0;
    // Negating in unsigned arithmetic keeps the most negative value from overflowing.
    unsigned long long value = negative ? 0ULL - static_cast<unsigned long long>(cents) : cents;
    std::string units = std::to_string(value / 100);
    // Dots are inserted from the right so earlier offsets stay valid; 123456 cents gives units
    // "1234", one dot at 1, "1.234", and the result "R$ 1.234,56".
    for (int i = static_cast<int>(units.size()) - 3; i > 0; i -= 3)
        units.insert(static_cast<std::size_t>(i), ".");
    const unsigned long long rest = value % 100;
    return std::string("R$ ") + (negative ? "-" : "") + units + "," + (rest < 10 ? "0" : "") + std::to_string(rest);
}

Receipts receiptsFor(const Record &r, bool reprint)
{
    const bool isVoid = field(r, "kind") == "void";
    const std::string amount = formatMoney(number(field(r, "amount")));
    const std::string dt = field(r, "datetime");
    const long long instalments = number(field(r, "installments"));

    // The lambda captures by reference, so all three full-size variants share the same parsed
    // values and differ only in the via line.
    const auto body = [&](const std::string &via) {
        std::vector<std::string> lines;
        if (reprint)
            lines.push_back(center("REIMPRESSAO"));
        lines.push_back(center(field(r, "authsyst")));
        if (!via.empty())
            lines.push_back(center(via));
        lines.push_back(both("ESTABELECIMENTO", field(r, "virtmerch")));
        lines.push_back(center(title(r)));
        lines.push_back(field(r, "cardnamestd"));
        if (const std::string pan = field(r, "pan"); !pan.empty())
            lines.push_back(pan);
        lines.push_back(both(isVoid ? "VALOR CANCELADO" : "VALOR", amount));
        if (instalments > 1)
            lines.push_back(both("PARCELAS", std::to_string(instalments)));
        lines.push_back(both("NSU " + field(r, "nsu"), "AUT " + field(r, "authcode")));
        if (isVoid) {
            lines.push_back(both("NSU ORIGINAL", field(r, "orignsu")));
            lines.push_back(both("DATA ORIGINAL", dateText(field(r, "origdatetime"))));
        }
        lines.push_back(both(dateText(dt), timeText(dt)));
        // The password notice appears only on non-void receipts where card type is 2 and entry
        // mode is 4.
        if (field(r, "cardtype") == "2" && field(r, "entrymode") == "4" && !isVoid)
            lines.push_back(center("TRANSACAO AUTORIZADA COM SENHA"));
        return joinLines(lines);
    };

    Receipts receipts;
    receipts.full = body("");
    receipts.merchant = body("VIA ESTABELECIMENTO");
    receipts.holder = body("VIA CLIENTE");

    // When no pan is present, the card name stands in on the compact line.
    const std::string card = field(r, "pan").empty() ? field(r, "cardname") : field(r, "pan");
    // The compact form uses a two-digit year and no seconds, and shows instalments as "NX" only
    // when there are more than one.
    receipts.shortForm = joinLines({
        std::string(reprint ? "REIMP " : "") + (isVoid ? "CANCELAMENTO " : "") + field(r, "authsyst") + " " +
            field(r, "cardnamestd"),
        both(card, amount),
        both("NSU " + field(r, "nsu") + " AUT " + field(r, "authcode"),
             instalments > 1 ? std::to_string(instalments) + "X" : ""),
        both(dateText(dt, false) + " " + timeText(dt, false), "VIA CLIENTE"),
    });
    return receipts;
}

std::string summaryReport(const std::vector<Record> &log, const std::tm &day, const std::string &merchant)
{
    // Nine bytes hold the eight-digit YYYYMMDD key plus its terminator.
    char today[9];
    std::strftime(today, sizeof today, "%Y%m%d", &day);
    std::vector<std::string> sales, voids;
    long long salesTotal = 0, voidsTotal = 0;
    for (const Record &r : log) {
        // Only confirmed records whose datetime begins with that day's key are counted.
        if (field(r, "status") != "confirmed" || !field(r, "datetime").starts_with(today))
            continue;
        const long long amount = number(field(r, "amount"));
        if (field(r, "kind") == "void") {
            voids.push_back(both(field(r, "nsu") + " ORIG " + field(r, "orignsu"), formatMoney(amount)));
            voidsTotal += amount;
        } else {
            sales.push_back(both(field(r, "nsu") + " " + field(r, "cardnamestd").substr(0, 20), formatMoney(amount)));
            salesTotal += amount;
        }
    }

    const std::string rule(kColumns, '-');
    std::vector<std::string> lines{center("RELATORIO RESUMIDO"), center(dateText(today)),
                                   both("ESTABELECIMENTO", merchant), rule, "VENDAS"};
    if (sales.empty())
        lines.push_back("  NENHUMA");
    lines.insert(lines.end(), sales.begin(), sales.end());
    lines.push_back("CANCELAMENTOS");
    if (voids.empty())
        lines.push_back("  NENHUM");
    lines.insert(lines.end(), voids.begin(), voids.end());
    lines.push_back(rule);
    lines.push_back(both("VENDAS: " + std::to_string(sales.size()), formatMoney(salesTotal)));
    lines.push_back(both("CANCELAMENTOS: " + std::to_string(voids.size()), formatMoney(voidsTotal)));
    // The net total subtracts void amounts from sales, so voids are expected to be stored as
    // positive amounts.
    lines.push_back(both("TOTAL LIQUIDO", formatMoney(salesTotal - voidsTotal)));
    return joinLines(lines);
}

} // namespace corvane::pgwebemu
