#pragma once
// The PayGo Web client library, loaded with dlopen and driven through its C interface: one
// transaction at a time, its capture requests answered through a Dialog (menus, typed fields,
// the pin pad, the customer's QR code), its results read back, and the confirmation of what it
// approved. The references of an approved transaction that still needs its confirmation are
// kept in a file of the working folder until it is confirmed or undone, so a till that stopped
// in between settles it at the next start.

#include "platform/tef/pgweb.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <stdexcept>

namespace corvane::tef {

// Characters a typed field accepts.
enum class FieldInput { ReadOnly, Numeric, Alpha, AlphaNum, Any };

// A value the library asks the till to type in.
struct FieldRequest {
    QString title;            // "\r" separates lines
    int minLength = 0;
    int maxLength = 0;
    QString initialValue;
    bool hidden = false;      // typed characters shown as '*'
    QString mask;             // '@' marks a typed position
    FieldInput input = FieldInput::Any;
};

// The references that identify a transaction to confirm or undo it.
struct References {
    QString reqNum, locRef, extRef, virtMerch, authSyst;
    bool empty() const { return reqNum.isEmpty() && locRef.isEmpty() && extRef.isEmpty(); }
    friend bool operator==(const References &, const References &) = default;
};

// How one transaction ended: the library's return code, its result message and every
// information code it answered.
struct Result {
    Int16 code = pgweb::CANCEL;
    QString message;
    QMap<int, QString> info;

    bool approved() const { return code == pgweb::OK; }
    QString value(int pwinfo) const { return info.value(pwinfo); }
    bool needsConfirmation() const { return approved() && value(pgweb::CNFREQ) == u"1"; }
    References references() const;
};

// The till's side of the library's dialogue.
class Dialog {
public:
    virtual ~Dialog() = default;
    // The chosen option's index, or nullopt when the operator gave up.
    virtual std::optional<int> menu(const QString &title, const QStringList &options, int preselected) = 0;
    // The typed answer, or nullopt when the operator gave up.
    virtual std::optional<QString> field(const FieldRequest &request) = 0;
    // An operator message; timeMs < 0 for the pin pad's own running text, 0 waits for the
    // operator, more closes it after that time.
    virtual void message(const QString &text, int timeMs) = 0;
    // The customer's QR code to pay with a wallet; an empty text removes it.
    virtual void qrCode(const QString &data) = 0;
    // Called on every poll while the pin pad works; true aborts the capture.
    virtual bool pinPadWait() = 0;
    // Between two calls into the library (which may block): the window's pending events.
    virtual void idle() {}
    // A transaction approved earlier and never confirmed: the confirmation status to settle it
    // with (a CNF_ code confirms, a REV_ code undoes).
    virtual Uint32 pendingTransaction(const References &pending) = 0;
};

class PayGoWeb {
public:
    PayGoWeb();
    ~PayGoWeb();
    PayGoWeb(const PayGoWeb &) = delete;
    PayGoWeb &operator=(const PayGoWeb &) = delete;

    // The application's identification, sent with every transaction.
    QString appName, appVersion, developer;
    int capabilities = pgweb::CAP_FIXED_VALUE | pgweb::CAP_SEPARATE_RECEIPTS | pgweb::CAP_CHECKOUT_MESSAGES |
                       pgweb::CAP_CHECKOUT_QRCODE;
    int pinPadPollMs = 100;

    // Loads the library and calls its initialisation with the working folder (created when
    // missing). The library may be initialised once per process: loading the same library and
    // folder again only settles what is pending. Throws std::runtime_error with a message for
    // the operator.
    void load(const QString &libraryPath, const QString &workingDir, Dialog &dialog);
    bool loaded() const;
    QString libraryPath() const { return libraryPath_; }

    // Runs one transaction (a PWOPER_ code) with these information values to its end. A
    // transaction the library reports as blocked by a pending one settles that one first
    // (through the dialog) and starts again. An approval that needs its confirmation is
    // remembered in the working folder before this returns.
    Result run(Byte operation, const QMap<int, QString> &params, Dialog &dialog);

    // Confirms or undoes an approved transaction; forgets it in the working folder once the
    // library took the answer.
    Int16 confirm(Uint32 status, const References &refs);

    // Settles a transaction remembered in the working folder by an earlier run of the program.
    void settleRemembered(Dialog &dialog);

    // Text of a return code with no message of the library's own.
    static QString codeText(Int16 code);

private:
    struct Api;
    void capture(PW_GetData &request, int index, Dialog &dialog, bool &qrShown);
    Int16 pinPad(Dialog &dialog);
    bool typed(const PW_GetData &request, Dialog &dialog, QString &answer);
    void addParam(Word id, const QString &value);
    QString result(Int16 info, int size = 10000) const;
    QString pendingFile() const;
    void remember(const References &refs);
    void forget(const References &refs);
    std::optional<References> remembered() const;

    Api *api_ = nullptr;
    void *handle_ = nullptr;
    QString libraryPath_, workingDir_;
};

} // namespace corvane::tef
