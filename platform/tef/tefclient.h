#pragma once
// The till's TEF client: card and wallet payments, the administrative function and the
// reversal of a payment through the PayGo Web library, and the point of sale's side of it. The
// client was made for points of sale with a fiscal printer: it asks the state of the receipt,
// the amount still due and the printing of its vouchers through printer events, which the
// program answers for a printer it simulates.
//
// Approved payments stay in pendingResponses: confirmed (or undone) when the program says so,
// their vouchers printed after the fiscal document.

#include "common/util/currency.h"
#include "platform/tef/paygoweb.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace corvane::tef {

// Which client the component drives; only PayGo Web is built.
enum class ClientKind { None, PayGo, PayGoWeb };

// Commands for the point of sale's fiscal printer.
enum class PrinterCommand { OpenReport, CloseReport, CloseLinked, CloseReceipt, SkipLines, Subtotal, CancelReceipt, PrintPayments };
// Questions to it.
enum class PrinterQuestion { Subtotal, State, AmountDue };
// Kinds of a message for the operator.
enum class MessageKind { Ok, YesNo, HighlightCopy, Other };
// What a voucher is printed in.
enum class VoucherKind { Linked, Report };

// One approved transaction.
struct Response {
    Byte operation = pgweb::OPER_SALE;
    QString paymentIndex;
    Currency amount;
    QString network;            // the provider (AUTHSYST)
    QString nsu;                // the provider's reference (AUTEXTREF)
    QString localNsu;           // the client's reference (AUTLOCREF)
    QString authorisation;      // AUTHCODE
    QString cardName;           // the brand by the card's BIN (CARDNAMESTD, else CARDNAME)
    QString acquirerCnpj;       // from the provider, through the acquirer table
    QString brandCode;          // "001".."099", through the brand table
    QDateTime dateTime;         // the client's DATETIME
    QString customerCopy, merchantCopy;
    References references;
    bool needsConfirmation = false;
    bool confirmed = false;
};

// The original of a reversal.
struct Original {
    QString nsu, localNsu, authorisation;
    Currency amount;
    QDateTime dateTime;
};

// The acquirer's CNPJ and the brand code of a provider and card name, from the tables kept as
// data beside the client.
QString acquirerCnpj(const QString &network, const QString &extendedNetwork = {});
QString brandCode(const QString &cardName);

class TefClient {
public:
    TefClient();

    // Identification and options.
    QString softwareHouse, applicationName, applicationVersion, certification;
    bool autoPayment = false, autoCloseReceipt = false, multipleCards = true;
    bool separateCopies = true, voucherFullBalance = false, confirmPendingOnStart = true, askTypedCardAfterCancel = false;
    // The library and its working folder.
    QString libraryPath, workingDir;
    // Information values added to the next sale (PWINFO code -> value).
    QMap<int, QString> additionalParams;

    // Events.
    std::function<bool(MessageKind, const QString &)> onMessage;              // true for OK / Yes
    std::function<void(const QString &data)> onQrCode;                       // empty removes it
    std::function<bool(PrinterCommand)> onPrinterCommand;                     // true: done
    std::function<bool()> onSubtotal;
    std::function<bool(const QString &index, Currency amount)> onPayment;
    std::function<bool(const QString &coo, const QString &index, Currency amount)> onOpenLinked;
    std::function<bool(VoucherKind, int copy, const QStringList &voucher)> onPrintCopy;
    std::function<QString(PrinterQuestion)> onPrinterInfo;
    std::function<void()> onAfterConfirm, onAfterCancel;
    // The PayGo Web dialogue.
    std::function<bool(const QString &title, const QStringList &options, int &selected)> onMenu;   // false: cancelled
    std::function<bool(const FieldRequest &, QString &answer)> onField;                           // false: cancelled
    std::function<void(const QString &text, int timeMs)> onOperatorMessage;
    std::function<void(bool &cancel)> onPinPadWait;
    std::function<void()> onIdle;   // between calls into the library: the window's events
    std::function<Uint32(const References &)> onPendingTransaction;

    // Loads and starts the library (settling what an earlier run left pending). Throws
    // std::runtime_error with the reason.
    void initialise(ClientKind kind);
    bool initialised(ClientKind kind) const;
    void shutdown(ClientKind kind);

    // A sale of this amount (CRT); true when approved. Throws when the client is not
    // initialised, the receipt is not open for payment or the amount exceeds what is due.
    bool sale(Currency amount, const QString &paymentIndex, const QString &linkedDocument = {}, int currency = 0);
    // The administrative function (ADM): the client's own menu; its voucher is printed and
    // its transaction confirmed at once. True when the client finished it.
    bool administrative(ClientKind kind = ClientKind::None);
    // Reverses a confirmed sale; its voucher is printed. The approved reversal, confirmed
    // unless the caller confirms it itself (after recording it); nullopt when refused.
    std::optional<Response> reverse(const Original &original, bool confirmNow = true);
    // Confirms or undoes one approved transaction; an undone one leaves pendingResponses.
    // The library's return code.
    Int16 confirm(const Response &r);
    Int16 undo(const Response &r, Uint32 status = pgweb::CNF_REV_MANU_AUT);
    // Forgets one without telling the library (its fate is settled when the library next
    // reports it pending).
    void forget(const Response &r);

    void confirmPending(bool clearResponses = true);
    void cancelPending();
    void printPending();
    std::vector<Response> pendingResponses;

    PayGoWeb &library() { return lib_; }

private:
    class Bridge;
    Response response(const Result &r, const QString &index, Byte operation) const;
    bool printVoucher(const Response &r, VoucherKind kind);
    Currency dueAmount();
    bool ask(MessageKind kind, const QString &text);

    PayGoWeb lib_;
    ClientKind kind_ = ClientKind::None;
};

} // namespace corvane::tef
