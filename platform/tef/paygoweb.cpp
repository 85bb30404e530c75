/*
 * Drives a TEF client library loaded at run time, its entry points resolved into Api. run() opens
 * a transaction, adds identification and caller parameters, then calls execTransac until it stops
 * asking. capture() answers its requests through Dialog with menus, typed fields, card data, pin
 * pad steps or a QR code. A result needing confirmation has its references saved to a file in the
 * working directory. confirm() deletes that file once the library accepts a status, and load()
 * settles a leftover file through settleRemembered().
 */
#include "platform/tef/paygoweb.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <chrono>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <thread>
#include <vector>

namespace corvane::tef {

namespace {

// Everything the library reads must be printable ASCII: accents are dropped, anything else
// becomes a space.
QByteArray ascii(const QString &text)
{
    // NFD splits "ç" into "c" plus a combining cedilla, which is dropped, so "ação" becomes
    // "acao"; a tab, newline or other non-ASCII character becomes a space.
    QByteArray out;
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        const char16_t u = c.unicode();
        if (u >= 0x20 && u <= 0x7E)
            out += static_cast<char>(u);
        else if (c.category() != QChar::Mark_NonSpacing)
            out += ' ';
    }
    return out;
}

// A text field of the capture request, bounded by its array.
template <std::size_t N>
QString text(const char (&field)[N])
{
    // strnlen stops at N, so a field that fills its array without a terminator yields N characters
    // and nothing past it; bytes are read as Latin-1.
    return QString::fromLatin1(field, static_cast<qsizetype>(strnlen(field, N)));
}

// The library breaks lines with a carriage return.
QString lines(const QString &t)
{
    // "\r\n" is replaced first so it gives one break, not two: "A\r\nB\rC" becomes "A\nB\nC".
    QString s = t;
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    s.replace(u'\r', u'\n');
    return s;
}

void wipe(QString &s)
{
    // Overwrites the characters with '0' before emptying the string; used on card numbers and
    // typed answers once they were handed over.
    s.fill(u'0');
    s.clear();
}

bool luhn(const QString &digits)
{
    // From the rightmost digit, every second digit is doubled, less 9 when above 9: "18" gives 8 +
    // 2 = 10, a multiple of 10, so it passes. Empty input or any non-digit fails.
    int sum = 0;
    bool dbl = false;
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        if (!digits[i].isDigit())
            return false;
        int d = digits[i].digitValue();
        if (dbl && (d *= 2) > 9)
            d -= 9;
        sum += d;
        dbl = !dbl;
    }
    return !digits.isEmpty() && sum % 10 == 0;
}

bool cpfCnpj(const QString &digits)
{
    // Each check digit comes from the weighted sum of the digits before it, mod 11: remainders 0
    // and 1 give 0, others 11 minus the remainder, so a sum of 295 leaves 9 and needs digit 2.
    const auto dv = [&](int n, const std::vector<int> &weights) {
        int sum = 0;
        for (int i = 0; i < n; ++i)
            sum += digits[i].digitValue() * weights[static_cast<std::size_t>(i)];
        const int r = sum % 11;
        return r < 2 ? 0 : 11 - r;
    };
    for (const QChar c : digits)
        if (!c.isDigit())
            return false;
    if (digits.size() == 11) {
        // Eleven equal digits pass the arithmetic but are rejected; lengths other than 11 and 14
        // always fail.
        if (digits == QString(11, digits[0]))
            return false;
        return dv(9, {10, 9, 8, 7, 6, 5, 4, 3, 2}) == digits[9].digitValue() &&
               dv(10, {11, 10, 9, 8, 7, 6, 5, 4, 3, 2}) == digits[10].digitValue();
    }
    if (digits.size() == 14)
        return dv(12, {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}) == digits[12].digitValue() &&
               dv(13, {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}) == digits[13].digitValue();
    return false;
}

// Everything the till may want to keep or print of a finished transaction.
constexpr Word kResults[] = {
    pgweb::OPERATION, pgweb::POSID, pgweb::TOTAMNT, pgweb::CURRENCY, pgweb::CARDTYPE, pgweb::PRODUCTNAME,
    pgweb::DATETIME, pgweb::REQNUM, pgweb::AUTHSYST, pgweb::VIRTMERCH, pgweb::AUTMERCHID, pgweb::FINTYPE,
    pgweb::INSTALLMENTS, pgweb::INSTALLMDATE, pgweb::CNFREQ, pgweb::AUTLOCREF, pgweb::AUTEXTREF, pgweb::AUTHCODE,
    pgweb::AUTRESPCODE, pgweb::CARDNAME, pgweb::RCPTFULL, pgweb::RCPTMERCH, pgweb::RCPTCHOLDER, pgweb::RCPTCHSHORT,
    pgweb::AUTHSYSTEXTENDED, pgweb::CARDENTMODE, pgweb::CARDNAMESTD, pgweb::PRODNAMEDESC, pgweb::CARDPARCPAN,
    pgweb::RCPTPRN, pgweb::PAYMNTTYPE, pgweb::DEFAULTCARDPARCPAN, pgweb::IDLEPROCTIME, pgweb::UNIQUEID,
};

// The operator gave up a capture: the transaction is abandoned.
[[noreturn]] void giveUp() { throw std::logic_error("abandoned"); }

// Size of the request array given to execTransac; the count it returns is also capped to this.
constexpr int kMaxCaptures = 9;
// Counts every execTransac call of one attempt, NOTHING replies included; reaching it is handled
// as the operator abandoning.
constexpr int kMaxRounds = 500;   // a library that keeps asking is given up on

} // namespace

// In the order reqNum, locRef, extRef, virtMerch, authSyst, which confirm() and remember() also
// use.
References Result::references() const
{
    return {value(pgweb::REQNUM), value(pgweb::AUTLOCREF), value(pgweb::AUTEXTREF), value(pgweb::VIRTMERCH),
            value(pgweb::AUTHSYST)};
}

// Filled by load(); the three looked up as optional may stay null, and capture() uses INVCALL
// instead of calling them.
struct PayGoWeb::Api {
    PW_iInit_t init = nullptr;
    PW_iNewTransac_t newTransac = nullptr;
    PW_iAddParam_t addParam = nullptr;
    PW_iExecTransac_t execTransac = nullptr;
    PW_iGetResult_t getResult = nullptr;
    PW_iConfirmation_t confirmation = nullptr;
    PW_iIdleProc_t idleProc = nullptr;
    PW_iPPEventLoop_t ppEventLoop = nullptr;
    PW_iPPAbort_t ppAbort = nullptr;
    PW_iPPIndex_t ppGetCard = nullptr, ppGetPIN = nullptr, ppGetData = nullptr, ppGoOnChip = nullptr,
                  ppFinishChip = nullptr, ppConfirmData = nullptr, ppGenericCMD = nullptr,
                  ppPositiveConfirmation = nullptr, ppTestKey = nullptr;
    PW_iPPRemoveCard_t ppRemoveCard = nullptr;
};

PayGoWeb::PayGoWeb() = default;

PayGoWeb::~PayGoWeb()
{
    // The library stays loaded for the rest of the process: it may be initialised only once.
    delete api_;
}

bool PayGoWeb::loaded() const { return api_ != nullptr; }

void PayGoWeb::load(const QString &libraryPath, const QString &workingDir, Dialog &dialog)
{
    // With the same library and absolute working directory, a repeat call only settles a leftover
    // confirmation.
    if (api_) {
        if (libraryPath != libraryPath_ || QDir(workingDir).absolutePath() != workingDir_)
            throw std::runtime_error("A biblioteca TEF já foi iniciada com outra configuração; reinicie o PDV.");
        settleRemembered(dialog);
        return;
    }
    if (libraryPath.isEmpty())
        throw std::runtime_error("Biblioteca do cliente TEF não configurada.");
    const QString dir = QDir(workingDir).absolutePath();
    if (!QDir().mkpath(dir))
        throw std::runtime_error(("Pasta de trabalho do TEF não pode ser criada: " + dir).toStdString());

    // RTLD_NOW resolves the library's own symbols here, so an incomplete install fails now rather
    // than mid-transaction.
    void *h = dlopen(QFile::encodeName(libraryPath).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!h)
        throw std::runtime_error(("Biblioteca do cliente TEF não carregada: " + QString::fromLocal8Bit(dlerror())).toStdString());
    auto api = std::make_unique<Api>();
    std::string missing;
    // Looks up one symbol into the matching pointer type; a missing required one joins the
    // comma-separated list reported below, optional ones are just left null.
    const auto sym = [&](auto &fn, const char *name, bool required = true) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(h, name));
        if (!fn && required)
            missing += std::string(missing.empty() ? "" : ", ") + name;
    };
    sym(api->init, "PW_iInit");
    sym(api->newTransac, "PW_iNewTransac");
    sym(api->addParam, "PW_iAddParam");
    sym(api->execTransac, "PW_iExecTransac");
    sym(api->getResult, "PW_iGetResult");
    sym(api->confirmation, "PW_iConfirmation");
    sym(api->idleProc, "PW_iIdleProc");
    sym(api->ppEventLoop, "PW_iPPEventLoop");
    sym(api->ppAbort, "PW_iPPAbort");
    sym(api->ppGetCard, "PW_iPPGetCard");
    sym(api->ppGetPIN, "PW_iPPGetPIN");
    sym(api->ppGetData, "PW_iPPGetData");
    sym(api->ppGoOnChip, "PW_iPPGoOnChip");
    sym(api->ppFinishChip, "PW_iPPFinishChip");
    sym(api->ppConfirmData, "PW_iPPConfirmData");
    sym(api->ppRemoveCard, "PW_iPPRemoveCard");
    sym(api->ppGenericCMD, "PW_iPPGenericCMD", false);
    sym(api->ppPositiveConfirmation, "PW_iPPPositiveConfirmation", false);
    sym(api->ppTestKey, "PW_iPPTestKey", false);
    if (!missing.empty()) {
        dlclose(h);
        throw std::runtime_error("Biblioteca do cliente TEF incompleta, falta: " + missing);
    }

    const Int16 ret = api->init(ascii(dir).constData());
    // INVCALL: this process initialised it already.
    if (ret != pgweb::OK && ret != pgweb::INVCALL) {
        // api_ and handle_ are set only long enough for result() to fetch the library's message;
        // both are then cleared and the unique_ptr frees Api, so loaded() stays false.
        api_ = api.get();
        handle_ = h;
        QString msg = result(pgweb::RESULTMSG, 200);
        api_ = nullptr;
        handle_ = nullptr;
        if (msg.isEmpty())
            msg = codeText(ret);
        throw std::runtime_error(("Cliente TEF não iniciado: " + msg).toStdString());
    }
    api_ = api.release();
    handle_ = h;
    libraryPath_ = libraryPath;
    workingDir_ = dir;
    settleRemembered(dialog);
}

QString PayGoWeb::result(Int16 info, int size) const
{
    // The byte past size stays zero and is forced to zero again after the call, so the text always
    // ends inside the buffer; any return other than OK gives an empty string.
    std::vector<char> buf(static_cast<std::size_t>(size) + 1, '\0');
    const Int16 r = api_->getResult(info, buf.data(), static_cast<Uint32>(size));
    if (r != pgweb::OK)
        return {};
    buf.back() = '\0';
    return QString::fromLatin1(buf.data());
}

void PayGoWeb::addParam(Word id, const QString &value)
{
    // The ASCII bytes passed to the library are overwritten with zeros once addParam returns.
    QByteArray v = ascii(value);
    api_->addParam(id, v.constData());
    v.fill('\0');
}

Result PayGoWeb::run(Byte operation, const QMap<int, QString> &params, Dialog &dialog)
{
    if (!api_)
        throw std::runtime_error("Cliente TEF não iniciado.");
    Result res;
    bool qrShown = false;
    // The customer's QR code never outlives the transaction, however it ends.
    struct QrGuard {
        Dialog &dialog;
        bool &shown;
        ~QrGuard()
        {
            try {
                if (shown)
                    dialog.qrCode(QString());
            } catch (...) {
            }
        }
    } qrGuard{dialog, qrShown};
    bool abandoned = false;
    Int16 ret = pgweb::OK;
    // A new attempt follows only when the host reports a pending transaction and the operator's
    // answer about it has been sent.
    for (int attempt = 0; attempt < 3; ++attempt) {
        ret = api_->newTransac(operation);
        if (ret != pgweb::OK)
            break;
        addParam(pgweb::AUTNAME, appName);
        addParam(pgweb::AUTVER, appVersion);
        addParam(pgweb::AUTDEV, developer);
        addParam(pgweb::AUTCAP, QString::number(capabilities));
        for (auto it = params.cbegin(); it != params.cend(); ++it)
            addParam(static_cast<Word>(it.key()), it.value());

        std::vector<PW_GetData> requests(kMaxCaptures);
        for (int round = 0;; ++round) {
            if (round == kMaxRounds) {
                abandoned = true;
                break;
            }
            // Reset each round because execTransac fills the array, and n is both the capacity
            // passed in and the number of requests handed back.
            std::memset(requests.data(), 0, sizeof(PW_GetData) * requests.size());
            Int16 n = kMaxCaptures;
            ret = api_->execTransac(requests.data(), &n);
            dialog.idle();
            // NOTHING means the library is still working: only idle() runs before it is asked
            // again.
            if (ret == pgweb::NOTHING)
                continue;
            if (ret != pgweb::MOREDATA)
                break;
            // Requests are answered in order; the first one the operator gives up on stops the
            // rest and abandons the transaction.
            for (int i = 0; i < n && i < kMaxCaptures && !abandoned; ++i) {
                try {
                    capture(requests[static_cast<std::size_t>(i)], i, dialog, qrShown);
                } catch (const std::logic_error &) {   // the operator gave up
                    abandoned = true;
                }
            }
            if (abandoned)
                break;
            dialog.idle();
        }
        if (ret == pgweb::FROMHOSTPENDTRN && !abandoned) {
            const References pending{result(pgweb::PNDREQNUM), result(pgweb::PNDAUTLOCREF), result(pgweb::PNDAUTEXTREF),
                                     result(pgweb::PNDVIRTMERCH), result(pgweb::PNDAUTHSYST)};
            // The operator's choice goes through confirm(), which also clears a matching
            // remembered file, and the loop starts a fresh transaction.
            confirm(dialog.pendingTransaction(pending), pending);
            continue;
        }
        break;
    }
    // Cleared here as well as in QrGuard; resetting the flag keeps the guard from clearing it
    // again.
    if (qrShown) {
        qrShown = false;
        dialog.qrCode(QString());
    }

    if (abandoned) {
        // An approval the operator walked away from is undone.
        if (result(pgweb::CNFREQ, 8) == u"1") {
            // References come from the library's current results and are sent with CNF_REV_ABORT;
            // the outcome returned is CANCEL either way.
            Result r;
            for (const Word w : {pgweb::REQNUM, pgweb::AUTLOCREF, pgweb::AUTEXTREF, pgweb::VIRTMERCH, pgweb::AUTHSYST})
                r.info.insert(w, result(static_cast<Int16>(w)));
            api_->confirmation(pgweb::CNF_REV_ABORT, ascii(r.value(pgweb::REQNUM)).constData(),
                               ascii(r.value(pgweb::AUTLOCREF)).constData(), ascii(r.value(pgweb::AUTEXTREF)).constData(),
                               ascii(r.value(pgweb::VIRTMERCH)).constData(), ascii(r.value(pgweb::AUTHSYST)).constData());
        }
        res.code = pgweb::CANCEL;
        res.message = QStringLiteral("OPERACAO CANCELADA");
        return res;
    }

    res.code = ret;
    // Every field in kResults is read with a 20000-byte buffer; empty ones are left out of info.
    for (const Word w : kResults) {
        const QString v = result(static_cast<Int16>(w), 20000);
        if (!v.isEmpty())
            res.info.insert(w, v);
    }
    res.message = lines(result(pgweb::RESULTMSG, 200)).trimmed();
    if (res.message.isEmpty())
        res.message = codeText(ret);
    // Saved before returning, so a till that stops before confirming finds the references on the
    // next load().
    if (res.needsConfirmation()) {
        try {
            remember(res.references());
        } catch (const std::runtime_error &) {
            // Not remembered, it could be left charged after a stop: undone now.
            const References refs = res.references();
            api_->confirmation(pgweb::CNF_REV_OTHER_AUT, ascii(refs.reqNum).constData(), ascii(refs.locRef).constData(),
                               ascii(refs.extRef).constData(), ascii(refs.virtMerch).constData(),
                               ascii(refs.authSyst).constData());
            // Rethrown after the reversal, so the caller sees the write error instead of a result.
            throw;
        }
    }
    return res;
}

// Answers one request, either by adding a parameter for the next execTransac round or by running a
// pin pad step; giveUp() throws when the operator cancels or the request cannot be answered.
void PayGoWeb::capture(PW_GetData &r, int index, Dialog &dialog, bool &qrShown)
{
    const QString prompt = lines(text(r.szPrompt)).trimmed();
    switch (r.bTipoDeDado) {
    case pgweb::DAT_MENU: {
        const int n = std::min<int>(r.bNumOpcoesMenu, PWMENU_MAXINTENS);
        if (n <= 0)
            giveUp();
        QStringList options;
        for (int i = 0; i < n; ++i)
            options << text(r.vszTextoMenu[i]).trimmed();
        // An out-of-range initial item means no preselection (-1); a single option that is also
        // preselected is taken without asking.
        const int preselected = r.bItemInicial < n ? r.bItemInicial : -1;
        std::optional<int> choice = n == 1 && preselected == 0 ? std::optional<int>(0) : dialog.menu(prompt, options, preselected);
        if (!choice || *choice < 0 || *choice >= n)
            giveUp();
        // The value paired with the chosen option is sent, not its shown text.
        addParam(r.wIdentificador, text(r.vszValorMenu[*choice]));
        return;
    }
    case pgweb::DAT_TYPED:
    case pgweb::DAT_USERAUTH: {
        if (const QString previa = lines(text(r.szMsgPrevia)).trimmed(); !previa.isEmpty())
            dialog.message(previa, 3000);
        // A bNumeroCapturas of 0 still asks once; each answer is added and wiped before the next
        // is asked.
        const int times = std::max<int>(1, r.bNumeroCapturas);
        for (int t = 0; t < times; ++t) {
            QString answer;
            if (!typed(r, dialog, answer))
                giveUp();
            addParam(r.wIdentificador, answer);
            wipe(answer);
        }
        return;
    }
    case pgweb::DAT_CARDINF: {
        // A zero mask means both bits: 2 reads through the pin pad, 1 lets the number be typed.
        const Uint32 modes = r.ulTipoEntradaCartao ? r.ulTipoEntradaCartao : 3;
        if (modes & 2) {
            // A card read ending in FALLBACK goes on to typing only when bit 1 allows it.
            Int16 read = api_->ppGetCard(static_cast<Uint16>(index));
            if (read == pgweb::OK)
                read = pinPad(dialog);
            if (read != pgweb::FALLBACK || !(modes & 1))
                return;   // the library knows how the reading went
        }
        FieldRequest pan;
        pan.title = prompt.isEmpty() ? QStringLiteral("DIGITE O NUMERO DO CARTAO") : prompt;
        pan.minLength = 13;
        pan.maxLength = 19;
        pan.input = FieldInput::Numeric;
        std::optional<QString> number = dialog.field(pan);
        if (!number)
            giveUp();
        QString expiry;
        // The expiry is asked only when bCapturarDataVencCartao is zero, as four digits shown
        // MM/YY; cancelling it wipes the number already typed.
        if (!r.bCapturarDataVencCartao) {
            FieldRequest date;
            date.title = QStringLiteral("DATA DE VENCIMENTO (MM/AA)");
            date.minLength = date.maxLength = 4;
            date.mask = QStringLiteral("@@/@@");
            date.input = FieldInput::Numeric;
            std::optional<QString> d = dialog.field(date);
            if (!d) {
                wipe(*number);
                giveUp();
            }
            expiry = *d;
            wipe(*d);
        }
        addParam(pgweb::CARDFULLPAN, *number);
        wipe(*number);
        if (!expiry.isEmpty())
            addParam(pgweb::CARDEXPDATE, expiry);
        wipe(expiry);
        return;
    }
    case pgweb::DAT_BARCODE: {
        FieldRequest code;
        code.title = prompt.isEmpty() ? QStringLiteral("CODIGO DE BARRAS") : prompt;
        code.input = FieldInput::Numeric;
        code.minLength = r.bTamanhoMinimo;
        code.maxLength = r.bTamanhoMaximo;
        std::optional<QString> c = dialog.field(code);
        if (!c)
            giveUp();
        addParam(pgweb::BARCODE, *c);
        addParam(pgweb::BARCODENTMODE, QStringLiteral("1"));
        return;
    }
    case pgweb::DAT_DSPCHECKOUT:
        if (!prompt.isEmpty())
            dialog.message(prompt, -1);
        addParam(r.wIdentificador, QString());
        return;
    case pgweb::DAT_DSPQRCODE: {
        // The QR code is fetched and shown once per transaction; later rounds only update the
        // message.
        if (!qrShown) {
            dialog.qrCode(result(pgweb::AUTHPOSQRCODE, 6000));
            qrShown = true;
        }
        if (!prompt.isEmpty())
            dialog.message(prompt, -1);
        addParam(r.wIdentificador, QString());
        return;
    }
    case pgweb::DAT_PPENTRY:
    case pgweb::DAT_PPENCPIN:
    case pgweb::DAT_CARDOFF:
    case pgweb::DAT_CARDONL:
    case pgweb::DAT_PPCONF:
    case pgweb::DAT_PPREMCRD:
    case pgweb::DAT_PPGENCMD:
    case pgweb::DAT_PPDATAPOSCNF:
    case pgweb::DAT_TSTKEY: {
        const Uint16 i = static_cast<Uint16>(index);
        Int16 s = pgweb::OK;
        switch (r.bTipoDeDado) {
        case pgweb::DAT_PPENTRY: s = api_->ppGetData(i); break;
        case pgweb::DAT_PPENCPIN: s = api_->ppGetPIN(i); break;
        case pgweb::DAT_CARDOFF: s = api_->ppGoOnChip(i); break;
        case pgweb::DAT_CARDONL: s = api_->ppFinishChip(i); break;
        case pgweb::DAT_PPCONF: s = api_->ppConfirmData(i); break;
        case pgweb::DAT_PPREMCRD: s = api_->ppRemoveCard(); break;
        // An optional entry point the library lacks gives INVCALL, which skips the event loop.
        case pgweb::DAT_PPGENCMD: s = api_->ppGenericCMD ? api_->ppGenericCMD(i) : Int16(pgweb::INVCALL); break;
        case pgweb::DAT_PPDATAPOSCNF:
            s = api_->ppPositiveConfirmation ? api_->ppPositiveConfirmation(i) : Int16(pgweb::INVCALL);
            break;
        default: s = api_->ppTestKey ? api_->ppTestKey(i) : Int16(pgweb::INVCALL); break;
        }
        if (s == pgweb::OK)
            pinPad(dialog);
        return;   // the next round tells how the pin pad did
    }
    default:
        giveUp();
    }
}

// Runs the pin pad's event loop until it returns something other than DISPLAY or NOTHING. DISPLAY
// text goes to the dialog at once; on NOTHING it asks dialog.pinPadWait() whether to cancel and
// sleeps pinPadPollMs.
Int16 PayGoWeb::pinPad(Dialog &dialog)
{
    char display[1024];
    bool aborted = false;
    for (;;) {
        std::memset(display, 0, sizeof display);
        // One byte less than the buffer is offered, so the zeroed last byte always ends the text.
        const Int16 r = api_->ppEventLoop(display, sizeof display - 1);
        if (r == pgweb::DISPLAY) {
            dialog.message(lines(QString::fromLatin1(display)).trimmed(), -1);
            continue;
        }
        if (r != pgweb::NOTHING)
            return r;
        // ppAbort is sent at most once; the loop goes on until the library reports how the aborted
        // step ended.
        if (!aborted && dialog.pinPadWait()) {
            api_->ppAbort();
            aborted = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pinPadPollMs));
    }
}

// Repeats until the operator cancels (false) or an answer passes the request's checks (true, with
// answer set).
bool PayGoWeb::typed(const PW_GetData &r, Dialog &dialog, QString &answer)
{
    FieldRequest f;
    f.title = lines(text(r.szPrompt)).trimmed();
    f.minLength = r.bTamanhoMinimo;
    f.maxLength = r.bTamanhoMaximo;
    f.initialValue = text(r.szValorInicial);
    f.hidden = r.bOcultarDadosDigitados != 0;
    f.mask = text(r.szMascaraDeCaptura);
    switch (r.bTiposEntradaPermitidos) {
    case pgweb::TYP_READONLY: f.input = FieldInput::ReadOnly; break;
    case pgweb::TYP_NUMERIC: f.input = FieldInput::Numeric; break;
    case pgweb::TYP_ALPHA: f.input = FieldInput::Alpha; break;
    case pgweb::TYP_ALPHANUM: f.input = FieldInput::AlphaNum; break;
    default: f.input = FieldInput::Any; break;
    }
    // Shows the library's message from the 84-byte field, or the fallback when that field is
    // empty.
    const auto warn = [&](const char (&msg)[84], const char *fallback) {
        const QString m = lines(text(msg)).trimmed();
        dialog.message(m.isEmpty() ? QString::fromLatin1(fallback) : m, 3000);
    };
    for (;;) {
        std::optional<QString> a = dialog.field(f);
        if (!a)
            return false;
        answer = *a;
        wipe(*a);
        if (answer.isEmpty()) {
            // An empty answer is accepted when nulls are allowed or no validation is set.
            if (r.bAceitaNulo || r.bValidacaoDado == 0)
                return true;
            warn(r.szMsgValidacao, "DADO OBRIGATORIO");
            continue;
        }
        // Bounds apply only to numeric fields with a nonzero limit; a zero limit is not checked,
        // and an answer that does not parse skips both.
        if (f.input == FieldInput::Numeric && (r.ulValorMinimo || r.ulValorMaximo)) {
            bool ok = false;
            const qulonglong v = answer.toULongLong(&ok);
            if (ok && r.ulValorMinimo && v < r.ulValorMinimo) {
                warn(r.szMsgDadoMenor, "VALOR ABAIXO DO MINIMO");
                continue;
            }
            if (ok && r.ulValorMaximo && v > r.ulValorMaximo) {
                warn(r.szMsgDadoMaior, "VALOR ACIMA DO MAXIMO");
                continue;
            }
        }
        bool valid = true;
        switch (r.bValidacaoDado) {
        // 2 runs luhn() and 3 runs cpfCnpj(); other codes below add their own checks.
        case 2: valid = luhn(answer); break;
        case 3: valid = cpfCnpj(answer); break;
        case 4: {
            // "1227" passes, "1327" fails on month 13 and "127" on length.
            const int month = answer.left(2).toInt();
            valid = answer.size() == 4 && month >= 1 && month <= 12;
            break;
        }
        // Must be a real date: "310124" passes, "300224" does not.
        case 5: valid = answer.size() == 6 && QDate::fromString(answer, QStringLiteral("ddMMyy")).isValid(); break;
        case 6: {
            // Asks for the value again under the confirmation prompt; a mismatch wipes the first
            // answer and starts over.
            FieldRequest again = f;
            const QString c = lines(text(r.szMsgConfirmacao)).trimmed();
            again.title = c.isEmpty() ? QStringLiteral("CONFIRME O DADO") : c;
            std::optional<QString> b = dialog.field(again);
            if (!b) {
                wipe(answer);
                return false;
            }
            valid = *b == answer;
            wipe(*b);
            if (!valid) {
                dialog.message(QStringLiteral("DADOS NAO CONFEREM"), 3000);
                wipe(answer);
                continue;
            }
            break;
        }
        default: break;
        }
        if (valid)
            return true;
        wipe(answer);
        warn(r.szMsgValidacao, "DADO INVALIDO");
    }
}

// Sends the status and, only when the library answers OK, removes the remembered file if it holds
// these references; the library's code is returned either way.
Int16 PayGoWeb::confirm(Uint32 status, const References &refs)
{
    if (!api_)
        throw std::runtime_error("Cliente TEF não iniciado.");
    const Int16 r = api_->confirmation(status, ascii(refs.reqNum).constData(), ascii(refs.locRef).constData(),
                                       ascii(refs.extRef).constData(), ascii(refs.virtMerch).constData(),
                                       ascii(refs.authSyst).constData());
    if (r == pgweb::OK)
        forget(refs);
    return r;
}

void PayGoWeb::settleRemembered(Dialog &dialog)
{
    const std::optional<References> refs = remembered();
    if (!refs)
        return;
    const Int16 r = confirm(dialog.pendingTransaction(*refs), *refs);
    // A transaction the library no longer holds is settled already.
    if (r == pgweb::INVPARAM)
        forget(*refs);
}

QString PayGoWeb::pendingFile() const { return workingDir_ + QStringLiteral("/corvane-confirmacao-pendente"); }

// Five lines in References order; a missing or unreadable file, or fewer than five lines, means
// nothing is pending.
std::optional<References> PayGoWeb::remembered() const
{
    QFile f(pendingFile());
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QStringList v = QString::fromUtf8(f.readAll()).split(u'\n');
    if (v.size() < 5)
        return std::nullopt;
    return References{v[0], v[1], v[2], v[3], v[4]};
}

void PayGoWeb::remember(const References &refs)
{
    // QSaveFile replaces the old file only on commit(), so a failed write leaves the previous one
    // intact.
    QSaveFile f(pendingFile());
    if (!f.open(QIODevice::WriteOnly))
        throw std::runtime_error("Pasta de trabalho do TEF sem permissão de escrita.");
    f.write(QStringList{refs.reqNum, refs.locRef, refs.extRef, refs.virtMerch, refs.authSyst}.join(u'\n').toUtf8());
    if (!f.commit())
        throw std::runtime_error("Pasta de trabalho do TEF sem permissão de escrita.");
}

void PayGoWeb::forget(const References &refs)
{
    // Removes the file only when it holds exactly these references, so settling one transaction
    // cannot erase another's record.
    if (const auto r = remembered(); r && *r == refs)
        QFile::remove(pendingFile());
}

QString PayGoWeb::codeText(Int16 code)
{
    switch (code) {
    case pgweb::OK: return QStringLiteral("OPERACAO CONCLUIDA");
    case pgweb::CANCEL: return QStringLiteral("OPERACAO CANCELADA");
    case pgweb::TIMEOUT: return QStringLiteral("TEMPO ESGOTADO");
    case pgweb::HOSTCONNERR: return QStringLiteral("FALHA DE CONEXAO COM O AUTORIZADOR");
    case pgweb::HOSTTIMEOUT: return QStringLiteral("AUTORIZADOR NAO RESPONDEU");
    case pgweb::PPNOTFOUND: return QStringLiteral("PINPAD NAO ENCONTRADO");
    case pgweb::PPCOMERR: return QStringLiteral("ERRO DE COMUNICACAO COM O PINPAD");
    case pgweb::NOTINST: return QStringLiteral("PONTO DE CAPTURA NAO INSTALADO");
    case pgweb::WRITERR: return QStringLiteral("PASTA DE TRABALHO SEM PERMISSAO DE ESCRITA");
    case pgweb::DLLNOTINIT: return QStringLiteral("BIBLIOTECA NAO INICIADA");
    case pgweb::NOMANDATORY: return QStringLiteral("PARAMETRO OBRIGATORIO AUSENTE");
    case pgweb::FROMHOSTPENDTRN: return QStringLiteral("EXISTE TRANSACAO PENDENTE");
    default: return QStringLiteral("ERRO %1 DO CLIENTE TEF").arg(code);
    }
}

} // namespace corvane::tef
