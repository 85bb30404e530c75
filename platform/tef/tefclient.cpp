/*
 * Runs PayGo Web sales, administrative operations and reversals for a point of sale, and keeps
 * approved sales until they are confirmed, undone or printed. Each operation runs the library
 * through a stack-local Bridge, which forwards the library's prompts to the client's event
 * callbacks. An approved Result becomes a Response through response(), which also looks up the
 * acquirer CNPJ and the brand code in tab-separated resource tables. Sales are appended to
 * pendingResponses, which confirmPending, cancelPending, undo, forget and printPending later
 * settle. sale, administrative and reverse throw unless initialise has succeeded for PayGo Web.
 */
#include "platform/tef/tefclient.h"

#include <QFile>
#include <QRegularExpression>

#include <stdexcept>

namespace corvane::tef {

namespace {

// One table line: the first column as upper-case words split on spaces, and the second column as
// the value a lookup returns.
struct Row {
    QStringList words;
    QString value;
};

// Reads a Qt resource table. A missing or unreadable resource gives an empty table, so the lookups
// fall back to their defaults. Blank lines and lines starting with # are skipped, and lines with
// fewer than two tab-separated columns are dropped.
std::vector<Row> readTable(const QString &name)
{
    std::vector<Row> rows;
    QFile f(QStringLiteral(":/corvane/tef/") + name);
    if (!f.open(QIODevice::ReadOnly))
        return rows;
    for (const QString &line : QString::fromUtf8(f.readAll()).split(u'\n')) {
        if (line.startsWith(u'#') || line.trimmed().isEmpty())
            continue;
        const QStringList cols = line.split(u'\t');
        if (cols.size() >= 2)
            rows.push_back({cols[0].trimmed().toUpper().split(u' ', Qt::SkipEmptyParts), cols[1].trimmed()});
    }
    return rows;
}

QStringList words(const QString &name)
{
    // Any run of characters outside A-Z and 0-9 is a separator, so "Visa-Electron" gives VISA,
    // ELECTRON.
    static const QRegularExpression sep(QStringLiteral("[^A-Z0-9]+"));
    return name.normalized(QString::NormalizationForm_D).toUpper().split(sep, Qt::SkipEmptyParts);
}

// Whether the words hold the phrase as consecutive words.
bool holds(const QStringList &w, const QStringList &phrase)
{
    // Tries every start position where the whole phrase still fits. An empty phrase matches at
    // once, and a phrase longer than the words never enters the loop. Example: for the words VISA
    // ELECTRON DEBITO, the phrase ELECTRON matches at i=1.
    for (qsizetype i = 0; i + phrase.size() <= w.size(); ++i) {
        qsizetype k = 0;
        while (k < phrase.size() && w[i + k] == phrase[k])
            ++k;
        if (k == phrase.size())
            return true;
    }
    return false;
}

// CRLF is replaced before any lone CR, so \r\n becomes one newline, not two. printVoucher later
// splits the copies on \n.
QString lines(const QString &t)
{
    QString s = t;
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    s.replace(u'\r', u'\n');
    return s;
}

// Two decimal places, for the operator messages.
QString money(Currency v) { return v.toText(2); }

} // namespace

// Tries the extended network name before the plain one. Each name is reduced to its words joined
// by single spaces and must equal a whole row, so a partial name never matches. An empty result
// means neither name matched or the table could not be read.
QString acquirerCnpj(const QString &network, const QString &extendedNetwork)
{
    // Loaded on the first call and kept for the rest of the process.
    static const std::vector<Row> table = readTable(QStringLiteral("credenciadoras.tsv"));
    for (const QString &name : {extendedNetwork, network}) {
        const QString key = words(name).join(u' ');
        if (key.isEmpty())
            continue;
        for (const Row &r : table)
            if (r.words.join(u' ') == key)
                return r.value;
    }
    return {};
}

// Returns the value of the first row, in file order, whose words appear consecutively in the card
// name, so a more specific row must come before a general one to win. When no row matches, the
// result is 099.
QString brandCode(const QString &cardName)
{
    static const std::vector<Row> table = readTable(QStringLiteral("bandeiras.tsv"));
    const QStringList w = words(cardName);
    for (const Row &r : table)
        if (holds(w, r.words))
            return r.value;
    return QStringLiteral("099");
}

// The library's dialogue, answered through the client's events.
class TefClient::Bridge : public Dialog {
public:
    // Holds only a reference. Each Bridge lives on the stack for one library call.
    explicit Bridge(TefClient &c) : c_(c) {}
    std::optional<int> menu(const QString &title, const QStringList &options, int preselected) override
    {
        // The handler starts from the preselected index and may change it. A missing handler, or
        // one that returns false, counts as a cancellation.
        int selected = preselected;
        if (!c_.onMenu || !c_.onMenu(title, options, selected))
            return std::nullopt;
        return selected;
    }
    std::optional<QString> field(const FieldRequest &request) override
    {
        QString answer;
        if (!c_.onField || !c_.onField(request, answer))
            return std::nullopt;
        return answer;
    }
    void message(const QString &text, int timeMs) override
    {
        if (c_.onOperatorMessage)
            c_.onOperatorMessage(text, timeMs);
    }
    void qrCode(const QString &data) override
    {
        if (c_.onQrCode)
            c_.onQrCode(data);
    }
    bool pinPadWait() override
    {
        // True cancels the wait. Without a handler the wait is never cancelled.
        bool cancel = false;
        if (c_.onPinPadWait)
            c_.onPinPadWait(cancel);
        return cancel;
    }
    void idle() override
    {
        if (c_.onIdle)
            c_.onIdle();
    }
    Uint32 pendingTransaction(const References &pending) override
    {
        // Without a handler, every pending transaction is answered with CNF_CNF_MANU_AUT.
        return c_.onPendingTransaction ? c_.onPendingTransaction(pending) : pgweb::CNF_CNF_MANU_AUT;
    }

private:
    TefClient &c_;
};

TefClient::TefClient() = default;

// The identification fields must be set before this call, because they are copied into the library
// before load. kind_ is recorded only after load returns, so an exception from load leaves the
// client uninitialised.
void TefClient::initialise(ClientKind kind)
{
    if (kind != ClientKind::PayGoWeb)
        throw std::runtime_error("Cliente TEF não suportado.");
    lib_.appName = applicationName;
    lib_.appVersion = applicationVersion;
    lib_.developer = softwareHouse;
    Bridge b(*this);
    lib_.load(libraryPath, workingDir, b);
    kind_ = kind;
}

// Needs both the recorded kind and a loaded library. Asking about None is always false.
bool TefClient::initialised(ClientKind kind) const { return kind_ == kind && kind != ClientKind::None && lib_.loaded(); }

void TefClient::shutdown(ClientKind kind)
{
    // The library itself stays loaded: it starts once per process.
    if (kind_ == kind)
        kind_ = ClientKind::None;
}

// Without onMessage, Yes/No questions answer no and every other kind counts as acknowledged. This
// is why printVoucher stops retrying when no handler is set.
bool TefClient::ask(MessageKind kind, const QString &text)
{
    return onMessage ? onMessage(kind, text) : kind != MessageKind::YesNo;
}

// A missing handler or text that does not parse gives -1 units. sale reads any negative value as
// an unknown balance and skips its check.
Currency TefClient::dueAmount()
{
    const QString due = onPrinterInfo ? onPrinterInfo(PrinterQuestion::AmountDue) : QString();
    return Currency::fromText(due.trimmed()).value_or(Currency::fromUnits(-1));
}

bool TefClient::sale(Currency amount, const QString &paymentIndex, const QString &linkedDocument, int)
{
    if (!initialised(ClientKind::PayGoWeb))
        throw std::runtime_error("Cliente TEF não inicializado.");
    // Rounds half-up to two places before comparing, so 0.004 becomes 0.00 and is refused.
    if (amount.rounded(2, Rounding::HalfUp) <= Currency())
        throw std::runtime_error("Valor inválido para pagamento com cartão.");
    // With multipleCards off, any sale already in pendingResponses blocks a second card.
    if (!multipleCards)
        for (const Response &r : pendingResponses)
            if (r.operation == pgweb::OPER_SALE)
                throw std::runtime_error("Só é permitido um cartão por cupom.");
    // Without onPrinterInfo the receipt is taken to be in state V. Only V and P pass, and a
    // subtotal is requested only in V, and only when onSubtotal is set.
    const QString state = onPrinterInfo ? onPrinterInfo(PrinterQuestion::State) : QStringLiteral("V");
    if (state != u"V" && state != u"P")
        throw std::runtime_error("Não há cupom aberto para pagamento com cartão.");
    if (state == u"V" && onSubtotal && !onSubtotal())
        throw std::runtime_error("Não foi possível subtotalizar o cupom.");
    const Currency due = dueAmount();
    // Example: an amount of 50.005 rounds to 50.01, which exceeds a due amount of 50.00, so the
    // sale throws.
    if (due >= Currency() && amount.rounded(2, Rounding::HalfUp) > due.rounded(2, Rounding::HalfUp))
        throw std::runtime_error(QStringLiteral("Valor do cartão (R$ %1) maior que o saldo a pagar (R$ %2).")
                                     .arg(money(amount), money(due))
                                     .toStdString());

    // additionalParams is copied and not cleared. The amount, currency and fiscal reference then
    // overwrite any entries with the same keys.
    QMap<int, QString> params = additionalParams;
    // The rounded units are divided by 100 for TOTAMNT. response() multiplies by 100 on the way
    // back.
    params.insert(pgweb::TOTAMNT, QString::number(amount.rounded(2, Rounding::HalfUp).units() / 100));
    params.insert(pgweb::CURRENCY, QStringLiteral("986"));
    params.insert(pgweb::CURREXP, QStringLiteral("2"));
    if (!linkedDocument.isEmpty())
        params.insert(pgweb::FISCALREF, linkedDocument.left(12));
    Bridge b(*this);
    const Result r = lib_.run(pgweb::OPER_SALE, params, b);
    if (!r.approved()) {
        ask(MessageKind::Ok, r.message);
        return false;
    }
    Response approved = response(r, paymentIndex, pgweb::OPER_SALE);
    // When the library reports no amount, the requested amount, rounded, is recorded instead.
    if (approved.amount == Currency())
        approved.amount = Currency::fromUnits(amount.rounded(2, Rounding::HalfUp).units());
    pendingResponses.push_back(approved);
    // onPayment runs only with autoPayment set, and its return value is ignored.
    if (autoPayment && onPayment)
        onPayment(paymentIndex, amount);
    return true;
}

bool TefClient::administrative(ClientKind)
{
    if (!initialised(ClientKind::PayGoWeb))
        throw std::runtime_error("Cliente TEF não inicializado.");
    Bridge b(*this);
    const Result r = lib_.run(pgweb::OPER_ADMIN, {}, b);
    if (!r.approved()) {
        ask(MessageKind::Ok, r.message);
        return false;
    }
    const Response resp = response(r, {}, pgweb::OPER_ADMIN);
    // Without voucher text, the result message is shown instead.
    if (resp.customerCopy.isEmpty() && resp.merchantCopy.isEmpty())
        ask(MessageKind::Ok, r.message);
    else
        printVoucher(resp, VoucherKind::Report);   // a failed printout does not undo it
    if (resp.needsConfirmation) {
        const Int16 c = lib_.confirm(pgweb::CNF_CNF_AUTO, resp.references);
        if (c != pgweb::OK)
            ask(MessageKind::Ok, QStringLiteral("Transação TEF não confirmada: ") + PayGoWeb::codeText(c));
    }
    return true;
}

std::optional<Response> TefClient::reverse(const Original &o, bool confirmNow)
{
    if (!initialised(ClientKind::PayGoWeb))
        throw std::runtime_error("Cliente TEF não inicializado.");
    // The same cents string is sent as both the amount and the original amount.
    const QString cents = QString::number(o.amount.rounded(2, Rounding::HalfUp).units() / 100);
    QMap<int, QString> params;
    params.insert(pgweb::TOTAMNT, cents);
    params.insert(pgweb::CURRENCY, QStringLiteral("986"));
    params.insert(pgweb::CURREXP, QStringLiteral("2"));
    params.insert(pgweb::TRNORIGNSU, o.nsu);
    params.insert(pgweb::TRNORIGAMNT, cents);
    params.insert(pgweb::TRNORIGDATE, o.dateTime.toString(QStringLiteral("ddMMyy")));
    params.insert(pgweb::TRNORIGTIME, o.dateTime.toString(QStringLiteral("hhmmss")));
    if (!o.authorisation.isEmpty())
        params.insert(pgweb::TRNORIGAUTH, o.authorisation);
    if (!o.localNsu.isEmpty())
        params.insert(pgweb::TRNORIGLOCREF, o.localNsu);
    Bridge b(*this);
    const Result r = lib_.run(pgweb::OPER_SALEVOID, params, b);
    if (!r.approved()) {
        ask(MessageKind::Ok, r.message);
        return std::nullopt;
    }
    Response resp = response(r, {}, pgweb::OPER_SALEVOID);
    if (resp.amount == Currency())
        resp.amount = o.amount;
    printVoucher(resp, VoucherKind::Report);   // a failed printout does not undo it
    // With confirmNow false, the reversal comes back unconfirmed and is never added to
    // pendingResponses, so the caller must confirm it.
    if (confirmNow && resp.needsConfirmation) {
        const Int16 c = lib_.confirm(pgweb::CNF_CNF_AUTO, resp.references);
        if (c != pgweb::OK) {
            ask(MessageKind::Ok, QStringLiteral("Estorno TEF não confirmado: ") + PayGoWeb::codeText(c));
            return std::nullopt;
        }
        resp.confirmed = true;
    }
    return resp;
}

Int16 TefClient::confirm(const Response &r)
{
    // On success, every pending entry with the same references is marked, not just the first.
    const Int16 c = lib_.confirm(pgweb::CNF_CNF_AUTO, r.references);
    if (c == pgweb::OK)
        for (Response &p : pendingResponses)
            if (p.references == r.references)
                p.confirmed = true;
    return c;
}

Int16 TefClient::undo(const Response &r, Uint32 status)
{
    // The caller's status goes to the library unchanged. The entry leaves pendingResponses only
    // when the library returns OK.
    const Int16 c = lib_.confirm(status, r.references);
    if (c == pgweb::OK)
        forget(r);
    return c;
}

void TefClient::forget(const Response &r)
{
    std::erase_if(pendingResponses, [&](const Response &p) { return p.references == r.references; });
}

void TefClient::confirmPending(bool clearResponses)
{
    // Entries that need no confirmation are only marked. A failure is reported and the entry stays
    // unconfirmed, yet it is still cleared when clearResponses is true.
    for (Response &r : pendingResponses) {
        if (r.confirmed)
            continue;
        if (!r.needsConfirmation) {
            r.confirmed = true;
            continue;
        }
        const Int16 c = lib_.confirm(pgweb::CNF_CNF_AUTO, r.references);
        if (c == pgweb::OK)
            r.confirmed = true;
        else
            ask(MessageKind::Ok, QStringLiteral("Transação TEF não confirmada (NSU %1): %2").arg(r.nsu, PayGoWeb::codeText(c)));
    }
    if (onAfterConfirm)
        onAfterConfirm();
    if (clearResponses)
        pendingResponses.clear();
}

void TefClient::cancelPending()
{
    // Only unconfirmed entries that need confirmation are reversed. The iterator moves on through
    // erase after a success and through ++ otherwise, which keeps it valid while the list shrinks.
    for (auto it = pendingResponses.begin(); it != pendingResponses.end();) {
        if (it->confirmed || !it->needsConfirmation) {
            ++it;
            continue;
        }
        const Int16 c = lib_.confirm(pgweb::CNF_REV_MANU_AUT, it->references);
        if (c == pgweb::OK) {
            ask(MessageKind::Ok, QStringLiteral("Transação TEF cancelada.\nRede: %1\nNSU: %2\nValor: R$ %3")
                                     .arg(it->network, it->nsu, money(it->amount)));
            it = pendingResponses.erase(it);
        } else {
            ask(MessageKind::Ok, QStringLiteral("Transação TEF não cancelada (NSU %1): %2").arg(it->nsu, PayGoWeb::codeText(c)));
            ++it;
        }
    }
    if (onAfterCancel)
        onAfterCancel();
}

void TefClient::printPending()
{
    // Every response is printed as a linked voucher. The list is then emptied whatever the print
    // results.
    for (const Response &r : pendingResponses)
        printVoucher(r, VoucherKind::Linked);
    pendingResponses.clear();
}

bool TefClient::printVoucher(const Response &r, VoucherKind kind)
{
    // Blank copies are skipped. With none left, nothing is printed and the call counts as a
    // success.
    QStringList copies;
    for (const QString &c : {r.customerCopy, r.merchantCopy})
        if (!c.trimmed().isEmpty())
            copies << c;
    if (copies.isEmpty())
        return true;
    // A missing printer-command handler counts as the command being done.
    const auto command = [this](PrinterCommand c) { return !onPrinterCommand || onPrinterCommand(c); };
    for (;;) {
        // A linked voucher opens through onOpenLinked with an empty coo; a report opens with
        // OpenReport.
        bool ok = kind == VoucherKind::Linked ? (!onOpenLinked || onOpenLinked(QString(), r.paymentIndex, r.amount))
                                             : command(PrinterCommand::OpenReport);
        for (int i = 0; ok && i < copies.size(); ++i) {
            // Before the second copy, the operator is asked to tear off the first. The answer is
            // ignored.
            if (i > 0 && separateCopies)
                ask(MessageKind::HighlightCopy, QStringLiteral("Destaque a 1ª via"));
            ok = !onPrintCopy || onPrintCopy(kind, i + 1, copies[i].split(u'\n'));
        }
        // Any failure retries the whole voucher, from opening through every copy, until it
        // succeeds or the operator declines.
        ok = ok && command(kind == VoucherKind::Linked ? PrinterCommand::CloseLinked : PrinterCommand::CloseReport);
        if (ok)
            return true;
        if (!ask(MessageKind::YesNo, QStringLiteral("Impressora não responde.\nTentar imprimir o comprovante TEF novamente?")))
            return false;
    }
}

Response TefClient::response(const Result &r, const QString &index, Byte operation) const
{
    Response p;
    p.operation = operation;
    p.paymentIndex = index;
    // A missing or non-numeric TOTAMNT gives zero, which sale and reverse replace with the amount
    // they sent.
    p.amount = Currency::fromUnits(r.value(pgweb::TOTAMNT).toLongLong() * 100);
    p.network = r.value(pgweb::AUTHSYST).trimmed();
    p.nsu = r.value(pgweb::AUTEXTREF).trimmed();
    p.localNsu = r.value(pgweb::AUTLOCREF).trimmed();
    p.authorisation = r.value(pgweb::AUTHCODE).trimmed();
    p.cardName = r.value(pgweb::CARDNAMESTD).trimmed();
    if (p.cardName.isEmpty())
        p.cardName = r.value(pgweb::CARDNAME).trimmed();
    p.acquirerCnpj = acquirerCnpj(p.network, r.value(pgweb::AUTHSYSTEXTENDED));
    p.brandCode = brandCode(p.cardName);
    // An absent or malformed DATETIME gives an invalid QDateTime.
    p.dateTime = QDateTime::fromString(r.value(pgweb::DATETIME), QStringLiteral("yyyyMMddhhmmss"));
    const QString full = lines(r.value(pgweb::RCPTFULL));
    QString customer = lines(r.value(pgweb::RCPTCHOLDER));
    QString merchant = lines(r.value(pgweb::RCPTMERCH));
    // A blank dedicated copy falls back to the full receipt.
    if (customer.trimmed().isEmpty())
        customer = full;
    if (merchant.trimmed().isEmpty())
        merchant = full;
    bool ok = false;
    const int prn = r.value(pgweb::RCPTPRN).toInt(&ok);
    // Example: RCPTPRN "2" keeps only the merchant copy, while a missing or non-numeric value
    // keeps both.
    const int which = ok ? prn : 3;   // 1 customer, 2 merchant, 3 both, 0 none
    if (which & 1)
        p.customerCopy = customer;
    if (which & 2)
        p.merchantCopy = merchant;
    p.references = r.references();
    p.needsConfirmation = r.needsConfirmation();
    // Transactions that need no confirmation start out confirmed, so confirmPending and
    // cancelPending skip them.
    p.confirmed = !p.needsConfirmation;
    return p;
}

} // namespace corvane::tef
