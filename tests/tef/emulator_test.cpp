// The card-payment client emulator loaded as the till loads the vendor library (dlopen) and driven
// through its C interface. PW_iInit works once per process, as in the vendor library, so each
// case runs in a child process of its own.

#include "platform/tef/pgweb.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace pw = corvane::tef::pgweb;

namespace {

using Params = std::map<Word, std::string>;
using Options = std::vector<std::pair<std::string, std::string>>;

// Loaded once per process and kept open. SetUp calls this in the parent before any fork, so each
// child starts with the library already mapped but with no PW_iInit yet made. That is why every
// child can initialise it again. A null handle means the load failed, and SetUp reports dlerror().
void *library()
{
    // RTLD_NOW resolves every symbol of the library at load time, so a missing dependency fails
    // here rather than at the first call into it.
    static void *handle = dlopen(CORVANE_PGWEB_EMULADOR, RTLD_NOW | RTLD_LOCAL);
    return handle;
}

template <typename F> F symbol(const char *name)
{
    // Casts the raw dlsym address to the function-pointer type the caller names; an unexported
    // name gives a null pointer of that type.
    return reinterpret_cast<F>(dlsym(library(), name));
}

// Each entry point the tests call is resolved by name when the single instance is built. The card
// and PIN captures share the PW_iPPIndex_t signature, so they differ only in the symbol looked up.
struct Api {
    PW_iInit_t init = symbol<PW_iInit_t>("PW_iInit");
    PW_iNewTransac_t newTransac = symbol<PW_iNewTransac_t>("PW_iNewTransac");
    PW_iAddParam_t addParam = symbol<PW_iAddParam_t>("PW_iAddParam");
    PW_iExecTransac_t execTransac = symbol<PW_iExecTransac_t>("PW_iExecTransac");
    PW_iGetResult_t getResult = symbol<PW_iGetResult_t>("PW_iGetResult");
    PW_iConfirmation_t confirmation = symbol<PW_iConfirmation_t>("PW_iConfirmation");
    PW_iIdleProc_t idleProc = symbol<PW_iIdleProc_t>("PW_iIdleProc");
    PW_iPPEventLoop_t eventLoop = symbol<PW_iPPEventLoop_t>("PW_iPPEventLoop");
    PW_iPPAbort_t abort = symbol<PW_iPPAbort_t>("PW_iPPAbort");
    PW_iPPIndex_t getCard = symbol<PW_iPPIndex_t>("PW_iPPGetCard");
    PW_iPPIndex_t getPin = symbol<PW_iPPIndex_t>("PW_iPPGetPIN");
};

const Api &api()
{
    // Built on the first call in a process. Children forked before that first call resolve the
    // symbols on their own.
    static const Api instance;
    return instance;
}

// Runs body in a child process; its failures are printed there and reported by its exit status.
void inChild(const std::function<void()> &body)
{
    // Flushes every stdio buffer before forking, so output still buffered in the parent is not
    // written a second time by the child.
    std::fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_NE(pid, -1);
    if (pid == 0) {
        // An exception escaping the body becomes a test failure in the child, so it still shows up
        // as a non-zero exit status instead of killing the child some other way.
        try {
            body();
        } catch (const std::exception &e) {
            ADD_FAILURE() << e.what();
        }
        std::fflush(nullptr);
        // _exit skips atexit handlers and static destructors, so the child does not run the test
        // framework's end-of-program work a second time. Its only report to the parent is 1 if
        // anything failed in it, 0 otherwise.
        _exit(testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    // Waits for this particular child, so a failing body cannot leave a process running into the
    // next test.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A child killed by a signal fails WIFEXITED, so a crash inside the library counts as a
    // failure, the same as a failed expectation.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child process failed, status " << status;
}

std::vector<std::string> lines(const std::string &text)
{
    // Receipts and pin pad messages separate lines with a carriage return (see the display text
    // checked in the credit sale). So lines are split on '\r' only: "A\rB" gives {"A","B"} and
    // empty text gives no lines.
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line, '\r');)
        out.push_back(line);
    return out;
}

// At most 40 columns of printable ASCII, and at most maxLines lines.
void expectPrintable(const std::string &receipt, std::size_t maxLines = 100)
{
    // An empty receipt fails and returns at once, since the line checks below would pass trivially
    // on it.
    ASSERT_FALSE(receipt.empty());
    const auto all = lines(receipt);
    EXPECT_LE(all.size(), maxLines) << receipt;
    for (const std::string &line : all) {
        EXPECT_LE(line.size(), 40u) << line;
        for (char c : line)
            EXPECT_TRUE(c >= 0x20 && c <= 0x7E) << "character " << int(c) << " in " << line;
    }
}

bool allDigits(const std::string &s, std::size_t size)
{
    // Needs exactly `size` characters, all decimal digits. With size 0, only the empty string
    // passes.
    return s.size() == size && s.find_first_not_of("0123456789") == std::string::npos;
}

// The card number with its check digit added.
std::string withCheckDigit(const std::string &prefix)
{
    // Luhn sum over the prefix from its right end. The rightmost prefix digit is doubled, because
    // the check digit appended after it takes the undoubled position.
    int sum = 0;
    bool twice = true;
    for (auto it = prefix.rbegin(); it != prefix.rend(); ++it, twice = !twice) {
        int d = *it - '0';
        // A doubled digit above 9 loses 9, the same as adding its two digits: 7 gives 14, then 5.
        // Tracing "411111111111111": seven doubled ones give 14, seven plain ones give 7, the
        // doubled 4 gives 8, for a sum of 29. (10 - 9) % 10 = 1 yields 4111111111111111.
        if (twice && (d *= 2) > 9)
            d -= 9;
        sum += d;
    }
    // The outer % 10 turns a sum already ending in 0 into the digit '0' rather than the character
    // after '9'.
    return prefix + char('0' + (10 - sum % 10) % 10);
}

// MMAA of this month moved by `months`.
std::string expiry(int months)
{
    // Counts months from the year 1900 so a shift can cross year ends in either direction. A
    // tm_mon of 11 moved by 1 gives index % 12 == 0, so month 01, and the two-digit year goes up
    // by one. expiry(-1) is the month before this one.
    const std::time_t t = std::time(nullptr);
    std::tm now{};
    localtime_r(&t, &now);
    const int index = now.tm_year * 12 + now.tm_mon + months;
    char text[8];
    std::snprintf(text, sizeof text, "%02d%02d", index % 12 + 1, (index / 12 + 1900) % 100);
    return text;
}

// The till's side of the dialogue, in a child process.
class Till {
public:
    // Each Till must live in its own process, because a second PW_iInit there returns INVCALL. A
    // failed init is only recorded, so the test goes on and reports what follows.
    explicit Till(const std::string &dir) { EXPECT_EQ(api().init(dir.c_str()), pw::OK); }

    void begin(Byte oper, const Params &params = {}, const std::string &autcap = "264")
    {
        // ASSERT only leaves begin(): a refused PW_iNewTransac skips the identification
        // parameters, and the failure is recorded.
        ASSERT_EQ(api().newTransac(oper), pw::OK);
        // The four identification parameters come first, then `params` in std::map order, which is
        // ascending identifier, not the order the caller wrote them. With AUTCAP "8" instead of
        // the default, WalletQrCode gets QRCODEERR for a wallet sale.
        add(pw::AUTNAME, "CorvanePDV");
        add(pw::AUTVER, "0.1");
        add(pw::AUTDEV, "Corvane");
        add(pw::AUTCAP, autcap);
        for (const auto &[id, value] : params)
            add(id, value);
    }

    void sale(const std::string &cents, const Params &params = {}, const std::string &autcap = "264")
    {
        begin(pw::OPER_SALE, params, autcap);
        // The amount is whole cents as digits: "1234" appears as "R$ 12,34" on the receipts, while
        // "10,00" and the currency 840 are refused in MandatoryParameters.
        add(pw::TOTAMNT, cents);
        add(pw::CURRENCY, "986");
        add(pw::CURREXP, "2");
    }

    // A card sale with nothing left to ask but the card.
    void creditSale(const std::string &cents)
    {
        // Presets every menu the credit flow would otherwise show (payment type, card type,
        // network, financing), so the next request is the card capture.
        sale(cents, {{pw::PAYMNTTYPE, "1"}, {pw::CARDTYPE, "1"}, {pw::AUTHSYST, "REDE"}, {pw::FINTYPE, "1"}});
    }

    // EXPECT rather than ASSERT, so a refused parameter is reported with its identifier and the
    // dialogue still goes on.
    void add(Word id, const std::string &value) { EXPECT_EQ(api().addParam(id, value.c_str()), pw::OK) << id; }

    Int16 exec()
    {
        // count goes in as the capacity of `requests` and comes back as how many the library
        // filled: 1 on MOREDATA, 0 on a final result. It has to be reset before every call,
        // because the previous call lowered it.
        count = static_cast<Int16>(requests.size());
        return api().execTransac(requests.data(), &count);
    }

    // Meaningful only after a MOREDATA; the tests never read a request past the first.
    const PW_GetData &asked() const { return requests[0]; }

    Options menu() const
    {
        Options options;
        // Pairs each option's shown text with the value to send back, which need not be its
        // position (the second payment option sends "8").
        for (int i = 0; i < asked().bNumOpcoesMenu; ++i)
            options.emplace_back(asked().vszTextoMenu[i], asked().vszValorMenu[i]);
        return options;
    }

    std::optional<std::string> result(Word id)
    {
        // 16 KiB has room for the longest receipt the tests read; a smaller buffer gives BUFOVFLW,
        // as the credit sale checks.
        std::vector<char> data(16384);
        // PW_iGetResult takes the code as a signed 16-bit number: codes above 0x7FFF keep their bits.
        const Int16 r = api().getResult(static_cast<Int16>(id), data.data(), data.size());
        // NODATA is the only answer turned into "absent"; tests use that to prove a field such as
        // the full PAN is never given out.
        if (r == pw::NODATA)
            return std::nullopt;
        EXPECT_EQ(r, pw::OK) << id;
        // Reads up to the first NUL the library wrote.
        return std::string(data.data());
    }

    // An absent field and an empty one both come back as "", so use result() where that difference
    // matters.
    std::string text(Word id) { return result(id).value_or(""); }

    // A pin pad capture for the outstanding request: the messages it showed and every return.
    Int16 pinpad(PW_iPPIndex_t start, std::vector<Int16> *returns = nullptr, std::vector<std::string> *shown = nullptr)
    {
        // Index 0 is the only one accepted; CallsOutOfOrder gets INVPARAM for 1. A refused start
        // is returned before any polling.
        if (const Int16 r = start(0); r != pw::OK)
            return r;
        char display[128];
        // DISPLAY and NOTHING mean the capture is still going; any other code ends it. With
        // leituras_pinpad=2 a card read gives DISPLAY, NOTHING, then OK. If 100 polls pass without
        // an end, TIMEOUT is this helper's own answer, not the library's.
        for (int polls = 0; polls < 100; ++polls) {
            const Int16 r = api().eventLoop(display, sizeof display);
            if (returns)
                returns->push_back(r);
            // A DISPLAY return leaves the pin pad message in `display` as a C string, which is
            // copied only when asked for.
            if (r == pw::DISPLAY && shown)
                shown->push_back(display);
            if (r != pw::DISPLAY && r != pw::NOTHING)
                return r;
        }
        return pw::TIMEOUT;
    }

    // Answers each capture request from `answers` by its PWINFO (a typed card when they hold
    // CARDFULLPAN, else the pin pad) until the library returns anything but MOREDATA.
    Int16 run(const Params &answers = {})
    {
        // Cleared first, so `seen` lists only the kinds asked in this run.
        seen.clear();
        // Thirty steps bound a dialogue that keeps asking, so a loop in the library fails the test
        // instead of hanging the child.
        for (int step = 0; step < 30; ++step) {
            const Int16 r = exec();
            if (r != pw::MOREDATA)
                return r;
            // One request per MOREDATA is what the dialogue expects; more would be missed, since
            // only the first is answered.
            EXPECT_EQ(count, 1);
            const PW_GetData &d = asked();
            seen.push_back(d.bTipoDeDado);
            // A typed card needs both values. answers.at throws std::out_of_range if CARDEXPDATE
            // is missing, and inChild reports that as a failure.
            if (d.bTipoDeDado == pw::DAT_CARDINF && answers.count(pw::CARDFULLPAN)) {
                add(pw::CARDFULLPAN, answers.at(pw::CARDFULLPAN));
                add(pw::CARDEXPDATE, answers.at(pw::CARDEXPDATE));
            } else if (d.bTipoDeDado == pw::DAT_CARDINF) {
                // Without a typed PAN, the card and the PIN are taken through pinpad(), whose end
                // code has to be OK for the dialogue to go on.
                EXPECT_EQ(pinpad(api().getCard), pw::OK);
            } else if (d.bTipoDeDado == pw::DAT_PPENCPIN) {
                EXPECT_EQ(pinpad(api().getPin), pw::OK);
            } else if (d.bTipoDeDado == pw::DAT_DSPQRCODE) {
                // An empty answer to a QR code display means "keep waiting". WalletQrCode shows
                // any other text cancels the sale.
                add(d.wIdentificador, "");
            } else if (const auto it = answers.find(d.wIdentificador); it != answers.end()) {
                // Any other request is answered by its identifier, so `answers` can hold typed
                // values such as the original NSU of a void.
                add(d.wIdentificador, it->second);
            } else {
                // An unplanned request ends the run with MOREDATA still returned, leaving that
                // transaction open in the library.
                ADD_FAILURE() << "unexpected request " << int(d.bTipoDeDado) << " " << d.szPrompt;
                return r;
            }
        }
        // Thirty steps used up: the dialogue is still asking.
        ADD_FAILURE() << "the dialogue does not end";
        return pw::TIMEOUT;
    }

    struct Refs {
        // The five values PW_iConfirmation takes, in its argument order, which identify one
        // transaction.
        std::string reqNum, locRef, extRef, virtMerch, authSyst;
    };

    Refs approved()
    {
        // Read from the result of the last exec(), so it has to be called before another
        // transaction replaces them.
        return {text(pw::REQNUM), text(pw::AUTLOCREF), text(pw::AUTEXTREF), text(pw::VIRTMERCH), text(pw::AUTHSYST)};
    }

    Refs pendingRefs()
    {
        // The PND fields describe the unconfirmed transaction that blocks a new one when exec()
        // returns FROMHOSTPENDTRN.
        return {text(pw::PNDREQNUM), text(pw::PNDAUTLOCREF), text(pw::PNDAUTEXTREF), text(pw::PNDVIRTMERCH),
                text(pw::PNDAUTHSYST)};
    }

    static Int16 confirm(Uint32 status, const Refs &r)
    {
        // Static so a test can confirm with references read back from a file or altered on
        // purpose; any mismatch gives INVPARAM.
        return api().confirmation(status, r.reqNum.c_str(), r.locRef.c_str(), r.extRef.c_str(), r.virtMerch.c_str(),
                                  r.authSyst.c_str());
    }

    // Confirms what the last approval returned.
    Int16 confirm(Uint32 status = pw::CNF_CNF_AUTO) { return confirm(status, approved()); }

    // Room for nine requests; exec() passes this size as the capacity each time.
    std::vector<PW_GetData> requests = std::vector<PW_GetData>(9);
    Int16 count = 0;
    std::vector<Byte> seen; // capture kinds asked in the last run()
};

class Emulator : public testing::Test {
protected:
    void SetUp() override
    {
        // Loading here, in the parent, makes a bad library path fail every test with the loader's
        // message before any child is forked.
        ASSERT_NE(library(), nullptr) << dlerror();
        // mkdtemp replaces the trailing XXXXXX in place, through the writable pointer
        // std::string::data() gives, and creates a directory private to this test.
        std::string pattern = (std::filesystem::temp_directory_path() / "corvane-pgweb.XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        // Writes the default emulador.ini before any case-specific setting is added.
        settings("");
    }

    // Runs in the parent after the child has ended. Children _exit and never clean up, so this
    // removes everything the emulator wrote.
    void TearDown() override { std::filesystem::remove_all(dir); }

    // emulador.ini, with no waits and two pin pad polls before a capture ends.
    void settings(const std::string &extra) const
    {
        // std::ofstream truncates the file, so each call replaces the whole settings set: lines
        // from an earlier call are gone unless repeated in `extra`. It writes to disk only, which
        // is why it can stay const.
        std::ofstream(dir + "/emulador.ini") << "atraso_ms=0\nleituras_pinpad=2\nconsultas_qrcode=2\n" << extra;
    }

    std::string dir;
};

TEST_F(Emulator, ExportsTheClientFunctions)
{
    // Only looks the names up and never initialises the library, so it can run in the parent. The
    // list also covers entry points Api does not use.
    for (const char *name : {"PW_iInit",
                             "PW_iNewTransac",
                             "PW_iAddParam",
                             "PW_iExecTransac",
                             "PW_iGetResult",
                             "PW_iConfirmation",
                             "PW_iIdleProc",
                             "PW_iWaitConfirmation",
                             "PW_iPPEventLoop",
                             "PW_iPPAbort",
                             "PW_iPPGetCard",
                             "PW_iPPGetPIN",
                             "PW_iPPGetData",
                             "PW_iPPGoOnChip",
                             "PW_iPPFinishChip",
                             "PW_iPPConfirmData",
                             "PW_iPPRemoveCard",
                             "PW_iPPDisplay",
                             "PW_iPPPositiveConfirmation",
                             "PW_iPPGenericCMD"})
        EXPECT_NE(dlsym(library(), name), nullptr) << name;
}

TEST_F(Emulator, CallsOutOfOrder)
{
    inChild([&] {
        // Buffers owned by the child, captured by reference in the calls below.
        std::vector<PW_GetData> requests(9);
        Int16 count = 9;
        char data[128];
        // Every call made before PW_iInit has to answer DLLNOTINIT instead of acting.
        const std::vector<std::pair<const char *, std::function<Int16()>>> beforeInit{
            {"NewTransac", [] { return api().newTransac(pw::OPER_SALE); }},
            {"AddParam", [] { return api().addParam(pw::AUTNAME, "X"); }},
            {"ExecTransac", [&] { return api().execTransac(requests.data(), &count); }},
            {"GetResult", [&] { return api().getResult(pw::RESULTMSG, data, sizeof data); }},
            {"Confirmation", [] { return api().confirmation(pw::CNF_CNF_AUTO, "", "", "", "", ""); }},
            {"IdleProc", [] { return api().idleProc(); }},
            {"PPGetCard", [] { return api().getCard(0); }},
            {"PPEventLoop", [&] { return api().eventLoop(data, sizeof data); }},
        };
        for (const auto &[name, call] : beforeInit)
            EXPECT_EQ(call(), pw::DLLNOTINIT) << name;

        const std::string file = dir + "/emulador.ini";
        // A directory that does not exist is refused with WRITERR.
        EXPECT_EQ(api().init((dir + "/missing").c_str()), pw::WRITERR);
        // emulador.ini is a regular file, not a directory, so it is refused the same way.
        EXPECT_EQ(api().init(file.c_str()), pw::WRITERR);
        Till till(dir);
        // A second PW_iInit in the same process is refused; this is why every case runs in its own
        // child.
        EXPECT_EQ(api().init(dir.c_str()), pw::INVCALL);
        // Available right after init, with no transaction started.
        EXPECT_TRUE(allDigits(till.text(pw::IDLEPROCTIME), 12));

        // With no transaction open, adding parameters and executing both answer TRNNOTINIT.
        EXPECT_EQ(api().addParam(pw::AUTNAME, "X"), pw::TRNNOTINIT);
        EXPECT_EQ(till.exec(), pw::TRNNOTINIT);
        // Event loop and card capture are refused while no capture was asked for.
        EXPECT_EQ(api().eventLoop(data, sizeof data), pw::INVCALL);
        EXPECT_EQ(api().getCard(0), pw::INVCALL);
        // 0x99 is not an operation the library knows, so no transaction is opened.
        EXPECT_EQ(api().newTransac(0x99), pw::INVPARAM);

        // The pin pad only answers the request that asks for it.
        till.creditSale("1000");
        // One exec() leaves the request for the card open, so the pin pad calls below are judged
        // against it.
        ASSERT_EQ(till.exec(), pw::MOREDATA);
        ASSERT_EQ(till.asked().bTipoDeDado, pw::DAT_CARDINF);
        EXPECT_EQ(api().getPin(0), pw::INVCALL);
        // Only pin pad index 0 exists.
        EXPECT_EQ(api().getCard(1), pw::INVPARAM);
        ASSERT_EQ(api().getCard(0), pw::OK);
        EXPECT_EQ(api().getCard(0), pw::INVCALL) << "a capture is already running";
        // exec() is refused while a capture started here has not ended.
        EXPECT_EQ(till.exec(), pw::INVCALL) << "the pin pad is still reading";
        EXPECT_EQ(api().abort(), pw::OK);
        // After an abort, the next event loop poll returns CANCEL, and the open exec() then
        // cancels the whole sale.
        EXPECT_EQ(api().eventLoop(data, sizeof data), pw::CANCEL);
        EXPECT_EQ(till.exec(), pw::CANCEL);
        EXPECT_EQ(till.text(pw::RESULTMSG), "OPERACAO CANCELADA");
        // A cancelled sale closes the transaction; further exec() calls find none.
        EXPECT_EQ(till.exec(), pw::TRNNOTINIT) << "the transaction is over";
    });
}

TEST_F(Emulator, MandatoryParameters)
{
    inChild([&] {
        Till till(dir);
        struct Case {
            Byte oper;
            Params given;
            Word missing;
            Int16 ret;
            std::string message;
        };
        // AUTCAP "8" is enough for these cases; none of them reaches a QR code.
        const Params id{{pw::AUTNAME, "CorvanePDV"}, {pw::AUTVER, "0.1"}, {pw::AUTDEV, "Corvane"}, {pw::AUTCAP, "8"}};
        // std::map::insert keeps existing keys, so `more` only adds identifiers not already in
        // `p`.
        const auto with = [](Params p, const Params &more) {
            p.insert(more.begin(), more.end());
            return p;
        };
        const Params amount{{pw::TOTAMNT, "1000"}, {pw::CURRENCY, "986"}, {pw::CURREXP, "2"}};
        const Params original{{pw::TRNORIGNSU, "1"}, {pw::TRNORIGAMNT, "1000"}, {pw::TRNORIGDATE, "010125"}};
        // `missing` is the one parameter left out when adding. A 0 case instead omits or alters
        // the value in `given` itself (no CURRENCY, CURRENCY 840, an amount with a comma).
        const std::vector<Case> cases{
            {pw::OPER_ADMIN, with(id, {}), pw::AUTNAME, pw::NOMANDATORY, "PWINFO_AUTNAME"},
            {pw::OPER_SALE, with(id, amount), pw::AUTCAP, pw::NOMANDATORY, "PWINFO_AUTCAP"},
            {pw::OPER_SALE, with(id, amount), pw::TOTAMNT, pw::NOMANDATORY, "PWINFO_TOTAMNT"},
            {pw::OPER_SALE, with(id, {{pw::TOTAMNT, "1000"}, {pw::CURREXP, "2"}}), 0, pw::NOMANDATORY,
             "PWINFO_CURRENCY"},
            {pw::OPER_SALE, with(id, {{pw::TOTAMNT, "1000"}, {pw::CURRENCY, "840"}, {pw::CURREXP, "2"}}), 0,
             pw::INVPARAM, "MOEDA NAO SUPORTADA"},
            {pw::OPER_SALE, with(id, {{pw::TOTAMNT, "10,00"}, {pw::CURRENCY, "986"}, {pw::CURREXP, "2"}}), 0,
             pw::INVPARAM, "VALOR DA TRANSACAO INVALIDO"},
            {pw::OPER_SALEVOID, with(id, original), 0, pw::NOMANDATORY, "PWINFO_TRNORIGTIME"},
        };
        // Each case opens a new transaction on the same Till, so a refusal must not leave one that
        // blocks the next PW_iNewTransac.
        for (const Case &c : cases) {
            SCOPED_TRACE(c.message);
            ASSERT_EQ(api().newTransac(c.oper), pw::OK);
            for (const auto &[param, value] : c.given) {
                if (param != c.missing)
                    till.add(param, value);
            }
            EXPECT_EQ(till.exec(), c.ret);
            // A refusal asks for nothing: count is 0.
            EXPECT_EQ(till.count, 0);
            // Only a substring is checked, because the message may list more than the one
            // parameter missing.
            EXPECT_NE(till.text(pw::RESULTMSG).find(c.message), std::string::npos) << till.text(pw::RESULTMSG);
        }

        // The till may still give what was missing.
        ASSERT_EQ(api().newTransac(pw::OPER_SALE), pw::OK);
        // The amount alone: all four identification parameters are missing at once.
        till.add(pw::TOTAMNT, "1000");
        till.add(pw::CURRENCY, "986");
        till.add(pw::CURREXP, "2");
        ASSERT_EQ(till.exec(), pw::NOMANDATORY);
        // Every missing parameter is named, in the order of its identifier, in one message.
        EXPECT_EQ(till.text(pw::RESULTMSG),
                  "PARAMETRO AUSENTE: PWINFO_AUTNAME, PWINFO_AUTVER, PWINFO_AUTDEV, PWINFO_AUTCAP");
        // After NOMANDATORY the transaction is still open, so the missing values can be added and
        // exec() called again.
        till.add(pw::AUTNAME, "CorvanePDV");
        till.add(pw::AUTVER, "0.1");
        till.add(pw::AUTDEV, "Corvane");
        till.add(pw::AUTCAP, "8");
        // Now complete, the sale goes on to its first menu.
        EXPECT_EQ(till.exec(), pw::MOREDATA);
    });
}

TEST_F(Emulator, CreditSaleOnThePinpadThroughTheMenus)
{
    inChild([&] {
        Till till(dir);
        // Nothing is preset, so every menu of a card sale is asked in turn.
        till.sale("1234");

        ASSERT_EQ(till.exec(), pw::MOREDATA);
        EXPECT_EQ(till.count, 1);
        EXPECT_EQ(till.asked().bTipoDeDado, pw::DAT_MENU);
        EXPECT_EQ(till.asked().wIdentificador, pw::PAYMNTTYPE);
        EXPECT_STREQ(till.asked().szPrompt, "FORMA DE PAGAMENTO");
        // The value to send is not the option's position: the wallet option, second, sends "8".
        EXPECT_EQ(till.menu(), (Options{{"1 - CARTAO", "1"}, {"2 - CARTEIRA DIGITAL", "8"}}));
        EXPECT_EQ(till.asked().bTeclasDeAtalho, 1);
        till.add(pw::PAYMNTTYPE, "1");

        ASSERT_EQ(till.exec(), pw::MOREDATA);
        EXPECT_EQ(till.asked().wIdentificador, pw::CARDTYPE);
        EXPECT_STREQ(till.asked().szPrompt, "TIPO DE CARTAO");
        EXPECT_EQ(till.menu(), (Options{{"1 - CREDITO", "1"}, {"2 - DEBITO", "2"}}));
        till.add(pw::CARDTYPE, "1");

        ASSERT_EQ(till.exec(), pw::MOREDATA);
        EXPECT_EQ(till.asked().wIdentificador, pw::AUTHSYST);
        EXPECT_STREQ(till.asked().szPrompt, "SELECIONE A REDE");
        EXPECT_EQ(till.menu(), (Options{{"1 - REDE", "REDE"}, {"2 - CIELO", "CIELO"}, {"3 - GETNET", "GETNET"}}));
        // The network chosen here comes back later as AUTHSYST and as AUTHSYSTEXTENDED.
        till.add(pw::AUTHSYST, "CIELO");

        ASSERT_EQ(till.exec(), pw::MOREDATA);
        EXPECT_EQ(till.asked().bTipoDeDado, pw::DAT_CARDINF);
        EXPECT_STREQ(till.asked().szPrompt, "INSIRA OU PASSE O CARTAO");
        // The kinds of card entry allowed for this request; with cartao=digitado the same field is
        // 1 (see the debit test).
        EXPECT_EQ(till.asked().ulTipoEntradaCartao, 3u);
        std::vector<Int16> polls;
        std::vector<std::string> shown;
        EXPECT_EQ(till.pinpad(api().getCard, &polls, &shown), pw::OK);
        // With leituras_pinpad=2 from settings: one poll showing the message, one with nothing
        // new, then the end.
        EXPECT_EQ(polls, (std::vector<Int16>{pw::DISPLAY, pw::NOTHING, pw::OK}));
        // The pin pad message uses '\r' for its line break, like the receipts.
        EXPECT_EQ(shown, std::vector<std::string>{"APROXIME, INSIRA OU\rPASSE O CARTAO"});

        ASSERT_EQ(till.exec(), pw::MOREDATA);
        EXPECT_EQ(till.asked().wIdentificador, pw::FINTYPE);
        EXPECT_STREQ(till.asked().szPrompt, "FORMA DE PAGAMENTO");
        EXPECT_EQ(till.menu(),
                  (Options{{"1 - A VISTA", "1"}, {"2 - PARCELADO LOJA", "4"}, {"3 - PARCELADO EMISSOR", "2"}}));
        // "4" is the store-installments option, which leads on to the installment count.
        till.add(pw::FINTYPE, "4");

        ASSERT_EQ(till.exec(), pw::MOREDATA);
        const PW_GetData &typed = till.asked();
        EXPECT_EQ(typed.bTipoDeDado, pw::DAT_TYPED);
        EXPECT_EQ(typed.wIdentificador, pw::INSTALLMENTS);
        EXPECT_STREQ(typed.szPrompt, "QUANTIDADE DE PARCELAS");
        EXPECT_EQ(typed.bTiposEntradaPermitidos, pw::TYP_NUMERIC);
        EXPECT_EQ(typed.bTamanhoMinimo, 1);
        EXPECT_EQ(typed.bTamanhoMaximo, 2);
        // The count must lie between 2 and 12 and have 1 or 2 digits.
        EXPECT_EQ(typed.ulValorMinimo, 2u);
        EXPECT_EQ(typed.ulValorMaximo, 12u);
        EXPECT_STREQ(typed.szMsgPrevia, "");
        // 13 is above the maximum, so the same request is asked again with the too-large message
        // set as its prior message.
        till.add(pw::INSTALLMENTS, "13");
        ASSERT_EQ(till.exec(), pw::MOREDATA);
        EXPECT_EQ(till.asked().wIdentificador, pw::INSTALLMENTS) << "out of range: asked again";
        EXPECT_STREQ(till.asked().szMsgPrevia, till.asked().szMsgDadoMaior);
        EXPECT_STRNE(till.asked().szMsgDadoMaior, "");
        till.add(pw::INSTALLMENTS, "3");

        ASSERT_EQ(till.exec(), pw::OK);
        // The final result asks for nothing more.
        EXPECT_EQ(till.count, 0);
        EXPECT_EQ(till.text(pw::RESULTMSG), "TRANSACAO APROVADA");
        // CNFREQ "1" means the sale stays pending until PW_iConfirmation; the next sale below
        // checks that it was cleared.
        EXPECT_EQ(till.text(pw::CNFREQ), "1");
        EXPECT_EQ(till.text(pw::AUTHSYST), "CIELO");
        EXPECT_EQ(till.text(pw::AUTHSYSTEXTENDED), "CIELO");
        EXPECT_EQ(till.text(pw::CARDNAMESTD), "VISA CREDITO");
        EXPECT_EQ(till.text(pw::CARDTYPE), "1");
        EXPECT_EQ(till.text(pw::FINTYPE), "4");
        EXPECT_EQ(till.text(pw::INSTALLMENTS), "3");
        EXPECT_EQ(till.text(pw::PAYMNTTYPE), "1");
        EXPECT_EQ(till.text(pw::TOTAMNT), "1234");
        EXPECT_EQ(till.text(pw::CURRENCY), "986");
        // The receipt field returned here is "3"; this only checks the value, not what it selects.
        EXPECT_EQ(till.text(pw::RCPTPRN), "3");
        EXPECT_EQ(till.text(pw::AUTHCODE).size(), 6u);
        EXPECT_TRUE(allDigits(till.text(pw::DATETIME), 14));
        EXPECT_TRUE(allDigits(till.text(pw::IDLEPROCTIME), 12));
        const std::string nsu = till.text(pw::AUTEXTREF);
        EXPECT_TRUE(allDigits(nsu, 6)) << nsu;
        EXPECT_FALSE(till.text(pw::REQNUM).empty());
        EXPECT_FALSE(till.text(pw::VIRTMERCH).empty());
        // UNIQUEID is a code above 0x7FFF, so equality with AUTLOCREF proves result() reaches such
        // codes through the signed cast.
        EXPECT_EQ(till.text(pw::UNIQUEID), till.text(pw::AUTLOCREF)) << "a code above 0x7FFF";

        // Masked PAN: six leading digits, six stars, four trailing ones. The default form keeps a
        // single star, so "123456******7890" becomes "123456*7890".
        const std::string pan = till.text(pw::CARDPARCPAN);
        ASSERT_EQ(pan.size(), 16u);
        EXPECT_EQ(pan.substr(6, 6), "******");
        EXPECT_EQ(till.text(pw::DEFAULTCARDPARCPAN), pan.substr(0, 6) + "*" + pan.substr(12));
        for (Word receipt : {pw::RCPTFULL, pw::RCPTMERCH, pw::RCPTCHOLDER, pw::RCPTCHSHORT}) {
            SCOPED_TRACE(receipt);
            const std::string text = till.text(receipt);
            // The short cardholder receipt may take at most four lines; the others up to 100.
            expectPrintable(text, receipt == pw::RCPTCHSHORT ? 4 : 100);
            // Each receipt has to carry the amount in reais (1234 cents as "R$ 12,34"), the NSU,
            // the authorisation code and the masked PAN.
            for (const std::string &piece : {std::string("R$ 12,34"), nsu, till.text(pw::AUTHCODE), pan})
                EXPECT_NE(text.find(piece), std::string::npos) << piece << " in\n" << text;
        }
        EXPECT_NE(till.text(pw::RCPTCHOLDER).find("VIA CLIENTE"), std::string::npos);
        EXPECT_NE(till.text(pw::RCPTMERCH).find("VIA ESTABELECIMENTO"), std::string::npos);
        EXPECT_NE(till.text(pw::RCPTFULL).find("CIELO"), std::string::npos);

        char small[5];
        // Five bytes cannot hold the message, so the library answers BUFOVFLW.
        EXPECT_EQ(api().getResult(pw::RESULTMSG, small, sizeof small), pw::BUFOVFLW);
        // sizeof of the literal counts the terminating NUL, 19 bytes, so this shows a buffer of
        // exactly text plus terminator is accepted.
        char exact[sizeof "TRANSACAO APROVADA"];
        EXPECT_EQ(api().getResult(pw::RESULTMSG, exact, sizeof exact), pw::OK);
        // Fields with no data answer NODATA; the full card number is never returned.
        EXPECT_FALSE(till.result(pw::BARCODE));
        EXPECT_FALSE(till.result(pw::CARDFULLPAN));

        Till::Refs wrong = till.approved();
        // One wrong reference among the five is enough to refuse the confirmation.
        wrong.extRef = "999999";
        EXPECT_EQ(Till::confirm(pw::CNF_CNF_AUTO, wrong), pw::INVPARAM);
        EXPECT_EQ(till.confirm(0x1234), pw::INVPARAM) << "not a confirmation status";
        // The same confirmation sent twice is accepted both times.
        EXPECT_EQ(till.confirm(pw::CNF_CNF_AUTO), pw::OK);
        EXPECT_EQ(till.confirm(pw::CNF_CNF_AUTO), pw::OK) << "told again after a restart";

        till.sale("500");
        // MOREDATA, not FROMHOSTPENDTRN: once confirmed, nothing blocks the next sale.
        EXPECT_EQ(till.exec(), pw::MOREDATA) << "nothing is pending any more";
    });
}

TEST_F(Emulator, DebitAsksForThePinAndTheSettingsAreReadForEachTransaction)
{
    // Written by the parent before the fork, so the child's first transaction reads it.
    settings("bandeira=mastercard\n");
    inChild([&] {
        Till till(dir);
        const Params debit{{pw::PAYMNTTYPE, "1"}, {pw::CARDTYPE, "2"}, {pw::AUTHSYST, "REDE"}};
        till.sale("2000", debit);
        ASSERT_EQ(till.exec(), pw::MOREDATA);
        // Network and card type are preset and debit asks no financing, so the card comes first.
        ASSERT_EQ(till.asked().bTipoDeDado, pw::DAT_CARDINF) << "nothing to ask before the card";
        ASSERT_EQ(till.pinpad(api().getCard), pw::OK);
        ASSERT_EQ(till.exec(), pw::MOREDATA);
        // For debit, the PIN request follows the card.
        ASSERT_EQ(till.asked().bTipoDeDado, pw::DAT_PPENCPIN);
        std::vector<std::string> shown;
        EXPECT_EQ(till.pinpad(api().getPin, nullptr, &shown), pw::OK);
        EXPECT_EQ(shown, std::vector<std::string>{"DIGITE A SENHA"});
        ASSERT_EQ(till.exec(), pw::OK);
        EXPECT_EQ(till.text(pw::CARDNAMESTD), "MASTERCARD DEBITO");
        EXPECT_EQ(till.text(pw::FINTYPE), "1");
        // The NSU is numeric; keeping it shows the next approval takes the following number.
        const long long first = std::stoll(till.text(pw::AUTEXTREF));
        ASSERT_EQ(till.confirm(), pw::OK);

        // Rewritten inside the same process, without a new PW_iInit, so the next transaction picks
        // up the change. The file no longer carries bandeira=mastercard.
        settings("cartao=digitado\n");
        till.sale("2000", debit);
        ASSERT_EQ(till.exec(), pw::MOREDATA);
        // 1 means typed entry only, without asking for the expiry date through this request.
        EXPECT_EQ(till.asked().ulTipoEntradaCartao, 1u);
        EXPECT_EQ(till.asked().bCapturarDataVencCartao, 0);
        // With typed entry only, the pin pad card capture is refused.
        EXPECT_EQ(api().getCard(0), pw::INVCALL) << "typed only";
        ASSERT_EQ(till.run({{pw::CARDFULLPAN, "4111111111111111"}, {pw::CARDEXPDATE, expiry(12)}}), pw::OK);
        // The brand comes from the typed number; the earlier mastercard setting is gone with the
        // rewritten file.
        EXPECT_EQ(till.text(pw::CARDNAMESTD), "VISA DEBITO");
        EXPECT_EQ(till.text(pw::CARDPARCPAN), "411111******1111");
        // NSUs go up by one per approved transaction, even across the settings change.
        EXPECT_EQ(std::stoll(till.text(pw::AUTEXTREF)), first + 1);
        EXPECT_EQ(till.confirm(), pw::OK);
    });
}

TEST_F(Emulator, TypedCards)
{
    settings("cartao=digitado\n");
    inChild([&] {
        Till till(dir);
        struct Case {
            std::string pan, expiry, brand; // brand empty: refused
        };
        // Brands by prefix, using withCheckDigit for valid numbers at range edges. expiry(0) is
        // still valid and expiry(-1) is not. Month 13, a wrong check digit and an eight-digit
        // number are refused.
        const std::vector<Case> cases{
            {"4111111111111111", expiry(0), "VISA"},
            {"5555555555554444", expiry(1), "MASTERCARD"},
            {withCheckDigit("222100000000000"), expiry(60), "MASTERCARD"},
            {withCheckDigit("272099999999999"), expiry(60), "MASTERCARD"},
            {"378282246310005", expiry(5), "AMEX"},
            {withCheckDigit("636368000000000"), expiry(5), "ELO"},
            {withCheckDigit("438935000000000"), expiry(5), "ELO"},
            {withCheckDigit("506700000000000"), expiry(5), "ELO"},
            {withCheckDigit("401100000000000"), expiry(5), "ELO"},
            {withCheckDigit("606282000000000"), expiry(5), "HIPERCARD"},
            {withCheckDigit("384100000000000"), expiry(5), "HIPERCARD"},
            {"6011111111111117", expiry(5), "OUTROS"},
            {"4111111111111112", expiry(5), ""},  // check digit
            {"4111111111111111", expiry(-1), ""}, // expired last month
            {"4111111111111111", "1399", ""},
            {"41111111", expiry(5), ""},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.pan + " " + c.expiry);
            // Each case is a new sale; a refused one needs no confirmation and leaves nothing
            // pending.
            till.creditSale("1000");
            // Typed answers, since cartao=digitado leaves no pin pad capture.
            const Int16 r = till.run({{pw::CARDFULLPAN, c.pan}, {pw::CARDEXPDATE, c.expiry}});
            if (c.brand.empty()) {
                // A refused card ends with FROMHOST and one message, whatever the reason.
                EXPECT_EQ(r, pw::FROMHOST);
                EXPECT_EQ(till.text(pw::RESULTMSG), "CARTAO INVALIDO");
                continue;
            }
            ASSERT_EQ(r, pw::OK);
            EXPECT_EQ(till.text(pw::CARDNAMESTD), c.brand + " CREDITO");
            const std::string masked = till.text(pw::CARDPARCPAN);
            // First six and last four digits stay; the rest are stars. A 15-digit number gets 5
            // stars, a 16-digit one 6.
            EXPECT_EQ(masked,
                      c.pan.substr(0, 6) + std::string(c.pan.size() - 10, '*') + c.pan.substr(c.pan.size() - 4));
            for (Word receipt : {pw::RCPTFULL, pw::RCPTCHOLDER, pw::RCPTCHSHORT})
                EXPECT_EQ(till.text(receipt).find(c.pan), std::string::npos) << "the full number on a receipt";
            // Confirmed so the next case is not blocked by a pending sale.
            ASSERT_EQ(till.confirm(), pw::OK);
        }
    });
    // Neither the number nor the expiry is kept.
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        // Runs in the parent after the child has ended, reading every file the emulator left in
        // the directory. Only the two fixed test numbers are searched for.
        std::ifstream in(entry.path());
        const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(content.find("4111111111111111"), std::string::npos) << entry.path();
        EXPECT_EQ(content.find("5555555555554444"), std::string::npos) << entry.path();
    }
}

TEST_F(Emulator, Denials)
{
    struct Case {
        std::string settings, amount;
    };
    // Two amounts denied with default settings, and one normal amount denied by negar=1.
    for (const Case &c : {Case{"", "1051"}, Case{"", "51"}, Case{"negar=1\n", "1000"}}) {
        SCOPED_TRACE(c.settings + c.amount);
        // Written in the parent before each fork; each case gets a fresh child and a fresh
        // PW_iInit.
        settings(c.settings);
        inChild([&] {
            Till till(dir);
            till.creditSale(c.amount);
            // No answers are needed: creditSale leaves only the card, taken through the pin pad.
            EXPECT_EQ(till.run(), pw::FROMHOST);
            EXPECT_EQ(till.text(pw::RESULTMSG), "TRANSACAO NEGADA");
            EXPECT_EQ(till.text(pw::AUTRESPCODE), "05");
            // A denial asks for no confirmation and produces no receipt.
            EXPECT_NE(till.text(pw::CNFREQ), "1");
            EXPECT_FALSE(till.result(pw::RCPTFULL));

            // The settings are restored inside the child, so the next sale reads them.
            settings("");
            till.creditSale("1052");
            // The denial left nothing to confirm, so a new sale goes through unblocked.
            EXPECT_EQ(till.run(), pw::OK) << "nothing was left pending";
            EXPECT_EQ(till.confirm(), pw::OK);
        });
    }
}

TEST_F(Emulator, WalletQrCode)
{
    inChild([&] {
        Till till(dir);
        till.sale("2500");
        // The first request is the payment type menu, answered with the wallet value.
        ASSERT_EQ(till.exec(), pw::MOREDATA);
        till.add(pw::PAYMNTTYPE, "8");

        std::vector<std::string> prompts;
        Int16 r;
        // Each QR code display is answered with "" to keep waiting. With consultas_qrcode=2, the
        // code is presented once and then waited on twice before the sale ends.
        while ((r = till.exec()) == pw::MOREDATA && till.asked().bTipoDeDado == pw::DAT_DSPQRCODE) {
            prompts.push_back(till.asked().szPrompt);
            till.add(till.asked().wIdentificador, "");
        }
        ASSERT_EQ(r, pw::OK);
        EXPECT_EQ(prompts, (std::vector<std::string>{"APRESENTE O QR CODE AO CLIENTE", "AGUARDANDO PAGAMENTO...",
                                                     "AGUARDANDO PAGAMENTO..."}));
        const std::string code = till.text(pw::AUTHPOSQRCODE);
        // The QR payload has to be 100 to 300 printable ASCII characters.
        EXPECT_GE(code.size(), 100u);
        EXPECT_LE(code.size(), 300u);
        EXPECT_TRUE(std::all_of(code.begin(), code.end(), [](char c) { return c >= 0x20 && c <= 0x7E; })) << code;
        EXPECT_EQ(till.text(pw::AUTHSYST), "CARTEIRA");
        EXPECT_EQ(till.text(pw::CARDNAME), "CARTEIRA DIGITAL");
        EXPECT_EQ(till.text(pw::PAYMNTTYPE), "8");
        // A wallet sale needs confirming, like a card sale.
        EXPECT_EQ(till.text(pw::CNFREQ), "1");
        expectPrintable(till.text(pw::RCPTCHOLDER));
        ASSERT_EQ(till.confirm(), pw::OK);

        // Another code for the next sale; any answer but "" is the operator giving up.
        till.sale("2500", {{pw::PAYMNTTYPE, "8"}});
        // With the wallet preset, the first request is the QR code display.
        ASSERT_EQ(till.exec(), pw::MOREDATA);
        // The payload can already be read while the display is outstanding, and a new sale gets a
        // different one.
        EXPECT_NE(till.text(pw::AUTHPOSQRCODE), code);
        till.add(till.asked().wIdentificador, "CANCELAR");
        EXPECT_EQ(till.exec(), pw::CANCEL);
        EXPECT_EQ(till.text(pw::RESULTMSG), "OPERACAO CANCELADA");

        till.sale("2500", {{pw::PAYMNTTYPE, "8"}}, "8");
        // This AUTCAP value does not let the till show a QR code, so the wallet sale is refused
        // outright.
        EXPECT_EQ(till.exec(), pw::QRCODEERR) << "the till cannot show a QR code";
        EXPECT_EQ(till.text(pw::RESULTMSG), "QR CODE NAO SUPORTADO");

        till.creditSale("100");
        // Neither the cancelled nor the refused wallet sale left anything pending.
        EXPECT_EQ(till.run(), pw::OK) << "nothing was left pending";
    });
}

TEST_F(Emulator, TypingTheCardAbortsThePinpadWithoutCancelling)
{
    inChild([&] {
        Till till(dir);
        till.creditSale("3000");
        ASSERT_EQ(till.exec(), pw::MOREDATA);
        // The capture starts on the pin pad, and is aborted before any event loop poll.
        ASSERT_EQ(api().getCard(0), pw::OK);
        ASSERT_EQ(api().abort(), pw::OK);
        // Typed card data offered in its place lets the same transaction go on instead of
        // cancelling.
        till.add(pw::CARDFULLPAN, "5555555555554444");
        till.add(pw::CARDEXPDATE, expiry(3));
        ASSERT_EQ(till.exec(), pw::OK);
        EXPECT_EQ(till.text(pw::CARDNAMESTD), "MASTERCARD CREDITO");
    });
}

TEST_F(Emulator, PendingTransactionOfAProcessThatDied)
{
    // The references have to pass through a file, because the first child's memory is gone when
    // the second starts.
    const std::string refsFile = dir + "/refs";
    inChild([&] {
        Till till(dir);
        till.creditSale("1500");
        ASSERT_EQ(till.run(), pw::OK);
        const Till::Refs r = till.approved();
        // Written before the abrupt exit; the second child reads the references back from here.
        std::ofstream(refsFile) << r.reqNum << '\n'
                                << r.locRef << '\n'
                                << r.extRef << '\n'
                                << r.virtMerch << '\n'
                                << r.authSyst << '\n';
        // Flushed here because _exit below skips stdio's own flushing.
        std::fflush(nullptr);
        // Ends the child inside the body, before confirming and before inChild's own exit, so the
        // approved sale stays pending in the emulator's files.
        _exit(testing::Test::HasFailure() ? 1 : 0); // killed before confirming
    });
    inChild([&] {
        // The references the first child saw, read back line by line in the order they were
        // written.
        Till::Refs approved;
        std::ifstream in(refsFile);
        std::getline(in, approved.reqNum);
        std::getline(in, approved.locRef);
        std::getline(in, approved.extRef);
        std::getline(in, approved.virtMerch);
        std::getline(in, approved.authSyst);

        // A fresh process initialised on the same directory finds the unconfirmed sale.
        Till till(dir);
        till.begin(pw::OPER_ADMIN);
        // Even an administrative operation is stopped by the pending sale.
        EXPECT_EQ(till.exec(), pw::FROMHOSTPENDTRN);
        EXPECT_EQ(till.text(pw::RESULTMSG), "EXISTE TRANSACAO PENDENTE");
        const Till::Refs pending = till.pendingRefs();
        EXPECT_EQ(pending.reqNum, approved.reqNum);
        EXPECT_EQ(pending.locRef, approved.locRef);
        EXPECT_EQ(pending.extRef, approved.extRef);
        EXPECT_EQ(pending.virtMerch, approved.virtMerch);
        EXPECT_EQ(pending.authSyst, approved.authSyst);
        // Reporting the pending sale ends the transaction that met it.
        EXPECT_EQ(till.exec(), pw::TRNNOTINIT);

        till.creditSale("200");
        EXPECT_EQ(till.exec(), pw::FROMHOSTPENDTRN) << "every new transaction meets it";
        Till::Refs wrong = pending;
        wrong.reqNum += "0";
        // A reference with one digit added does not match, and the reversal is refused.
        EXPECT_EQ(Till::confirm(pw::CNF_REV_PWR_AUT, wrong), pw::INVPARAM);
        // The pending sale is undone with a reversal status instead of being confirmed.
        EXPECT_EQ(Till::confirm(pw::CNF_REV_PWR_AUT, pending), pw::OK);

        till.begin(pw::OPER_ADMIN, {{pw::OPERATION, "1"}});
        // The undone sale is not the last confirmed transaction, so there is nothing to reprint.
        EXPECT_EQ(till.exec(), pw::FROMHOST) << "the undone sale is not reprinted";
        EXPECT_EQ(till.text(pw::RESULTMSG), "NAO HA TRANSACAO PARA REIMPRIMIR");
    });
}

TEST_F(Emulator, SaleVoid)
{
    inChild([&] {
        Till till(dir);
        till.creditSale("4321");
        ASSERT_EQ(till.run(), pw::OK);
        ASSERT_EQ(till.confirm(), pw::OK);
        // The original sale's NSU, timestamp, authorisation code and local reference, taken after
        // it is confirmed.
        const std::string nsu = till.text(pw::AUTEXTREF), dt = till.text(pw::DATETIME), auth = till.text(pw::AUTHCODE),
                          locRef = till.text(pw::AUTLOCREF);
        // Taking DATETIME as YYYYMMDDhhmmss, characters 6-7, 4-5 and 2-3 give the DDMMAA date of
        // the original, and 8-13 its time.
        const std::string date = dt.substr(6, 2) + dt.substr(4, 2) + dt.substr(2, 2), time = dt.substr(8, 6);
        // Opens a sale void for the given original, with the sale's own time, and returns the
        // first exec() result. Extra parameters cannot replace the four set here.
        const auto voidOf = [&](const std::string &n, const std::string &amount, const std::string &d,
                                const Params &more = {}) {
            Params p{{pw::TRNORIGNSU, n}, {pw::TRNORIGAMNT, amount}, {pw::TRNORIGDATE, d}, {pw::TRNORIGTIME, time}};
            p.insert(more.begin(), more.end());
            till.begin(pw::OPER_SALEVOID, p);
            return till.exec();
        };

        struct Case {
            const char *what;
            std::string nsu, amount, date;
            Params more;
        };
        // A day of 01 becomes 02 and any other day becomes 01, with month and year kept, so the
        // date is always a different one.
        const std::string otherDay = (date.starts_with("01") ? "02" : "01") + date.substr(2);
        // Each case gets one detail of the original wrong, including the optional authorisation
        // code and local reference, which are compared when given.
        for (const Case &c : {Case{"unknown NSU", "999999", "4321", date, {}}, Case{"amount", nsu, "4320", date, {}},
                              Case{"date", nsu, "4321", otherDay, {}},
                              Case{"authorisation", nsu, "4321", date, {{pw::TRNORIGAUTH, "XXXXXX"}}},
                              Case{"local reference", nsu, "4321", date, {{pw::TRNORIGLOCREF, "1"}}}}) {
            SCOPED_TRACE(c.what);
            EXPECT_EQ(voidOf(c.nsu, c.amount, c.date, c.more), pw::FROMHOST);
            // A void whose original is not found asks for nothing.
            EXPECT_EQ(till.count, 0);
            EXPECT_EQ(till.text(pw::RESULTMSG), "TRANSACAO ORIGINAL NAO ENCONTRADA");
        }

        // Undone, the void leaves the sale as it was.
        ASSERT_EQ(voidOf(nsu, "4321", date), pw::OK);
        // The void itself needs confirming, like a sale.
        EXPECT_EQ(till.text(pw::CNFREQ), "1");
        // A fiscal reversal undoes the void, so the sale can be voided again below.
        ASSERT_EQ(till.confirm(pw::CNF_REV_FISC_AUT), pw::OK);

        // The NSU as typed, without its zeros.
        ASSERT_EQ(voidOf(std::to_string(std::stoll(nsu)), "4321", date,
                         {{pw::TRNORIGAUTH, auth}, {pw::TRNORIGLOCREF, locRef}}),
                  pw::OK);
        // With every detail given, the void asks nothing and is approved at once.
        EXPECT_EQ(till.count, 0);
        EXPECT_EQ(till.text(pw::RESULTMSG), "CANCELAMENTO APROVADO");
        EXPECT_EQ(till.text(pw::CNFREQ), "1");
        // The void gets an NSU of its own, but keeps the original's amount.
        EXPECT_NE(till.text(pw::AUTEXTREF), nsu);
        EXPECT_EQ(till.text(pw::TOTAMNT), "4321");
        for (Word receipt : {pw::RCPTFULL, pw::RCPTMERCH, pw::RCPTCHOLDER}) {
            expectPrintable(till.text(receipt));
            EXPECT_NE(till.text(receipt).find("CANCELAMENTO DE VENDA"), std::string::npos);
            EXPECT_NE(till.text(receipt).find("R$ 43,21"), std::string::npos);
        }
        // Saved now, because voidOf below replaces the result fields.
        const Till::Refs voidRefs = till.approved();
        // An unconfirmed void blocks a new transaction like an unconfirmed sale does.
        EXPECT_EQ(voidOf(nsu, "4321", date), pw::FROMHOSTPENDTRN) << "the void waits for its confirmation";
        ASSERT_EQ(Till::confirm(pw::CNF_CNF_MANU_AUT, voidRefs), pw::OK);

        // Once the void is confirmed, the same sale can no longer be found to void.
        EXPECT_EQ(voidOf(nsu, "4321", date), pw::FROMHOST) << "voided already";
        EXPECT_EQ(till.text(pw::RESULTMSG), "TRANSACAO ORIGINAL NAO ENCONTRADA");
    });
}

TEST_F(Emulator, AdministrativeMenu)
{
    inChild([&] {
        Till till(dir);
        till.begin(pw::OPER_ADMIN);
        ASSERT_EQ(till.exec(), pw::MOREDATA);
        EXPECT_STREQ(till.asked().szPrompt, "OPERACAO ADMINISTRATIVA");
        // The same shortcut-key setting as the payment type menu.
        EXPECT_EQ(till.asked().bTeclasDeAtalho, 1);
        EXPECT_EQ(till.menu(), (Options{{"1 - REIMPRESSAO", "1"},
                                        {"2 - CANCELAMENTO DE VENDA", "2"},
                                        {"3 - TESTE DE COMUNICACAO", "3"},
                                        {"4 - RELATORIO RESUMIDO", "4"}}));
        // The communication test ends at once with no receipt.
        till.add(till.asked().wIdentificador, "3");
        EXPECT_EQ(till.exec(), pw::OK);
        EXPECT_EQ(till.text(pw::RESULTMSG), "COMUNICACAO OK");
        EXPECT_FALSE(till.result(pw::RCPTFULL));

        // Two sales, 1234 and 500 cents, both confirmed, feed the report at the end.
        till.creditSale("1234");
        ASSERT_EQ(till.run(), pw::OK);
        ASSERT_EQ(till.confirm(), pw::OK);
        const std::string nsu = till.text(pw::AUTEXTREF), dt = till.text(pw::DATETIME);
        // The sale's date in the DDMMAA order the original date is asked in, as in SaleVoid.
        const std::string date = dt.substr(6, 2) + dt.substr(4, 2) + dt.substr(2, 2);
        till.creditSale("500");
        ASSERT_EQ(till.run(), pw::OK);
        ASSERT_EQ(till.confirm(), pw::OK);

        // The cancellation: the original typed, then the card.
        till.begin(pw::OPER_ADMIN, {{pw::OPERATION, "2"}});
        // With OPERATION "2" preset, the menu is skipped and the void asks for the original by
        // typed fields.
        ASSERT_EQ(till.exec(), pw::MOREDATA);
        EXPECT_EQ(till.asked().bTipoDeDado, pw::DAT_TYPED);
        EXPECT_EQ(till.asked().wIdentificador, pw::TRNORIGNSU);
        EXPECT_STREQ(till.asked().szPrompt, "NSU DA TRANSACAO ORIGINAL");
        EXPECT_EQ(till.asked().bTiposEntradaPermitidos, pw::TYP_NUMERIC);
        till.add(pw::TRNORIGNSU, nsu);
        ASSERT_EQ(till.exec(), pw::MOREDATA);
        EXPECT_EQ(till.asked().wIdentificador, pw::TRNORIGAMNT);
        EXPECT_STREQ(till.asked().szPrompt, "VALOR DA TRANSACAO ORIGINAL");
        // Masks shape the typed amount and date on the till's side.
        EXPECT_STREQ(till.asked().szMascaraDeCaptura, "@.@@@,@@");
        EXPECT_EQ(till.asked().bTiposEntradaPermitidos, pw::TYP_NUMERIC);
        till.add(pw::TRNORIGAMNT, "1234");
        ASSERT_EQ(till.exec(), pw::MOREDATA);
        EXPECT_EQ(till.asked().wIdentificador, pw::TRNORIGDATE);
        EXPECT_STREQ(till.asked().szPrompt, "DATA DA TRANSACAO (DDMMAA)");
        EXPECT_STREQ(till.asked().szMascaraDeCaptura, "@@/@@/@@");
        till.add(pw::TRNORIGDATE, date);
        ASSERT_EQ(till.exec(), pw::MOREDATA);
        EXPECT_EQ(till.asked().bTipoDeDado, pw::DAT_CARDINF);
        // The remaining request, the card, is answered through the pin pad by run().
        ASSERT_EQ(till.run(), pw::OK);
        EXPECT_EQ(till.text(pw::CNFREQ), "1");
        EXPECT_NE(till.text(pw::RCPTCHOLDER).find("CANCELAMENTO DE VENDA"), std::string::npos);
        const std::string voidNsu = till.text(pw::AUTEXTREF);
        ASSERT_EQ(till.confirm(), pw::OK);

        // An unknown original is refused before the card.
        till.begin(pw::OPER_ADMIN, {{pw::OPERATION, "2"}});
        // The three typed values are given by identifier; the unknown NSU stops the dialogue
        // there.
        EXPECT_EQ(till.run({{pw::TRNORIGNSU, "999999"}, {pw::TRNORIGAMNT, "1234"}, {pw::TRNORIGDATE, date}}),
                  pw::FROMHOST);
        EXPECT_EQ(till.text(pw::RESULTMSG), "TRANSACAO ORIGINAL NAO ENCONTRADA");
        // Exactly three typed requests and no card request: the original is checked before the
        // card is read.
        EXPECT_EQ(till.seen, std::vector<Byte>(3, pw::DAT_TYPED));

        // The reprint is of the last confirmed transaction: the cancellation.
        till.begin(pw::OPER_ADMIN, {{pw::OPERATION, "1"}});
        // The reprint is of the confirmed void, not the earlier sales.
        ASSERT_EQ(till.exec(), pw::OK);
        // A reprint needs no confirmation.
        EXPECT_EQ(till.text(pw::CNFREQ), "0");
        const std::string copy = till.text(pw::RCPTCHOLDER);
        expectPrintable(copy);
        EXPECT_NE(copy.find("REIMPRESSAO"), std::string::npos);
        EXPECT_NE(copy.find("CANCELAMENTO DE VENDA"), std::string::npos);
        EXPECT_NE(copy.find(voidNsu), std::string::npos);

        till.begin(pw::OPER_ADMIN, {{pw::OPERATION, "4"}});
        ASSERT_EQ(till.exec(), pw::OK);
        EXPECT_EQ(till.text(pw::CNFREQ), "0");
        // The summary report is read from the full receipt field.
        const std::string report = till.text(pw::RCPTFULL);
        expectPrintable(report);
        const auto all = lines(report);
        // True if some line starts with `start` and ends with `end`, so label and amount may be
        // padded apart on the 40 columns.
        const auto has = [&](const std::string &start, const std::string &end) {
            return std::any_of(all.begin(), all.end(),
                               [&](const std::string &line) { return line.starts_with(start) && line.ends_with(end); });
        };
        EXPECT_NE(report.find("RELATORIO RESUMIDO"), std::string::npos);
        // Two sales total 12,34 + 5,00 = 17,34, and one void of 12,34 leaves a net 5,00. The
        // refused void and the communication test count for nothing.
        EXPECT_TRUE(has("VENDAS: 2", "R$ 17,34")) << report;
        EXPECT_TRUE(has("CANCELAMENTOS: 1", "R$ 12,34")) << report;
        EXPECT_TRUE(has("TOTAL LIQUIDO", "R$ 5,00")) << report;
        // The void is listed on a line of its own, starting with its NSU and ending with its
        // amount.
        EXPECT_TRUE(has(voidNsu, "R$ 12,34")) << report;
    });
}

} // namespace
