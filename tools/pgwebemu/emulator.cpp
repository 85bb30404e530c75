// The PayGo Web client library's C interface over a scripted acquirer and pin pad, so that the
// till's TEF client runs for real where neither the vendor library nor a pin pad is installed.
// The till loads it with dlopen exactly as it loads the vendor library; only the PW_ functions
// are exported.

#include "card.h"
#include "receipt.h"
#include "store.h"

#include "platform/tef/pgweb.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

// extern "C" keeps the PW_ names unmangled, so the till's dlsym finds them under the vendor
// library's names.
#define PW_EXPORT extern "C" __attribute__((visibility("default")))

namespace corvane::pgwebemu {

namespace {

namespace pw = corvane::tef::pgweb;

using Options = std::vector<std::pair<std::string, std::string>>; // menu text, value

// Stored as virtmerch on every approved record. A confirmation has to echo it, because
// confirmation() matches the virtmerch field exactly.
constexpr std::string_view kMerchant = "123456"; // PWINFO_VIRTMERCH
constexpr std::string_view kCancelled = "OPERACAO CANCELADA";
constexpr std::string_view kNotFound = "TRANSACAO ORIGINAL NAO ENCONTRADA";
constexpr std::string_view kWriteError = "ERRO DE GRAVACAO NO DIRETORIO DE TRABALHO";
// Caps the "PARAMETRO AUSENTE" message built in checkParameters. Names that would push it past 80
// characters are left out of the text.
constexpr std::size_t kResultMsgMax = 80;

// Operations reached through the administrative menu that a till may also start directly.
constexpr Byte kOperCommTest = 0x14;
// newTransac accepts both codes next to the pw OPER_ ones, and exec sends them to summary() or
// commTest().
constexpr Byte kOperSummary = 0x15;

// Copies at most N-1 characters and always ends with a terminator, so longer text is cut off
// without an error.
template <std::size_t N> void put(char (&dst)[N], std::string_view text)
{
    const std::size_t n = std::min(N - 1, text.size());
    std::memcpy(dst, text.data(), n);
    dst[n] = '\0';
}

// Passes only when the length is within [min, max] and every character is an ASCII digit. With min
// 0, an empty string would pass.
bool digits(std::string_view s, std::size_t min, std::size_t max)
{
    return s.size() >= min && s.size() <= max &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Callers check digits() first; at most 18 digits fit.
long long toNumber(std::string_view s)
{
    // Eighteen decimal digits stay below the long long limit of about 9.22e18, so 18 nines still
    // fit. Any digits past the eighteenth are ignored.
    long long value = 0;
    for (char c : s.substr(0, 18))
        value = value * 10 + (c - '0');
    return value;
}

// Typed references may come with or without leading zeros.
bool sameNumber(std::string_view a, std::string_view b)
{
    // Leading zeros are stripped, so "000123" equals "123", and "0" equals "000" because both
    // become empty. Both sides must still be 1 to 50 digits.
    const auto strip = [](std::string_view s) {
        const auto first = s.find_first_not_of('0');
        return first == std::string_view::npos ? std::string_view() : s.substr(first);
    };
    return digits(a, 1, 50) && digits(b, 1, 50) && strip(a) == strip(b);
}

// DDMMAA
bool validDate(std::string_view ddmmaa)
{
    // Day 1–31 and month 1–12 are checked separately and the year is not checked, so the date is
    // not matched against the length of its month.
    if (!digits(ddmmaa, 6, 6))
        return false;
    const long long day = toNumber(ddmmaa.substr(0, 2));
    const long long month = toNumber(ddmmaa.substr(2, 2));
    return day >= 1 && day <= 31 && month >= 1 && month <= 12;
}

std::string field(const Record &r, const char *key)
{
    const auto it = r.find(key);
    return it == r.end() ? std::string() : it->second;
}

std::tm localNow(int secondsAhead = 0)
{
    // The shift is applied before the conversion, so an offset that crosses midnight or a month
    // end is handled by localtime_r. localtime_r is the reentrant POSIX form.
    const std::time_t t = std::time(nullptr) + secondsAhead;
    std::tm out{};
    localtime_r(&t, &out);
    return out;
}

std::string stamp(const std::tm &t, const char *format)
{
    char text[32];
    // strftime returns 0 when the text would not fit in 32 bytes, and this then yields an empty
    // string.
    return std::strftime(text, sizeof text, format, &t) ? text : "";
}

// PWINFO_IDLEPROCTIME: the till calls PW_iIdleProc again within the hour.
std::string idleProcTime()
{
    // Produces twelve digits, YYMMDDhhmmss, one hour from now.
    return stamp(localNow(3600), "%y%m%d%H%M%S");
}

void wipe(std::string &s)
{
    // explicit_bzero is not removed by the optimiser the way a plain memset before clear could be.
    // clear() then empties the string but keeps its buffer.
    explicit_bzero(s.data(), s.size());
    s.clear();
}

std::string padded(long long n, std::size_t width)
{
    std::string s = std::to_string(n);
    // Pads with zeros up to the width but never cuts: padded(7, 6) is "000007", and
    // padded(1234567, 6) stays "1234567".
    return s.size() < width ? std::string(width - s.size(), '0') + s : s;
}

// A dynamic payment code in the EMV merchant-presented layout (ID, two-digit length, value),
// closed by its CRC16-CCITT.
std::string qrPayload(long long cents)
{
    // Builds the ID, then the length as two digits, then the value. tlv("54", "12.50") is
    // "540512.50", and the nested calls put whole TLV strings inside fields 26 and 62.
    const auto tlv = [](std::string_view id, std::string_view value) {
        return std::string(id) + padded(static_cast<long long>(value.size()), 2) + std::string(value);
    };
    std::random_device random;
    static const char hex[] = "0123456789abcdef";
    std::string txid;
    // The 32 random lowercase hex digits go into the URL in full, and their first 25 go into
    // sub-field 05 of field 62.
    for (int i = 0; i < 32; ++i)
        txid += hex[random() % 16];
    // Cents become reais with two decimals: 1250 gives "12.50" and 5 gives "0.05".
    const std::string amount = std::to_string(cents / 100) + "." + padded(cents % 100, 2);
    std::string payload = tlv("00", "01") + tlv("01", "12") +
                          tlv("26", tlv("00", "br.gov.bcb.pix") + tlv("25", "pix.emulador.invalid/qr/v2/" + txid)) +
                          tlv("52", "0000") + tlv("53", "986") + tlv("54", amount) + tlv("58", "BR") +
                          tlv("59", "LOJA EMULADA") + tlv("60", "SAO PAULO") +
                          tlv("62", tlv("05", txid.substr(0, 25))) + "6304";
    // "6304" is the ID and length of the CRC field itself and is appended before the CRC runs, so
    // the checksum covers them. The register starts at 0xFFFF and processes each byte most
    // significant bit first.
    unsigned crc = 0xFFFF;
    for (unsigned char c : payload) {
        crc ^= static_cast<unsigned>(c) << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) & 0xFFFF : (crc << 1) & 0xFFFF;
    }
    // Appends the 16-bit CRC as four uppercase hex digits, most significant nibble first.
    for (int shift = 12; shift >= 0; shift -= 4)
        payload += "0123456789ABCDEF"[(crc >> shift) & 0xF];
    return payload;
}

bool isConfirmation(Uint32 status)
{
    // Only these two statuses confirm. A status that is neither this nor one of isUndo's makes
    // confirmation() return INVPARAM.
    return status == pw::CNF_CNF_AUTO || status == pw::CNF_CNF_MANU_AUT;
}

bool isUndo(Uint32 status)
{
    switch (status) {
    case pw::CNF_REV_MANU_AUT:
    case pw::CNF_REV_PRN_AUT:
    case pw::CNF_REV_DISP_AUT:
    case pw::CNF_REV_COMM_AUT:
    case pw::CNF_REV_ABORT:
    case pw::CNF_REV_OTHER_AUT:
    case pw::CNF_REV_PWR_AUT:
    case pw::CNF_REV_FISC_AUT:
        return true;
    default:
        return false;
    }
}

// None means the pin pad is idle. Card and Pin complete a capture request, and Other covers
// messages and commands that change no transaction state.
enum class PinpadTask { None, Card, Pin, Other };

// The state of one pin pad task, advanced only by eventLoop. abortPinpad sets aborted, and the
// next eventLoop call turns it into CANCEL.
struct Pinpad {
    PinpadTask task = PinpadTask::None;
    bool aborted = false;
    // Counts eventLoop calls for the current task, which completes once this reaches
    // settings_.pinpadPolls.
    int polls = 0;
    std::string message;

    bool running() const { return task != PinpadTask::None; }
};

// Replaced by a fresh one at each newTransac. Its fields build up over successive exec calls until
// finish() closes it.
struct Transaction {
    Transaction()
    {
        pan.reserve(32);
        expiry.reserve(8);
    }

    Byte oper = 0;
    bool open = false;
    std::map<Word, std::string> params; // what the till gave, except the typed card
    std::string pan, expiry;            // the typed card until it is checked
    std::optional<Card> card;
    bool pinDone = false;
    bool pendingChecked = false;
    bool aborted = false;           // the pin pad capture was aborted
    // Starts at -1, meaning the QR code has not been shown. wallet() shows it while qrShown is
    // below settings_.qrQueries, so with qrQueries 2 the till sees the QR code 3 times before the
    // sale is decided: the first showing and two waiting ones.
    int qrShown = -1;               // ExecTransac calls that showed the QR code, after the first
    std::optional<Record> original; // the sale being voided
    // Set back to 0 at the start of each exec call. While it is 0, startPinpad refuses indexed
    // captures.
    Byte asked = 0;                 // PWDAT of the outstanding capture request
    Uint32 askedEntry = 0;          // its ulTipoEntradaCartao

    void wipeCard()
    {
        wipe(pan);
        wipe(expiry);
    }
};

class Emulator {
public:
    // Public so that locked() and hostDelay() can take it. Every exported entry point runs its
    // member call under it.
    std::mutex mutex;

    // Before init the settings have not been read, so every delay is 0.
    int delayMs() const { return initialised_ ? settings_.delayMs : 0; }
    int approvalDelayMs() const { return initialised_ ? settings_.approvalDelayMs : 0; }
    int confirmationDelayMs() const { return initialised_ ? settings_.confirmationDelayMs : 0; }

    // Succeeds only once per process: a second call returns INVCALL. The settings come from the
    // store in the given folder, and the till gets a first IDLEPROCTIME.
    Int16 init(const char *dir)
    {
        if (initialised_)
            return pw::INVCALL;
        if (!dir || !Store::usable(dir))
            return pw::WRITERR;
        store_.emplace(dir);
        settings_ = store_->settings();
        initialised_ = true;
        results_[pw::IDLEPROCTIME] = idleProcTime();
        return pw::OK;
    }

    Int16 newTransac(Byte oper)
    {
        if (!initialised_)
            return pw::DLLNOTINIT;
        // The old number is wiped before the Transaction is replaced. The results are cleared too,
        // so getResult no longer returns anything from the previous transaction.
        trn_.wipeCard();
        trn_ = Transaction{};
        pinpad_ = Pinpad{};
        results_.clear();
        switch (oper) {
        case pw::OPER_SALE:
        case pw::OPER_SALEVOID:
        case pw::OPER_ADMIN:
        case pw::OPER_REPRINT:
        case pw::OPER_NULL:
        case kOperCommTest:
        case kOperSummary:
            break;
        default:
            // trn_ has already been reset with open false, so after this refusal exec answers
            // TRNNOTINIT until a supported operation starts.
            results_[pw::RESULTMSG] = "OPERACAO NAO SUPORTADA";
            return pw::INVPARAM;
        }
        // The settings are read again from the store at each new transaction, so a transaction
        // uses the values current when it began.
        settings_ = store_->settings();
        trn_.oper = oper;
        trn_.open = true;
        return pw::OK;
    }

    Int16 addParam(Word id, const char *value)
    {
        if (!initialised_)
            return pw::DLLNOTINIT;
        if (!trn_.open)
            return pw::TRNNOTINIT;
        if (!value)
            return pw::INVPARAM;
        const std::string_view text(value);
        // Only printable ASCII from 0x20 to 0x7E is accepted. An empty value passes and counts as
        // given but empty.
        if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; }))
            return pw::INVPARAM;
        // The card number and expiry are kept apart from params so that wipeCard() can clear them,
        // and so they never reach a Record.
        if (id == pw::CARDFULLPAN) {
            wipe(trn_.pan);
            trn_.pan = text;
        } else if (id == pw::CARDEXPDATE) {
            wipe(trn_.expiry);
            trn_.expiry = text;
        } else {
            trn_.params[id] = text;
        }
        return pw::OK;
    }

    Int16 exec(PW_GetData *requests, Int16 *count)
    {
        if (!initialised_)
            return pw::DLLNOTINIT;
        if (!trn_.open)
            return pw::TRNNOTINIT;
        if (!requests || !count || *count < 1)
            return pw::INVPARAM;
        // While a pin pad task runs, exec is refused. An aborted task lets exec through so that it
        // can report the cancellation or go on with a typed number.
        if (pinpad_.running() && !pinpad_.aborted)
            return pw::INVCALL;
        // Remembered only for this call, so that request() and finish() can write the capture
        // request and its count.
        out_ = requests;
        count_ = count;
        *count = 0;
        trn_.asked = 0;

        // Typing the card number aborts the pin pad without cancelling.
        if (trn_.aborted && trn_.pan.empty())
            return finish(pw::CANCEL, kCancelled);
        trn_.aborted = false;
        if (const auto refused = checkParameters())
            return *refused;
        // Checked once per transaction, on the first exec that passes checkParameters. A pending
        // record left in the store is reported with its five identifiers, and the transaction ends
        // until the till confirms or undoes it.
        if (!trn_.pendingChecked) {
            trn_.pendingChecked = true;
            if (const auto pending = store_->pending()) {
                results_[pw::PNDAUTHSYST] = field(*pending, "authsyst");
                results_[pw::PNDVIRTMERCH] = field(*pending, "virtmerch");
                results_[pw::PNDREQNUM] = field(*pending, "reqnum");
                results_[pw::PNDAUTLOCREF] = field(*pending, "locref");
                results_[pw::PNDAUTEXTREF] = field(*pending, "nsu");
                return finish(pw::FROMHOSTPENDTRN, "EXISTE TRANSACAO PENDENTE");
            }
        }
        // The default branch also covers OPER_NULL, which newTransac accepts, so it behaves like a
        // communication test.
        switch (trn_.oper) {
        case pw::OPER_SALE:
            return sale();
        case pw::OPER_SALEVOID:
            return saleVoid();
        case pw::OPER_ADMIN:
            return admin();
        case pw::OPER_REPRINT:
            return reprint();
        case kOperSummary:
            return summary();
        default:
            return commTest();
        }
    }

    Int16 getResult(Int16 info, char *data, Uint32 size)
    {
        if (!initialised_)
            return pw::DLLNOTINIT;
        if (!data)
            return pw::INVPARAM;
        // Codes above 0x7FFF arrive as the same 16 bits in a signed number.
        const auto it = results_.find(static_cast<Word>(info));
        if (it == results_.end())
            return pw::NODATA;
        // The buffer must hold the terminator as well: a 6-character value needs a size of at
        // least 7, and a size of exactly 6 returns BUFOVFLW.
        if (it->second.size() >= size)
            return pw::BUFOVFLW;
        std::memcpy(data, it->second.c_str(), it->second.size() + 1);
        return pw::OK;
    }

    Int16 confirmation(Uint32 status, const char *reqNum, const char *locRef, const char *extRef, const char *virtMerch,
                       const char *authSyst)
    {
        if (!initialised_)
            return pw::DLLNOTINIT;
        const bool confirm = isConfirmation(status);
        if (!confirm && !isUndo(status))
            return pw::INVPARAM;
        const auto text = [](const char *s) { return std::string(s ? s : ""); };
        // All five identifiers must match exactly, and a null pointer counts as an empty string.
        const auto matches = [&](const Record &r) {
            return field(r, "reqnum") == text(reqNum) && field(r, "locref") == text(locRef) &&
                   field(r, "nsu") == text(extRef) && field(r, "virtmerch") == text(virtMerch) &&
                   field(r, "authsyst") == text(authSyst);
        };
        // IDLEPROCTIME is refreshed even when the confirmation is later refused.
        results_[pw::IDLEPROCTIME] = idleProcTime();
        // A matching pending record is closed as "confirmed" or "undone" with the raw status, and
        // a failure to write it becomes WRITERR.
        if (auto pending = store_->pending(); pending && matches(*pending)) {
            Record resolved = *pending;
            resolved["status"] = confirm ? "confirmed" : "undone";
            resolved["confirmation"] = std::to_string(status);
            return store_->resolvePending(resolved) ? pw::OK : pw::WRITERR;
        }
        // Told again after a restart: the first word stands.
        const auto log = store_->log();
        if (std::any_of(log.begin(), log.end(), matches))
            return pw::OK;
        // Neither pending nor already logged, so INVPARAM is returned.
        return pw::INVPARAM;
    }

    Int16 waitConfirmation() const { return initialised_ ? pw::OK : pw::DLLNOTINIT; }

    Int16 idleProc()
    {
        if (!initialised_)
            return pw::DLLNOTINIT;
        results_[pw::IDLEPROCTIME] = idleProcTime();
        return pw::OK;
    }

    // A pin pad capture for entry `index` of the last capture request, or a direct command.
    Int16 startPinpad(PinpadTask task, std::optional<Uint16> index, std::string message)
    {
        if (!initialised_)
            return pw::DLLNOTINIT;
        if (pinpad_.running() && !pinpad_.aborted)
            return pw::INVCALL;
        // Only index 0 exists, because request() always fills a single entry. A card read needs an
        // outstanding DAT_CARDINF whose entry type has bit 2 set: captureCard sets 3 for this, and
        // 1 when settings_.typedCard is set, which refuses the pin pad. A PIN needs an outstanding
        // DAT_PPENCPIN.
        if (index) {
            if (!trn_.open || trn_.asked == 0)
                return pw::INVCALL;
            if (*index >= 1)
                return pw::INVPARAM;
            if (task == PinpadTask::Card && (trn_.asked != pw::DAT_CARDINF || !(trn_.askedEntry & 2)))
                return pw::INVCALL;
            if (task == PinpadTask::Pin && trn_.asked != pw::DAT_PPENCPIN)
                return pw::INVCALL;
        }
        // Replaces any aborted task that eventLoop has not yet turned into CANCEL.
        pinpad_ = Pinpad{task, false, 0, std::move(message)};
        return pw::OK;
    }

    Int16 eventLoop(char *display, Uint32 size)
    {
        if (!initialised_)
            return pw::DLLNOTINIT;
        if (!pinpad_.running())
            return pw::INVCALL;
        if (!display || size == 0)
            return pw::INVPARAM;
        // The display is emptied first, so every answer other than DISPLAY leaves an empty string.
        display[0] = '\0';
        if (pinpad_.aborted) {
            pinpad_ = Pinpad{};
            return pw::CANCEL;
        }
        // With pinpadPolls 3, the calls return DISPLAY, NOTHING, NOTHING and then OK. With 0, the
        // first call completes at once. On completion a card read stores the sample card and a PIN
        // read marks the PIN as done.
        if (pinpad_.polls >= settings_.pinpadPolls) {
            if (pinpad_.task == PinpadTask::Card && trn_.open)
                trn_.card = pinpadCard(settings_.brand);
            else if (pinpad_.task == PinpadTask::Pin && trn_.open)
                trn_.pinDone = true;
            pinpad_ = Pinpad{};
            return pw::OK;
        }
        if (pinpad_.polls == 0) {
            // polls is not advanced here, so the till can call again with a larger buffer and
            // still get the message.
            if (pinpad_.message.size() >= size)
                return pw::BUFOVFLW;
            std::memcpy(display, pinpad_.message.c_str(), pinpad_.message.size() + 1);
            ++pinpad_.polls;
            return pw::DISPLAY;
        }
        ++pinpad_.polls;
        return pw::NOTHING;
    }

    Int16 abortPinpad()
    {
        if (!initialised_)
            return pw::DLLNOTINIT;
        // Aborting while idle returns OK and changes nothing. Other tasks never mark the
        // transaction as aborted.
        if (pinpad_.running()) {
            pinpad_.aborted = true;
            if (pinpad_.task != PinpadTask::Other && trn_.open)
                trn_.aborted = true;
        }
        return pw::OK;
    }

private:
    std::string param(Word id) const
    {
        const auto it = trn_.params.find(id);
        return it == trn_.params.end() ? std::string() : it->second;
    }

    long long autcap() const
    {
        const std::string cap = param(pw::AUTCAP);
        // A value that is not 1 to 9 digits gives 0, which means no capabilities.
        return digits(cap, 1, 9) ? toNumber(cap) : 0;
    }

    // Closes the transaction, so any later exec answers TRNNOTINIT until newTransac. It also wipes
    // the typed card and reports zero capture requests.
    Int16 finish(Int16 ret, std::string_view message)
    {
        results_[pw::RESULTMSG] = std::string(message);
        results_[pw::IDLEPROCTIME] = idleProcTime();
        trn_.open = false;
        trn_.wipeCard();
        *count_ = 0;
        return ret;
    }

    // A refusal the till can fix with PW_iAddParam before calling again.
    Int16 refuse(Int16 ret, std::string_view message)
    {
        results_[pw::RESULTMSG] = std::string(message);
        return ret;
    }

    PW_GetData &request(Byte kind, Word id, std::string_view prompt)
    {
        // Writes only out_[0], whatever the till's array holds. Erasing the parameter means an old
        // value can never stand in for the answer to this request.
        PW_GetData &d = out_[0];
        std::memset(&d, 0, sizeof d);
        d.wIdentificador = id;
        d.bTipoDeDado = kind;
        put(d.szPrompt, prompt);
        d.bNumeroCapturas = 1;
        trn_.params.erase(id);
        trn_.asked = kind;
        trn_.askedEntry = 0;
        *count_ = 1;
        return d;
    }

    Int16 menu(Word id, std::string_view prompt, const Options &options)
    {
        PW_GetData &d = request(pw::DAT_MENU, id, prompt);
        // Options beyond PWMENU_MAXINTENS are dropped.
        d.bNumOpcoesMenu = static_cast<Byte>(std::min<std::size_t>(options.size(), PWMENU_MAXINTENS));
        for (std::size_t i = 0; i < d.bNumOpcoesMenu; ++i) {
            put(d.vszTextoMenu[i], options[i].first);
            put(d.vszValorMenu[i], options[i].second);
        }
        d.bTeclasDeAtalho = 1;
        return pw::MOREDATA;
    }

    PW_GetData &typed(Word id, std::string_view prompt, Byte minLength, Byte maxLength)
    {
        PW_GetData &d = request(pw::DAT_TYPED, id, prompt);
        d.bTiposEntradaPermitidos = pw::TYP_NUMERIC;
        d.bTamanhoMinimo = minLength;
        d.bTamanhoMaximo = maxLength;
        d.bValidacaoDado = 1; // not empty
        d.bIniciaPelaEsquerda = 1;
        return d;
    }

    std::optional<Int16> checkParameters()
    {
        // Every missing name is collected in one pass, for example "PARAMETRO AUSENTE:
        // PWINFO_AUTCAP, PWINFO_TOTAMNT". The first name gets a space and the rest get ", ".
        std::vector<std::pair<Word, std::string_view>> required{{pw::AUTNAME, "PWINFO_AUTNAME"},
                                                                {pw::AUTVER, "PWINFO_AUTVER"},
                                                                {pw::AUTDEV, "PWINFO_AUTDEV"},
                                                                {pw::AUTCAP, "PWINFO_AUTCAP"}};
        if (trn_.oper == pw::OPER_SALE)
            required.insert(
                required.end(),
                {{pw::TOTAMNT, "PWINFO_TOTAMNT"}, {pw::CURRENCY, "PWINFO_CURRENCY"}, {pw::CURREXP, "PWINFO_CURREXP"}});
        if (trn_.oper == pw::OPER_SALEVOID)
            required.insert(required.end(), {{pw::TRNORIGNSU, "PWINFO_TRNORIGNSU"},
                                             {pw::TRNORIGAMNT, "PWINFO_TRNORIGAMNT"},
                                             {pw::TRNORIGDATE, "PWINFO_TRNORIGDATE"},
                                             {pw::TRNORIGTIME, "PWINFO_TRNORIGTIME"}});
        std::string message = "PARAMETRO AUSENTE:";
        bool missing = false;
        for (const auto &[id, name] : required) {
            if (!param(id).empty())
                continue;
            // The 2 covers the separator. A name that would not fit is left out of the text, but
            // the refusal still happens.
            if (message.size() + name.size() + 2 <= kResultMsgMax)
                message.append(missing ? ", " : " ").append(name);
            missing = true;
        }
        if (missing)
            return refuse(pw::NOMANDATORY, message);

        // A sale needs an amount of 1 to 12 digits that is not zero, currency "986" and exponent
        // "2".
        if (trn_.oper == pw::OPER_SALE) {
            const std::string amount = param(pw::TOTAMNT);
            if (!digits(amount, 1, 12) || toNumber(amount) == 0)
                return refuse(pw::INVPARAM, "VALOR DA TRANSACAO INVALIDO");
            if (param(pw::CURRENCY) != "986")
                return refuse(pw::INVPARAM, "MOEDA NAO SUPORTADA");
            if (param(pw::CURREXP) != "2")
                return refuse(pw::INVPARAM, "EXPOENTE DA MOEDA INVALIDO");
        }
        if (trn_.oper == pw::OPER_SALEVOID &&
            (!digits(param(pw::TRNORIGNSU), 1, 12) || !digits(param(pw::TRNORIGAMNT), 1, 12) ||
             !validDate(param(pw::TRNORIGDATE)) || !digits(param(pw::TRNORIGTIME), 6, 6)))
            return refuse(pw::INVPARAM, "DADOS DA TRANSACAO ORIGINAL INVALIDOS");
        return std::nullopt;
    }

    // A code the till may send zero-padded ("02" for 2).
    std::string code(Word id) const
    {
        // "02" becomes "2", "000" becomes "0", and "" stays "".
        std::string v = param(id);
        const std::size_t first = v.find_first_not_of('0');
        return first == std::string::npos ? (v.empty() ? v : "0") : v.substr(first);
    }

    Int16 sale()
    {
        // A card type given means a card.
        std::string payment = code(pw::PAYMNTTYPE);
        if (payment.empty() && !code(pw::CARDTYPE).empty())
            payment = "1";
        if (payment != "1" && payment != "8")
            return menu(pw::PAYMNTTYPE, "FORMA DE PAGAMENTO", {{"1 - CARTAO", "1"}, {"2 - CARTEIRA DIGITAL", "8"}});
        if (payment == "8")
            return wallet();

        const std::string type = code(pw::CARDTYPE);
        if (type != "1" && type != "2")
            return menu(pw::CARDTYPE, "TIPO DE CARTAO", {{"1 - CREDITO", "1"}, {"2 - DEBITO", "2"}});
        if (param(pw::AUTHSYST).empty()) {
            Options networks;
            // The menu is numbered from 1, but the value the till sends back is the network's
            // name.
            for (const std::string &name : settings_.networks)
                networks.emplace_back(std::to_string(networks.size() + 1) + " - " + name, name);
            return menu(pw::AUTHSYST, "SELECIONE A REDE", networks);
        }
        if (const auto asked = captureCard())
            return *asked;

        std::string financing = "1", instalments = "1";
        if (type == "1") {
            financing = code(pw::FINTYPE);
            if (financing != "1" && financing != "2" && financing != "4")
                return menu(pw::FINTYPE, "FORMA DE PAGAMENTO",
                            {{"1 - A VISTA", "1"}, {"2 - PARCELADO LOJA", "4"}, {"3 - PARCELADO EMISSOR", "2"}});
            if (financing != "1") {
                instalments = param(pw::INSTALLMENTS);
                const bool given = digits(instalments, 1, 9);
                const long long n = given ? toNumber(instalments) : 0;
                // The count must be 2 to 12. A given value outside that range gets the matching
                // limit message as szMsgPrevia: for example, 15 shows "MAXIMO DE 12 PARCELAS".
                if (n < 2 || n > 12) {
                    PW_GetData &d = typed(pw::INSTALLMENTS, "QUANTIDADE DE PARCELAS", 1, 2);
                    d.ulValorMinimo = 2;
                    d.ulValorMaximo = 12;
                    put(d.szMsgDadoMenor, "MINIMO DE 2 PARCELAS");
                    put(d.szMsgDadoMaior, "MAXIMO DE 12 PARCELAS");
                    if (given)
                        put(d.szMsgPrevia, n < 2 ? d.szMsgDadoMenor : d.szMsgDadoMaior);
                    return pw::MOREDATA;
                }
                instalments = std::to_string(n);
            }
        } else if (trn_.card->onPinpad && !trn_.pinDone) {
            request(pw::DAT_PPENCPIN, 0, "DIGITE A SENHA");
            return pw::MOREDATA;
        }

        const Card &card = *trn_.card;
        // Only the masked forms of the card number go into the record.
        Record r{{"kind", "sale"},
                 {"paymnttype", "1"},
                 {"cardtype", type},
                 {"fintype", financing},
                 {"installments", instalments},
                 {"authsyst", param(pw::AUTHSYST).substr(0, 20)},
                 {"brand", card.brand},
                 {"cardname", card.brand.substr(0, 12)},
                 {"cardnamestd", card.brand + (type == "1" ? " CREDITO" : " DEBITO")},
                 {"pan", card.masked},
                 {"shortpan", card.shortMasked},
                 {"entrymode", std::to_string(card.entryMode)}};
        return decideSale(std::move(r));
    }

    Int16 wallet()
    {
        // Tests the CAP_CHECKOUT_QRCODE bit of the till's PWINFO_AUTCAP.
        if (!(autcap() & pw::CAP_CHECKOUT_QRCODE))
            return finish(pw::QRCODEERR, "QR CODE NAO SUPORTADO");
        // Any answer but "" to the QR code is the operator giving up.
        if (!param(pw::AUTHPOSQRCODE).empty())
            return finish(pw::CANCEL, kCancelled);
        // The payment is generated only on the first showing. Later showings ask again with the
        // waiting prompt until qrShown reaches qrQueries.
        if (trn_.qrShown < 0 || trn_.qrShown < settings_.qrQueries) {
            const bool first = trn_.qrShown < 0;
            if (first)
                results_[pw::AUTHPOSQRCODE] = qrPayload(toNumber(param(pw::TOTAMNT)));
            ++trn_.qrShown;
            request(pw::DAT_DSPQRCODE, pw::AUTHPOSQRCODE,
                    first ? "APRESENTE O QR CODE AO CLIENTE" : "AGUARDANDO PAGAMENTO...");
            return pw::MOREDATA;
        }
        return decideSale({{"kind", "sale"},
                           {"paymnttype", "8"},
                           {"fintype", "1"},
                           {"installments", "1"},
                           {"authsyst", "CARTEIRA"},
                           {"brand", "CARTEIRA DIGITAL"},
                           {"cardname", "CARTEIRA DIGITAL"},
                           {"cardnamestd", "CARTEIRA DIGITAL"}});
    }

    // The card for a sale or a cancellation: read on the pin pad, or typed and checked here.
    std::optional<Int16> captureCard()
    {
        if (trn_.card)
            return std::nullopt;
        // A typed number must be 13 to 19 digits, pass the Luhn check and not have expired. It is
        // wiped whether it passes or not, and an invalid one ends the transaction.
        if (!trn_.pan.empty()) {
            const bool valid = digits(trn_.pan, 13, 19) && luhnValid(trn_.pan) && expiryValid(trn_.expiry, localNow());
            if (valid)
                trn_.card = typedCard(trn_.pan);
            trn_.wipeCard();
            if (!valid)
                return finish(pw::FROMHOST, "CARTAO INVALIDO");
            return std::nullopt;
        }
        PW_GetData &d = request(pw::DAT_CARDINF, pw::CARDFULLPAN, "INSIRA OU PASSE O CARTAO");
        // 1 allows typing only and 3 also allows the pin pad, which is the bit that startPinpad
        // tests.
        d.ulTipoEntradaCartao = settings_.typedCard ? 1 : 3;
        d.bCapturarDataVencCartao = 0;
        d.bTiposEntradaPermitidos = pw::TYP_NUMERIC;
        d.bTamanhoMinimo = 13;
        d.bTamanhoMaximo = 19;
        trn_.askedEntry = d.ulTipoEntradaCartao;
        return pw::MOREDATA;
    }

    Int16 decideSale(Record r)
    {
        const std::string amount = param(pw::TOTAMNT);
        r["amount"] = amount;
        r["datetime"] = stamp(localNow(), "%Y%m%d%H%M%S");
        // A sale is refused when the settings say deny or the cents end in 51: "1051" is denied
        // and "1050" is approved. Nothing is stored and no confirmation is required.
        if (settings_.deny || toNumber(amount) % 100 == 51) {
            results_[pw::AUTRESPCODE] = "05";
            results_[pw::CNFREQ] = "0";
            results_[pw::DATETIME] = r["datetime"];
            results_[pw::AUTHSYST] = r["authsyst"];
            results_[pw::TOTAMNT] = amount;
            results_[pw::CURRENCY] = "986";
            return finish(pw::FROMHOST, "TRANSACAO NEGADA");
        }
        return approve(std::move(r), "TRANSACAO APROVADA");
    }

    // Numbers the transaction and writes it as pending before the till hears of it.
    Int16 approve(Record r, std::string_view message)
    {
        // With NSU 42: nsu is "000042", reqnum is "42", and locref is the 14-digit datetime
        // followed by "000042".
        const auto nsu = store_->nextNsu();
        if (!nsu)
            return finish(pw::WRITERR, kWriteError);
        r["nsu"] = padded(*nsu, 6);
        r["reqnum"] = std::to_string(*nsu);
        r["locref"] = r["datetime"] + padded(*nsu, 6);
        // The authorisation code is (nsu × 7919 + the current time) mod 1000000, padded to six
        // digits.
        r["authcode"] = padded((*nsu * 7919 + std::time(nullptr)) % 1000000, 6);
        r["virtmerch"] = std::string(kMerchant);
        // The record is written as pending before any result exists. If this fails, the till gets
        // WRITERR and no authorisation.
        if (!store_->setPending(r))
            return finish(pw::WRITERR, kWriteError);
        publish(r, false);
        results_[pw::CNFREQ] = "1";
        results_[pw::RCPTPRN] = "3";
        return finish(pw::OK, message);
    }

    void publish(const Record &r, bool reprint)
    {
        // Empty or absent fields are skipped, so results set earlier for those codes stay as they
        // were.
        const auto set = [&](Word id, const char *key) {
            if (const std::string value = field(r, key); !value.empty())
                results_[id] = value;
        };
        set(pw::REQNUM, "reqnum");
        set(pw::AUTLOCREF, "locref");
        set(pw::UNIQUEID, "locref");
        set(pw::AUTEXTREF, "nsu");
        set(pw::AUTHCODE, "authcode");
        set(pw::VIRTMERCH, "virtmerch");
        set(pw::AUTHSYST, "authsyst");
        set(pw::AUTHSYSTEXTENDED, "authsyst");
        set(pw::CARDNAME, "cardname");
        set(pw::CARDNAMESTD, "cardnamestd");
        set(pw::PRODNAMEDESC, "brand");
        set(pw::CARDPARCPAN, "pan");
        set(pw::DEFAULTCARDPARCPAN, "shortpan");
        set(pw::CARDENTMODE, "entrymode");
        set(pw::DATETIME, "datetime");
        set(pw::TOTAMNT, "amount");
        set(pw::CARDTYPE, "cardtype");
        set(pw::FINTYPE, "fintype");
        set(pw::INSTALLMENTS, "installments");
        set(pw::PAYMNTTYPE, "paymnttype");
        set(pw::TRNORIGNSU, "orignsu");
        set(pw::TRNORIGLOCREF, "origlocref");
        // Only voids carry origdatetime. "20250314093000" gives the date "140325" and the time
        // "093000".
        if (const std::string orig = field(r, "origdatetime"); orig.size() == 14) {
            results_[pw::TRNORIGDATE] = orig.substr(6, 2) + orig.substr(4, 2) + orig.substr(2, 2);
            results_[pw::TRNORIGTIME] = orig.substr(8, 6);
            results_[pw::TRNORIGAMNT] = field(r, "amount");
        }
        results_[pw::CURRENCY] = "986";
        results_[pw::AUTRESPCODE] = "00";
        const Receipts receipts = receiptsFor(r, reprint);
        results_[pw::RCPTFULL] = receipts.full;
        results_[pw::RCPTMERCH] = receipts.merchant;
        results_[pw::RCPTCHOLDER] = receipts.holder;
        results_[pw::RCPTCHSHORT] = receipts.shortForm;
    }

    Int16 admin()
    {
        // Any other value, including none, shows the menu again. request() erases the parameter,
        // so the till's next answer is the one that counts.
        const std::string choice = param(pw::OPERATION);
        if (choice == "1")
            return reprint();
        if (choice == "2")
            return cancellation();
        if (choice == "3")
            return commTest();
        if (choice == "4")
            return summary();
        return menu(pw::OPERATION, "OPERACAO ADMINISTRATIVA",
                    {{"1 - REIMPRESSAO", "1"},
                     {"2 - CANCELAMENTO DE VENDA", "2"},
                     {"3 - TESTE DE COMUNICACAO", "3"},
                     {"4 - RELATORIO RESUMIDO", "4"}});
    }

    // The cancellation from the administrative menu: the original typed by the operator, then
    // the card.
    Int16 cancellation()
    {
        // The prompts come in order: NSU, amount, then date. The time is not asked for here, and
        // findOriginal does not compare it.
        if (!digits(param(pw::TRNORIGNSU), 1, 12)) {
            typed(pw::TRNORIGNSU, "NSU DA TRANSACAO ORIGINAL", 1, 12);
            return pw::MOREDATA;
        }
        const std::string amount = param(pw::TRNORIGAMNT);
        if (!digits(amount, 1, 12) || toNumber(amount) == 0) {
            PW_GetData &d = typed(pw::TRNORIGAMNT, "VALOR DA TRANSACAO ORIGINAL", 1, 6);
            put(d.szMascaraDeCaptura, "@.@@@,@@");
            // A value of 0 fills the amount from the right, as the "@.@@@,@@" mask needs.
            d.bIniciaPelaEsquerda = 0;
            return pw::MOREDATA;
        }
        if (!validDate(param(pw::TRNORIGDATE))) {
            PW_GetData &d = typed(pw::TRNORIGDATE, "DATA DA TRANSACAO (DDMMAA)", 6, 6);
            put(d.szMascaraDeCaptura, "@@/@@/@@");
            d.bValidacaoDado = 5;
            return pw::MOREDATA;
        }
        // The original is looked up once and kept, so later exec calls made while the card is
        // captured do not search again.
        if (!trn_.original && !(trn_.original = findOriginal()))
            return finish(pw::FROMHOST, kNotFound);
        // A wallet sale is voided without a card.
        if (field(*trn_.original, "paymnttype") != "8") {
            if (const auto asked = captureCard())
                return *asked;
        }
        return approveVoid();
    }

    Int16 saleVoid()
    {
        // Unlike the menu path, this asks for no card: checkParameters has already required and
        // checked the four original fields.
        if (!trn_.original && !(trn_.original = findOriginal()))
            return finish(pw::FROMHOST, kNotFound);
        return approveVoid();
    }

    // A confirmed sale, not voided yet, with the NSU, amount and date given (and the
    // authorisation code and local reference when given).
    std::optional<Record> findOriginal() const
    {
        const std::string nsu = param(pw::TRNORIGNSU), amount = param(pw::TRNORIGAMNT), date = param(pw::TRNORIGDATE),
                          auth = param(pw::TRNORIGAUTH), locRef = param(pw::TRNORIGLOCREF);
        const std::vector<Record> log = store_->log();
        // Only a confirmed void counts. A pending or undone void leaves the sale open to another
        // void.
        const auto voided = [&](const Record &sale) {
            return std::any_of(log.begin(), log.end(), [&](const Record &e) {
                return field(e, "kind") == "void" && field(e, "status") == "confirmed" &&
                       field(e, "origlocref") == field(sale, "locref");
            });
        };
        // The log is scanned in order, and the first matching confirmed sale that has not been
        // voided is returned.
        for (const Record &e : log) {
            const std::string dt = field(e, "datetime");
            if (field(e, "kind") != "sale" || field(e, "status") != "confirmed" || dt.size() != 14)
                continue;
            // The stored datetime YYYYMMDDhhmmss is turned into DDMMAA before comparing, and the
            // NSU and amount are compared without leading zeros.
            if (!sameNumber(field(e, "nsu"), nsu) || !sameNumber(field(e, "amount"), amount) ||
                dt.substr(6, 2) + dt.substr(4, 2) + dt.substr(2, 2) != date)
                continue;
            if ((!auth.empty() && auth != field(e, "authcode")) || (!locRef.empty() && locRef != field(e, "locref")))
                continue;
            if (!voided(e))
                return e;
        }
        return std::nullopt;
    }

    Int16 approveVoid()
    {
        const Record &o = *trn_.original;
        Record r{{"kind", "void"},
                 {"amount", field(o, "amount")},
                 {"datetime", stamp(localNow(), "%Y%m%d%H%M%S")},
                 {"orignsu", field(o, "nsu")},
                 {"origlocref", field(o, "locref")},
                 {"origdatetime", field(o, "datetime")}};
        // Copies the card and network fields so that the void's receipt and results describe the
        // same payment.
        for (const char *key :
             {"paymnttype", "cardtype", "authsyst", "brand", "cardname", "cardnamestd", "pan", "shortpan", "entrymode"})
            r[key] = field(o, key);
        return approve(std::move(r), "CANCELAMENTO APROVADO");
    }

    Int16 reprint()
    {
        const std::vector<Record> log = store_->log();
        // Picks the most recent confirmed record of either kind, sale or void. No confirmation is
        // required because nothing new was authorised.
        const auto last =
            std::find_if(log.rbegin(), log.rend(), [](const Record &e) { return field(e, "status") == "confirmed"; });
        if (last == log.rend())
            return finish(pw::FROMHOST, "NAO HA TRANSACAO PARA REIMPRIMIR");
        publish(*last, true);
        results_[pw::CNFREQ] = "0";
        results_[pw::RCPTPRN] = "3";
        return finish(pw::OK, "REIMPRESSAO");
    }

    Int16 commTest()
    {
        results_[pw::CNFREQ] = "0";
        results_[pw::RCPTPRN] = "0";
        return finish(pw::OK, "COMUNICACAO OK");
    }

    Int16 summary()
    {
        // Built from the whole log and printed as a single full receipt.
        results_[pw::RCPTFULL] = summaryReport(store_->log(), localNow(), std::string(kMerchant));
        results_[pw::VIRTMERCH] = std::string(kMerchant);
        results_[pw::CNFREQ] = "0";
        results_[pw::RCPTPRN] = "2";
        return finish(pw::OK, "RELATORIO RESUMIDO");
    }

    bool initialised_ = false;
    std::optional<Store> store_;
    Settings settings_;
    Transaction trn_;
    Pinpad pinpad_;
    std::map<Word, std::string> results_;
    PW_GetData *out_ = nullptr;
    Int16 *count_ = nullptr;
};

Emulator &emulator()
{
    // One instance per process. A function-local static is initialised once, even when threads
    // race to reach it first.
    static Emulator instance;
    return instance;
}

// Runs the member call with the mutex held, so the exported functions never overlap inside the
// Emulator.
template <typename F> Int16 locked(F &&call)
{
    Emulator &e = emulator();
    std::lock_guard lock(e.mutex);
    return call(e);
}

// The host round trip and the pin pad take time, as with the real library; other calls may go on
// meanwhile (PW_iPPAbort from the window that shows the pin pad's messages).
// How long the host takes: each call, an approval reaching the till (already kept as pending
// here) and a confirmation; the last two let a test stop the till on either side of them.
void hostDelay(int (Emulator::*setting)() const = &Emulator::delayMs)
{
    // The delay is read under the lock, but the sleep happens outside it, so PW_iPPAbort and other
    // calls proceed during the wait.
    int ms = 0;
    {
        std::lock_guard lock(emulator().mutex);
        ms = (emulator().*setting)();
    }
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

Int16 indexed(PinpadTask task, Uint16 index, const char *message)
{
    // The index goes through as a given value, so startPinpad applies the capture request checks.
    return locked([&](Emulator &e) { return e.startPinpad(task, index, message); });
}

} // namespace
} // namespace corvane::pgwebemu

using corvane::pgwebemu::Emulator;
using corvane::pgwebemu::locked;
using corvane::pgwebemu::PinpadTask;
namespace emu = corvane::pgwebemu;

PW_EXPORT Int16 PW_iInit(const char *pszWorkingDir)
{
    return locked([&](Emulator &e) { return e.init(pszWorkingDir); });
}

PW_EXPORT Int16 PW_iNewTransac(Byte bOper)
{
    return locked([&](Emulator &e) { return e.newTransac(bOper); });
}

PW_EXPORT Int16 PW_iAddParam(Word wParam, const char *pszValue)
{
    return locked([&](Emulator &e) { return e.addParam(wParam, pszValue); });
}

PW_EXPORT Int16 PW_iExecTransac(PW_GetData vstParam[], Int16 *piNumParam)
{
    // The call delay comes first. The approval delay follows only an OK, which reprints, tests and
    // summaries also return. By then a sale or void is already kept as pending.
    emu::hostDelay();
    const Int16 r = locked([&](Emulator &e) { return e.exec(vstParam, piNumParam); });
    if (r == corvane::tef::pgweb::OK)
        emu::hostDelay(&Emulator::approvalDelayMs);
    return r;
}

PW_EXPORT Int16 PW_iGetResult(Int16 iInfo, char *pszData, Uint32 ulDataSize)
{
    return locked([&](Emulator &e) { return e.getResult(iInfo, pszData, ulDataSize); });
}

PW_EXPORT Int16 PW_iConfirmation(Uint32 ulResult, const char *pszReqNum, const char *pszLocRef, const char *pszExtRef,
                                 const char *pszVirtMerch, const char *pszAuthSyst)
{
    // The delay comes before the lock, so a test can stop the till while the record is still
    // pending.
    emu::hostDelay(&Emulator::confirmationDelayMs);
    return locked([&](Emulator &e) {
        return e.confirmation(ulResult, pszReqNum, pszLocRef, pszExtRef, pszVirtMerch, pszAuthSyst);
    });
}

PW_EXPORT Int16 PW_iIdleProc(void)
{
    return locked([](Emulator &e) { return e.idleProc(); });
}

// Confirmations are synchronous here.
PW_EXPORT Int16 PW_iWaitConfirmation(void)
{
    return locked([](Emulator &e) { return e.waitConfirmation(); });
}

PW_EXPORT Int16 PW_iPPEventLoop(char *pszDisplay, Uint32 ulDisplaySize)
{
    // Each poll waits the call delay, which stretches a pin pad task over pinpadPolls times that
    // delay.
    emu::hostDelay();
    return locked([&](Emulator &e) { return e.eventLoop(pszDisplay, ulDisplaySize); });
}

PW_EXPORT Int16 PW_iPPAbort(void)
{
    return locked([](Emulator &e) { return e.abortPinpad(); });
}

PW_EXPORT Int16 PW_iPPGetCard(Uint16 uiIndex)
{
    return emu::indexed(PinpadTask::Card, uiIndex, "APROXIME, INSIRA OU\rPASSE O CARTAO");
}

PW_EXPORT Int16 PW_iPPGetPIN(Uint16 uiIndex)
{
    return emu::indexed(PinpadTask::Pin, uiIndex, "DIGITE A SENHA");
}

PW_EXPORT Int16 PW_iPPGetData(Uint16 uiIndex)
{
    return emu::indexed(PinpadTask::Other, uiIndex, "DIGITE NO PINPAD");
}

PW_EXPORT Int16 PW_iPPGoOnChip(Uint16 uiIndex)
{
    return emu::indexed(PinpadTask::Other, uiIndex, "PROCESSANDO...");
}

PW_EXPORT Int16 PW_iPPFinishChip(Uint16 uiIndex)
{
    return emu::indexed(PinpadTask::Other, uiIndex, "PROCESSANDO...");
}

PW_EXPORT Int16 PW_iPPConfirmData(Uint16 uiIndex)
{
    return emu::indexed(PinpadTask::Other, uiIndex, "CONFIRME NO PINPAD");
}

PW_EXPORT Int16 PW_iPPPositiveConfirmation(Uint16 uiIndex)
{
    return emu::indexed(PinpadTask::Other, uiIndex, "CONFIRME NO PINPAD");
}

PW_EXPORT Int16 PW_iPPGenericCMD(Uint16 uiIndex)
{
    return emu::indexed(PinpadTask::Other, uiIndex, "AGUARDE...");
}

PW_EXPORT Int16 PW_iPPRemoveCard(void)
{
    return locked([](Emulator &e) { return e.startPinpad(PinpadTask::Other, std::nullopt, "RETIRE O CARTAO"); });
}

PW_EXPORT Int16 PW_iPPDisplay(const char *pszMsg)
{
    // A null message is refused before taking the lock, because startPinpad would build a string
    // from it.
    if (!pszMsg)
        return corvane::tef::pgweb::INVPARAM;
    return locked([&](Emulator &e) { return e.startPinpad(PinpadTask::Other, std::nullopt, pszMsg); });
}

// The exports have the signatures the till's dlsym casts to.
static_assert(std::is_same_v<decltype(&PW_iInit), PW_iInit_t>);
static_assert(std::is_same_v<decltype(&PW_iNewTransac), PW_iNewTransac_t>);
static_assert(std::is_same_v<decltype(&PW_iAddParam), PW_iAddParam_t>);
static_assert(std::is_same_v<decltype(&PW_iExecTransac), PW_iExecTransac_t>);
static_assert(std::is_same_v<decltype(&PW_iGetResult), PW_iGetResult_t>);
static_assert(std::is_same_v<decltype(&PW_iConfirmation), PW_iConfirmation_t>);
static_assert(std::is_same_v<decltype(&PW_iIdleProc), PW_iIdleProc_t>);
static_assert(std::is_same_v<decltype(&PW_iPPEventLoop), PW_iPPEventLoop_t>);
static_assert(std::is_same_v<decltype(&PW_iPPAbort), PW_iPPAbort_t>);
static_assert(std::is_same_v<decltype(&PW_iPPGetCard), PW_iPPIndex_t>);
static_assert(std::is_same_v<decltype(&PW_iPPGetPIN), PW_iPPIndex_t>);
static_assert(std::is_same_v<decltype(&PW_iPPRemoveCard), PW_iPPRemoveCard_t>);
static_assert(std::is_same_v<decltype(&PW_iPPDisplay), PW_iPPDisplay_t>);
