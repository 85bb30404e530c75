/*
 * Connects the card-payment (TEF) client to the till. The constructor routes each client callback
 * to the till's screens, printer and a simulated fiscal-printer state (estadoSimuladoEcf). Sales,
 * reversals and administrative runs call InicializarVerificando first, so the client is started
 * before it is used. Each transaction is kept in the local teftrn table. The same rows, matched by
 * NSU, local NSU and request number, later confirm, undo or reverse it: teftrn and the client's
 * pendingResponses are the shared state. TEFInfoECF answers the client's printer questions from
 * that simulated state and the open receipt's total.
 */
#include "pos/till/tef.h"

#include "common/db/sqlhelpers.h"
#include "common/prompt/prompter.h"
#include "common/util/funcao.h"
#include "platform/escpos/qr.h"
#include "pos/till/datamodule.h"
#include "pos/till/funcao.h"
#include "pos/till/tefprompts.h"
#include "pos/till/till.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>

namespace corvane::pos {

using db::Value;
using tef::MessageKind;
using tef::PrinterCommand;
using tef::PrinterQuestion;

namespace {

// The regional format of an amount for the client: decimal comma, no groups.
QString regional(Currency v) { return v.rounded(2, Rounding::HalfUp).toSqlText().chopped(2).replace(u'.', u','); }

// An empty string goes as NULL. Queries that match these columns compare coalesce(column,'') so a
// NULL stored here equals an empty value.
Value texto(const QString &s) { return s.isEmpty() ? Value() : Value(s); }

} // namespace

TefPDV::TefPDV(Till &till) : till_(till)
{
    auto &c = cliente;
    c.onMessage = [this](MessageKind k, const QString &m) { return TEFExibeMsg(k, m); };
    c.onQrCode = [this](const QString &d) { TEFExibeQRCode(d); };
    c.onPrinterCommand = [this](PrinterCommand op) { return TEFComandaECF(op); };
    c.onSubtotal = [this] { return TEFComandaECFSubtotaliza(); };
    // Payment and linked-document requests are always accepted; the till records payments itself.
    c.onPayment = [](const QString &, Currency) { return true; };
    c.onOpenLinked = [](const QString &, const QString &, Currency) { return true; };
    c.onPrintCopy = [this](tef::VoucherKind, int, const QStringList &v) { return TEFComandaECFImprimeVia(v); };
    c.onPrinterInfo = [this](PrinterQuestion q) { return TEFInfoECF(q); };
    c.onMenu = [this](const QString &t, const QStringList &o, int &i) { return TEFPayGoWebExibeMenu(t, o, i); };
    c.onField = [this](const tef::FieldRequest &d, QString &r) { return TEFPayGoWebObtemCampo(d, r); };
    c.onOperatorMessage = [this](const QString &m, int ms) { TEFPayGoWebExibeMensagem(m, ms); };
    // The client is never told to cancel here; the state only changes so the printer state reads
    // "L".
    c.onPinPadWait = [this](bool &cancelar) { TEFPayGoWebAguardaPinPad(cancelar); };
    // While the client works the window repaints but takes no key: a key pressed meanwhile
    // (another payment, Ctrl+F4) waits for the transaction's end.
    c.onIdle = [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); };
    // The client's answer to a pending transaction comes from teftrn, not from the operator.
    c.onPendingTransaction = [this](const tef::References &p) { return TEFPayGoWebAvaliarTransacaoPendente(p); };
}

void TefPDV::configurar(const TefSettings &s)
{
    auto &c = cliente;
    c.autoPayment = s.autoEfetuarPagamento;
    c.autoCloseReceipt = s.autoFinalizarCupom;
    c.multipleCards = s.multiplosCartoes;
    c.softwareHouse = s.softwareHouse;
    c.applicationName = s.nomeAplicacao;
    c.applicationVersion = s.versaoAplicacao;
    c.certification = s.registroCertificacao;
    c.separateCopies = s.suportaViasDiferenciadas;
    // These three are fixed whatever the settings say.
    c.voucherFullBalance = false;
    c.confirmPendingOnStart = true;
    c.askTypedCardAfterCancel = false;
    c.libraryPath = s.biblioteca;
    c.workingDir = s.pasta;
}

// Waits about ms milliseconds, repainting but taking no keys. Each turn handles events for at most
// 20 ms, then sleeps 10 ms, so the loop does not spin the CPU.
void TefPDV::pausa(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
        QThread::msleep(10);
    }
}

void TefPDV::Inicializar() { cliente.initialise(tef::ClientKind::PayGoWeb); }

// Only std::runtime_error from the start-up is swallowed; any other exception leaves as it is.
// Whatever the start-up did, the client must report itself initialised or this raises.
void TefPDV::InicializarVerificando()
{
    try {
        Inicializar();
    } catch (const std::runtime_error &) {
        // The check below names the failure as the operator knows it.
    }
    if (!cliente.initialised(tef::ClientKind::PayGoWeb))
        throw std::runtime_error("Cliente TEF não inicializado.");
}

// The extra parameters are cleared on every call, so a previous index's parameters never carry
// over. "04" and "03" also send the configured network, trimmed. "05" sends only the payment type.
// Any other index sends none.
void TefPDV::AtualizaIndiceTEF(const QString &indice)
{
    FIndicePagto = indice;
    auto &p = cliente.additionalParams;
    p.clear();
    const QString rede = till_.dm().FTefRede.trimmed();
    if (indice == u"04") {
        p.insert(tef::pgweb::CARDTYPE, QStringLiteral("02"));
        p.insert(tef::pgweb::FINTYPE, QStringLiteral("01"));
        p.insert(tef::pgweb::AUTHSYST, rede);
    } else if (indice == u"03") {
        p.insert(tef::pgweb::CARDTYPE, QStringLiteral("01"));
        p.insert(tef::pgweb::PAYMNTTYPE, QStringLiteral("1"));
        p.insert(tef::pgweb::AUTHSYST, rede);
    } else if (indice == u"05") {
        p.insert(tef::pgweb::PAYMNTTYPE, QStringLiteral("8"));
    }
}

// The state is set to stsIniciada so TEFInfoECF reports "V" until a subtotal moves it to
// stsEmPagamento. On approval it returns the last pending response, the one this sale added. On
// refusal the operator is told, the pending ones are cancelled, and the result is empty.
std::optional<tef::Response> TefPDV::MeuVendaTEF(Currency valor, const QString &indice)
{
    InicializarVerificando();
    estadoSimuladoEcf = stsIniciada;
    AtualizaIndiceTEF(indice);
    till_.front().view().setPainel(QStringLiteral("INFO NO PINPAD."));
    till_.front().view().atualizarTela();
    if (cliente.sale(valor, QStringLiteral("01"), QString(), 0))
        return cliente.pendingResponses.back();
    prompter().messageBox(QStringLiteral("Transação Negada"), QStringLiteral("Informação"), MessageIcon::Warning);
    cliente.cancelPending();
    return std::nullopt;
}

// Stores one response and returns its new tefcod. A sale void is ESTORNO and anything else is
// VENDA; an unconfirmed response is PENDENTE. A pagcod of zero or less stores NULL. Texts are cut
// to the column widths and an invalid date-time goes as NULL.
int TefPDV::registrarTransacao(const tef::Response &r, int cupcod, int pagcod)
{
    auto &conn = till_.dm().FDDBCorvane;
    const db::Result res = conn.exec(
        QStringLiteral("insert into teftrn (tefcupcod, tefpagcod, tefoperacao, tefsituacao, tefcadhorario, tefvalor, "
                       "tefdatahora, tefrede, tefnsu, tefnsulocal, tefcaut, tefbandeira, tefreqnum, tefvirtmerch, "
                       "tefcomprovantecli, tefcomprovanteest) values (:0, :1, :2, :3, :4, :5, :6, :7, :8, :9, :10, :11, "
                       ":12, :13, :14, :15) returning tefcod"),
        {Value(cupcod), pagcod > 0 ? Value(pagcod) : Value(),
         Value(r.operation == tef::pgweb::OPER_SALEVOID ? QStringLiteral("ESTORNO") : QStringLiteral("VENDA")),
         Value(r.confirmed ? QStringLiteral("CONFIRMADA") : QStringLiteral("PENDENTE")), Value(QDateTime::currentDateTime()),
         Value(r.amount), r.dateTime.isValid() ? Value(r.dateTime) : Value(), texto(r.network.left(20)),
         texto(r.nsu.left(50)), texto(r.localNsu.left(50)), texto(r.authorisation.left(20)), texto(r.cardName.left(50)),
         texto(r.references.reqNum.trimmed().left(20)), texto(r.references.virtMerch.trimmed().left(20)), texto(r.customerCopy),
         texto(r.merchantCopy)});
    return static_cast<int>(res.value(0, 0).toInt());
}

// Rows are found by NSU, local NSU and request number, cut as registrarTransacao cuts them. Every
// row with the same three values is updated, not only the latest.
void TefPDV::marcar(const tef::Response &r, const QString &situacao)
{
    till_.dm().FDDBCorvane.exec(
        QStringLiteral("update teftrn set tefsituacao=:0 where coalesce(tefnsu,'')=:1 and coalesce(tefnsulocal,'')=:2 "
                       "and coalesce(tefreqnum,'')=:3"),
        {Value(situacao), Value(r.nsu.left(50)), Value(r.localNsu.left(50)), Value(r.references.reqNum.trimmed().left(20))});
}

void TefPDV::confirmarPagamento(const tef::Response &r)
{
    // Recorded as confirmed first: a stop before the library hears it is settled by this
    // record, and so is a confirmation the library did not take now.
    marcar(r, QStringLiteral("CONFIRMADA"));
    // When the library does not answer OK, the in-memory copies with the same references are
    // flagged confirmed to match the row just written.
    if (cliente.confirm(r) != tef::pgweb::OK)
        for (tef::Response &p : cliente.pendingResponses)
            if (p.references == r.references)
                p.confirmed = true;
}

void TefPDV::desfazerPagamento(const tef::Response &r) { cliente.undo(r, tef::pgweb::CNF_REV_MANU_AUT); }

void TefPDV::esquecerPagamento(const tef::Response &r) { cliente.forget(r); }

// Rebuilds the receipt's PENDENTE and CONFIRMADA sales from teftrn into pendingResponses so their
// vouchers can be printed again. A response with the same NSU and local NSU already in the list is
// skipped, so a second call adds nothing.
void TefPDV::recuperarComprovantes(int cupcod)
{
    const db::Result r = till_.dm().FDDBCorvane.exec(
        QStringLiteral("select tefvalor, tefrede, tefnsu, tefnsulocal, tefcaut, tefbandeira, tefreqnum, tefvirtmerch, "
                       "tefcomprovantecli, tefcomprovanteest, tefsituacao from teftrn where tefcupcod=:0 and "
                       "tefoperacao='VENDA' and tefsituacao in ('PENDENTE','CONFIRMADA') order by tefcod"),
        Value(cupcod));
    auto &pendentes = cliente.pendingResponses;
    for (int i = 0; i < r.rows(); ++i) {
        tef::Response p;
        p.paymentIndex = QStringLiteral("01");
        p.amount = r.value(i, 0).toCurrency();
        p.network = r.value(i, 1).toString();
        p.nsu = r.value(i, 2).toString();
        p.localNsu = r.value(i, 3).toString();
        p.authorisation = r.value(i, 4).toString();
        p.cardName = r.value(i, 5).toString();
        // The references keep the order used in EstornarCartoes: request number, local NSU, NSU,
        // virtual merchant, network.
        p.references = {r.value(i, 6).toString(), p.localNsu, p.nsu, r.value(i, 7).toString(), p.network};
        p.customerCopy = r.value(i, 8).toString();
        p.merchantCopy = r.value(i, 9).toString();
        p.confirmed = r.value(i, 10).toString() == u"CONFIRMADA";
        // Only a PENDENTE row still needs the library's confirmation.
        p.needsConfirmation = !p.confirmed;
        const bool jaTem = std::any_of(pendentes.begin(), pendentes.end(), [&](const tef::Response &e) {
            return e.nsu == p.nsu && e.localNsu == p.localNsu;
        });
        if (!jaTem)
            pendentes.push_back(p);
    }
}

// Unlike Administrativo, this leaves the simulated printer state untouched.
void TefPDV::MeuAdministrativoTEF()
{
    InicializarVerificando();
    cliente.administrative(tef::ClientKind::None);
}

// The state reads stsOperacaoTEF only while the administrative run lasts. It ends at stsFinalizada
// whether the run returns or throws.
void TefPDV::Administrativo()
{
    InicializarVerificando();
    estadoSimuladoEcf = stsOperacaoTEF;
    try {
        cliente.administrative(tef::ClientKind::None);
    } catch (...) {
        estadoSimuladoEcf = stsFinalizada;
        throw;
    }
    estadoSimuladoEcf = stsFinalizada;
}

void TefPDV::ImprimeTEF()
{
    // Finalised first, so a printer-state question asked while printing gets "L".
    estadoSimuladoEcf = stsFinalizada;
    cliente.printPending();
}

// Returns true at once when the receipt has no standing card payment, without starting the client.
// Payments are handled in pagseq order. A refused reversal returns false, but payments handled
// before it stay cancelled.
bool TefPDV::EstornarCartoes(int cupcod)
{
    auto &conn = till_.dm().FDDBCorvane;
    // The receipt's standing card payments with the transaction that approved them.
    const db::Result r = conn.exec(
        QStringLiteral("select p.pagcod, p.pagpago, p.pagtroco, t.tefnsu, t.tefnsulocal, t.tefcaut, t.tefvalor, t.tefdatahora, "
                       "t.tefsituacao, t.tefreqnum, t.tefvirtmerch, t.tefrede "
                       "from pag p join teftrn t on t.tefpagcod = p.pagcod and t.tefoperacao = 'VENDA' "
                       "and t.tefsituacao in ('PENDENTE', 'CONFIRMADA') "
                       "where p.pagcupcod = :0 and p.pagcanchorario is null and p.pagfintipo = 'TEF' order by p.pagseq, p.pagcod"),
        Value(cupcod));
    if (r.rows() == 0)
        return true;
    InicializarVerificando();
    for (int i = 0; i < r.rows(); ++i) {
        const int pagcod = static_cast<int>(r.value(i, 0).toInt());
        const Currency pago = r.value(i, 1).toCurrency(), troco = r.value(i, 2).toCurrency();
        tef::Response original;
        original.nsu = r.value(i, 3).toString();
        original.localNsu = r.value(i, 4).toString();
        original.references = {r.value(i, 9).toString(), original.localNsu, original.nsu, r.value(i, 10).toString(),
                                r.value(i, 11).toString()};
        tef::Original o{original.nsu, original.localNsu, r.value(i, 5).toString(), r.value(i, 6).toCurrency(),
                        r.value(i, 7).toDateTime()};
        till_.front().view().setPainel(QStringLiteral("ESTORNANDO CARTÃO NSU ") + o.nsu);
        // The payment leaves the receipt, with what became of its card, in one transaction.
        const auto cancelarPagamento = [&](const QString &situacao, const tef::Response *estorno) {
            till_.cupom().gravarNoCupom([&] {
                conn.exec(QStringLiteral("update pag set pagcanchorario=:0, pagcancfiscalcod=:1 where pagcod=:2"),
                          {Value(QDateTime::currentDateTime()), CodigoFiscalLogado > 0 ? Value(CodigoFiscalLogado) : Value(),
                           Value(pagcod)});
                conn.exec(QStringLiteral("update teftrn set tefsituacao=:0 where tefpagcod=:1 and tefoperacao='VENDA'"),
                          {Value(situacao), Value(pagcod)});
                if (estorno)
                    registrarTransacao(*estorno, cupcod, pagcod);
                auto &c = till_.dm().FDQueryCup;
                c.edit();
                c.setField(QStringLiteral("cuppago"), c.field(QStringLiteral("cuppago")).toCurrency() - pago);
                c.setField(QStringLiteral("cuptroco"), c.field(QStringLiteral("cuptroco")).toCurrency() - troco);
                c.post();
            });
            cliente.forget(original);
        };
        if (r.value(i, 8).toString() == u"PENDENTE") {
            // Never confirmed: the receipt lets it go first, then the library undoes it; an undo
            // the library does not take now is settled by this record when it next reports it.
            cancelarPagamento(QStringLiteral("DESFEITA"), nullptr);
            // The receipt has already let the payment go, so the library's outcome does not change
            // the rows written above.
            cliente.library().confirm(tef::pgweb::CNF_REV_MANU_AUT, original.references);
            continue;
        }
        // Confirmed: reversed, the reversal recorded with the payment's cancellation, then
        // confirmed. Recording refused, the reversal is undone and the payment stands.
        const std::optional<tef::Response> estorno = cliente.reverse(o, false);
        if (!estorno) {
            Mensagem(QStringLiteral("Não foi possível estornar o pagamento em cartão (NSU %1). A venda continua aberta.").arg(o.nsu),
                     Informacao);
            return false;
        }
        try {
            cancelarPagamento(QStringLiteral("ESTORNADA"), &*estorno);
        } catch (const db::DbError &e) {
            // After CommitUnknown the reversal may already be stored, so it is kept; after any
            // other database error it is undone. In both cases the error is raised again.
            if (e.kind() != db::DbError::Kind::CommitUnknown)
                cliente.undo(*estorno, tef::pgweb::CNF_REV_OTHER_AUT);
            throw;
        }
        // The reversal is confirmed only after its record is in the receipt.
        if (estorno->needsConfirmation)
            confirmarPagamento(*estorno);
    }
    return true;
}

// With the printer inactive the text is dropped silently.
void TefPDV::AdicionarLinhaImpressao(const QString &texto)
{
    auto &p = till_.dm().impressora;
    if (p.isActive())
        p.print(texto, 1);
}

// Returns true except for a yes/no question not answered yes. HighlightCopy only waits 200 ms.
bool TefPDV::TEFExibeMsg(MessageKind operacao, const QString &mensagem)
{
    bool r = true;
    switch (operacao) {
    case MessageKind::Ok: Mensagem(mensagem, Informacao); break;
    case MessageKind::YesNo: r = Mensagem(mensagem, Confirmacao) == mrYes; break;
    case MessageKind::HighlightCopy: pausa(200); break;
    case MessageKind::Other: break;
    }
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    return r;
}

// Any state outside the two TEF states becomes stsAguardandoTEF. Empty data closes the QR window
// if this object opened it. Otherwise the code is both printed and shown on screen.
void TefPDV::TEFExibeQRCode(const QString &dados)
{
    if (estadoSimuladoEcf != stsAguardandoTEF && estadoSimuladoEcf != stsOperacaoTEF)
        estadoSimuladoEcf = stsAguardandoTEF;
    if (dados.isEmpty()) {
        if (qrAberto_)
            tefPrompts().ocultarQRCode();
        qrAberto_ = false;
        return;
    }
    AdicionarLinhaImpressao(QStringLiteral("</zera></ce><qrcode_largura>8</qrcode_largura><qrcode>") + dados +
                            QStringLiteral("</qrcode></lf></lf></corte_total>"));
    tefPrompts().exibirQRCode(imagemQRCode(dados));
    qrAberto_ = true;
}

QImage TefPDV::imagemQRCode(const QString &dados)
{
    // The data is encoded as UTF-8 after a fixed three-byte prefix.
    const escpos::QrMatrix m = escpos::encodeQr(QByteArray("\xEF\xBB\xBF") + dados.toUtf8(), 0);
    return escpos::qrImage(m, 1, 2).convertToFormat(QImage::Format_RGB32);
}

// Each printer command only moves the simulated state; a cancel also cancels the client's pending
// transactions. An exception becomes false for the client.
bool TefPDV::TEFComandaECF(PrinterCommand operacao)
{
    try {
        switch (operacao) {
        case PrinterCommand::OpenReport:
        case PrinterCommand::PrintPayments: break;
        case PrinterCommand::CloseReport:
        case PrinterCommand::CloseLinked:
        case PrinterCommand::CloseReceipt: estadoSimuladoEcf = stsFinalizada; break;
        case PrinterCommand::SkipLines: pausa(200); break;
        case PrinterCommand::Subtotal:
            if (estadoSimuladoEcf == stsIniciada)
                estadoSimuladoEcf = stsEmPagamento;
            break;
        case PrinterCommand::CancelReceipt:
            cliente.cancelPending();
            estadoSimuladoEcf = stsCancelada;
            break;
        }
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

bool TefPDV::TEFComandaECFSubtotaliza()
{
    if (estadoSimuladoEcf == stsIniciada)
        estadoSimuladoEcf = stsEmPagamento;
    return true;
}

bool TefPDV::TEFComandaECFImprimeVia(const QStringList &imagemComprovante)
{
    try {
        AdicionarLinhaImpressao(imagemComprovante.join(u'\n'));
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

// Amounts are taken from the open receipt's cuptotal. Example: total 100 with pending sales of 30
// answers amount due 70, with a decimal comma. The state is "V" while started, "P" once
// subtotalled, and "L" otherwise.
QString TefPDV::TEFInfoECF(PrinterQuestion operacao)
{
    const Currency total = till_.dm().FDQueryCup.field(QStringLiteral("cuptotal")).toCurrency();
    switch (operacao) {
    case PrinterQuestion::Subtotal: return regional(total);
    case PrinterQuestion::State:
        return estadoSimuladoEcf == stsIniciada      ? QStringLiteral("V")
               : estadoSimuladoEcf == stsEmPagamento ? QStringLiteral("P")
                                                     : QStringLiteral("L");
    case PrinterQuestion::AmountDue: {
        Currency pagoTef;
        for (const tef::Response &r : cliente.pendingResponses)
            if (r.operation == tef::pgweb::OPER_SALE)
                pagoTef += r.amount;
        return regional(total - pagoTef);
    }
    }
    return {};
}

// No options, or a menu left without a choice, answers false and leaves itemSelecionado unchanged.
// The last argument is true when the first option starts with "1 - ".
bool TefPDV::TEFPayGoWebExibeMenu(const QString &titulo, const QStringList &opcoes, int &itemSelecionado)
{
    if (opcoes.isEmpty())
        return false;
    const std::optional<int> r =
        tefPrompts().menuTef(titulo, opcoes, itemSelecionado, opcoes.first().startsWith(QLatin1String("1 - ")));
    if (!r)
        return false;
    itemSelecionado = *r;
    return true;
}

bool TefPDV::TEFPayGoWebObtemCampo(const tef::FieldRequest &d, QString &resposta)
{
    CampoTef c;
    c.titulo = d.title;
    c.tamanhoMaximo = d.maxLength;
    c.tamanhoMinimo = d.minLength;
    c.valorInicial = d.initialValue;
    c.ocultar = d.hidden;
    c.mascara = d.mask;
    const QString &m = d.mask;
    // Masks that show a currency amount make a currency field, whose answer is reduced to digits.
    // Other masks go by the input kind. A read-only field keeps CampoTef's default type.
    if (m.contains(QLatin1String("R$")) || m.contains(QLatin1String("@.@@@,@@")) || m.contains(QLatin1String("@@@@@@,@@"))) {
        c.tipo = TipoCampo::tcoCurrency;
    } else {
        switch (d.input) {
        case tef::FieldInput::ReadOnly: c.somenteLeitura = true; break;
        case tef::FieldInput::Numeric:
            c.tipo = m.contains(QLatin1String("@,@@")) ? TipoCampo::tcoDecimal : TipoCampo::tcoNumeric;
            break;
        case tef::FieldInput::Alpha: c.tipo = TipoCampo::tcoAlfa; break;
        case tef::FieldInput::AlphaNum: c.tipo = TipoCampo::tcoAlfaNum; break;
        case tef::FieldInput::Any: c.tipo = TipoCampo::tcoString; break;
        }
    }
    const bool ok = tefPrompts().obtemCampo(c, resposta);
    if (c.tipo == TipoCampo::tcoCurrency)
        resposta = SomenteDigitos(resposta);
    return ok;
}

void TefPDV::TEFPayGoWebExibeMensagem(const QString &mensagem, int tempoMs)
{
    // An empty message or a negative time shows nothing.
    if (!mensagem.isEmpty() && tempoMs >= 0)
        tefPrompts().exibeMensagem(mensagem, tempoMs);
}

void TefPDV::TEFPayGoWebAguardaPinPad(bool &cancelar)
{
    estadoSimuladoEcf = stsAguardandoTEF;
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    cancelar = false;
}

Uint32 TefPDV::TEFPayGoWebAvaliarTransacaoPendente(const tef::References &p)
{
    // Confirmed only when the till holds the transaction: a payment still standing, or the
    // reversal that cancelled one; one approved but never stored, or whose payment was
    // cancelled since, would charge the card for nothing, so it is undone.
    const db::Value tefcod = db::EncontraValor(
        till_.dm().FDDBCorvane,
        QStringLiteral("select t.tefcod from teftrn t left join pag p on p.pagcod = t.tefpagcod "
                       "where coalesce(t.tefnsu,'')=:0 and coalesce(t.tefnsulocal,'')=:1 and coalesce(t.tefreqnum,'')=:2 "
                       "and t.tefsituacao in ('PENDENTE','CONFIRMADA') "
                       "and (t.tefoperacao = 'ESTORNO' or p.pagcanchorario is null) order by t.tefcod desc limit 1"),
        {Value(p.extRef.trimmed().left(50)), Value(p.locRef.trimmed().left(50)), Value(p.reqNum.trimmed().left(20))});
    // No matching row, or a tefcod of zero or less, undoes the transaction. Otherwise the row is
    // marked CONFIRMADA before the client confirms it.
    if (tefcod.isEmpty() || tefcod.toInt() <= 0)
        return tef::pgweb::CNF_REV_PWR_AUT;
    till_.dm().FDDBCorvane.exec(QStringLiteral("update teftrn set tefsituacao='CONFIRMADA' where tefcod=:0"), tefcod);
    return tef::pgweb::CNF_CNF_MANU_AUT;
}

} // namespace corvane::pos
