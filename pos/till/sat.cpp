/*
 * Issues, reprints and cancels the CF-e of a receipt through a sat::Biblioteca loaded on first
 * use, recording each outcome in that receipt's cupom row. MeuImprimirSAT checks the device and
 * takes the sale XML from MeuCarregarSAT, which returns the stored XML or builds it with
 * montarDadosVenda and stores it. It then sends that XML under a pending session name, records the
 * reply through gravar or falha, concludes the session and prints the extrato. MeuCancelarSAT
 * takes the key from the stored CF-e, sends the cancellation, records it and prints. Loading the
 * library, printing and XML display go through replaceable std::function members, and resposta_
 * carries the last reply from MeuImprimirSAT into falha.
 */
#include "pos/till/sat.h"

#include "common/db/connection.h"
#include "common/db/sqlhelpers.h"
#include "common/prompt/prompter.h"
#include "platform/nfce/xmldoc.h"
#include "platform/sat/biblioteca.h"
#include "platform/sat/extrato.h"
#include "pos/till/datamodule.h"
#include "pos/till/funcao.h"
#include "pos/till/nfce.h"
#include "pos/till/principalview.h"
#include "pos/till/till.h"

#include <QDateTime>
#include <QDir>

#include <libxml/tree.h>

namespace corvane::pos {

using db::Value;

namespace {

// Written to the panel whenever the device's status cannot be read.
const QString kOffline = QStringLiteral("SAT OFFline");

// The DigestValue of the device's signature; empty when there is none.
QString digestDe(const QByteArray &cfe)
{
    // An empty CF-e, or one that fails to parse, gives an empty digest, so gravar records the
    // outcome instead of failing on a bad document.
    if (cfe.isEmpty())
        return {};
    try {
        const nfce::XmlDoc doc = nfce::parse(cfe);
        const nfce::Node raiz{xmlDocGetRootElement(doc.get())};
        return raiz["Signature"]["SignedInfo"]["Reference"]["DigestValue"].text().trimmed();
    } catch (const nfce::DocumentError &) {
        return {};
    }
}

} // namespace

EmissorSAT::EmissorSAT(Till &till) : till_(till)
{
    // Called only by biblioteca(); the session file sits in the data module's directory.
    carregar = [this] {
        const SatSettings &s = till_.dm().sat;
        return std::make_unique<sat::Biblioteca>(
            s.nomeDLL, s.modelo, sat::Sessoes(QDir(till_.dm().dir()).filePath(QStringLiteral("sat-sessoes.txt"))));
    };
    // The receipt goes to the till's printer, at its width.
    imprimirExtrato = [this](const QByteArray &cfe) {
        sat::ExtratoOpcoes o;
        o.colunas = till_.dm().impressora.columns();
        till_.imprimir(sat::extratoVenda(cfe, o));
    };
    imprimirExtratoCancelamento = [this](const QByteArray &cfe, const QByteArray &cfeCanc) {
        sat::ExtratoOpcoes o;
        o.colunas = till_.dm().impressora.columns();
        till_.imprimir(sat::extratoCancelamento(cfe, cfeCanc, o));
    };
}

EmissorSAT::~EmissorSAT() = default;

sat::Biblioteca &EmissorSAT::biblioteca()
{
    // The library is loaded on the first call and reused afterwards; if carregar throws,
    // biblioteca_ stays empty and the next call tries again.
    if (!biblioteca_)
        biblioteca_ = carregar();
    return *biblioteca_;
}

sat::Resposta EmissorSAT::consultarStatus()
{
    return biblioteca().consultarStatusOperacional(till_.dm().codigoDeAtivacao.toUtf8());
}

void EmissorSAT::MeuStatusInicial()
{
    PrincipalView &view = till_.front().view();
    const sat::Resposta r = consultarStatus();
    // Only kStatusEntregue lists the status lines; any other code puts the reply's text on the
    // tape and the offline notice on the panel.
    if (r.codigo == sat::kStatusEntregue) {
        for (const QString &linha : sat::StatusOperacional::de(r).linhas())
            view.appendBobina(linha);
        return;
    }
    view.appendBobina(r.texto());
    view.appendPainel(kOffline);
}

sat::DadosVenda EmissorSAT::montarDadosVenda(int cupom)
{
    auto &conn = till_.dm().FDDBCorvane;
    const SatSettings &cfg = till_.dm().sat;
    const db::Result rc = lerCabecalho(conn, cupom, false, QStringLiteral("o CF-e"));
    const db::Rows h(rc);
    // Header fields are read from the first row of the header result only.
    const auto txt = [&h](const char *c) { return h(0, c).toString(); };

    sat::DadosVenda d;
    // Two decimals, so a setting of 0.8 goes out as "0.80".
    d.versaoDadosEnt = QString::number(cfg.versaoDadosEnt, 'f', 2);
    d.ideCNPJ = cfg.ideCNPJ;
    d.signAC = till_.dm().signAC;
    d.numeroCaixa = cfg.numeroCaixa;
    d.emitCNPJ = cfg.emitCNPJ;
    d.emitIE = cfg.emitIE;
    // The component's defaults: a municipal microenterprise, with the ISSQN apportioned.
    d.cRegTribISSQN = QStringLiteral("1");
    d.indRatISSQN = QStringLiteral("S");
    d.destCpfCnpj = txt("cupclicnpjcpf");
    d.destNome = txt("cupclides");
    d.entregaLgr = txt("cupclirua");
    d.entregaNro = QStringLiteral("1");
    d.entregaCpl = txt("cupcliendercompl");
    d.entregaBairro = txt("empbai");
    d.entregaMun = txt("empmun");
    d.entregaUF = txt("empuf");
    // Simples Nacional applies only when empregtrib is exactly "SN".
    const bool simples = txt("empregtrib") == u"SN";

    const db::Result rl = conn.exec(sqlLinhas(false, true), Value(cupom));
    const db::Rows l(rl);
    for (int r = 0; r < l.size(); ++r) {
        sat::ItemVenda i;
        const Currency qt = l(r, "itemqt").toCurrency();
        const Currency vlpro = l(r, "vlpro").toCurrency();
        i.cProd = l(r, "itemprocod").toString();
        i.cEAN = l(r, "codbar").toString();
        i.xProd = l(r, "itemprodes").toString();
        i.NCM = l(r, "itemncm").toString();
        i.CFOP = l(r, "itemtribcfopcod").toString();
        i.uCom = l(r, "itemproun").toString();
        i.qCom = qt;
        // The unit price is the line value over the quantity, to four places, rounded half up; for
        // example, 10.00 over 3 gives 3.3333. A zero quantity gives a zero price instead of a
        // division.
        i.vUnCom = qt.units() != 0 ? vlpro.dividedBy(qt, 4, Rounding::HalfUp) : Currency();
        // The device works the item's total out from quantity, price and discount; it must come
        // to what the line was charged, or the payments fall short of its total.
        sat::precoVendido(i, l(r, "vendido").toCurrency());
        i.vOutro = l(r, "itemtribvloutros").toCurrency();
        i.vItem12741 = l(r, "vlicms").toCurrency();
        i.simplesNacional = simples;
        i.cst = cst(l(r, "itemtribcst").toString());
        i.csosn = csosn(l(r, "itemtribcsosncod").toInt());
        i.pICMS = l(r, "itemtribaliqicms").toCurrency();
        i.cstPis = i.cstCofins = cstPisCofins(l(r, "itemtribcstpiscofinscod").toString());
        i.vBC = l(r, "itemtribbcicms").toCurrency();
        i.pPIS = l(r, "itemtribaliqpis").toCurrency();
        i.pCOFINS = l(r, "itemtribaliqcofins").toCurrency();
        d.itens.push_back(std::move(i));
    }
    d.vCFeLei12741 = h(0, "t_vicms").toCurrency();

    const db::Result rp = conn.exec(kSqlPagamentos, Value(cupom));
    const db::Rows p(rp);
    for (int r = 0; r < p.size(); ++r)
        d.pagamentos.push_back({nfce::codigoPagamento(p(r, "pagfindes").toString()), p(r, "pagpago").toCurrency()});
    d.infCpl = infCpl(h);
    return d;
}

QByteArray EmissorSAT::MeuCarregarSAT(int cupom)
{
    auto &conn = till_.dm().FDDBCorvane;
    till_.AtualizarMeuEstado(kDanfe);
    // State and renumbering run on every call, including the reprint, before the stored XML is
    // checked.
    renumerarNaoFiscal(till_, cupom);

    // The receipt's sale data, once stored, is what the device gets on every attempt.
    const QString guardado =
        db::EncontraValor(conn, QStringLiteral("select cupsefazxmlnaoautorizado from cupom where cupcod=:0"), cupom)
            .toString();
    // Returning the stored XML verbatim makes every retry send the device exactly the same sale.
    if (!guardado.isEmpty())
        return guardado.toUtf8();

    // The status check is skipped in homologacao, and a failure only marks the panel; the XML is
    // still built.
    if (!till_.dm().sat.homologacao) {
        try {
            consultarStatus();
        } catch (const std::exception &) {
            till_.front().view().setPainel(kOffline);
        }
    }
    const QByteArray xml = sat::xmlDadosVenda(montarDadosVenda(cupom));
    // The device gives the key; until then the receipt has none.
    conn.exec(QStringLiteral("update cupom set\ncupsefazchave=:0,\ncupsefazxmlnaoautorizado=:1\nwhere cupcod=:2"),
              {Value(QString()), Value(QString::fromUtf8(xml)), Value(cupom)});
    return xml;
}

void EmissorSAT::gravar(int cupom, const QString &situacao, const QString &chave, const QString &mensagem,
                        const QByteArray &cfe, const QString &retorno)
{
    // The protocol is always blank and the time is now; the digest is taken from cfe, so it is
    // empty for a failure's sale data.
    till_.dm().FDDBCorvane.exec(
        QStringLiteral("update cupom set\ncupsefazsituacao=:0,\ncupsefazchave=:1,\ncupsefazhorario=:2,\n"
                       "cupsefazusuparcod=:3,\ncupsefazprotocolo=:4,\ncupsefazmens=:5,\ncupsefazxml=:6,\n"
                       "cupsefazinfprotdigval=:7,\ncupsefazxmlretorno=:8\nwhere cupcod=:9"),
        {Value(situacao), Value(chave), Value(QDateTime::currentDateTime()), Value(CodigoOperadLogado), Value(QString()),
         Value(mensagem), Value(QString::fromUtf8(cfe)), Value(digestDe(cfe)), Value(retorno), Value(cupom)});
}

void EmissorSAT::falha(int cupom, const QString &situacao, const QString &mensagem, const QByteArray &dados)
{
    // The warning appears only when the view asks for errors; the failure is recorded either way.
    // The raw reply comes from resposta_, so the caller must have set or reset it first.
    if (till_.front().view().exibirErroNFCe()) {
        const QString numero =
            db::EncontraValor(till_.dm().FDDBCorvane, QStringLiteral("select cupnum from cupom where cupcod=:0"), cupom)
                .toString();
        Mensagem(QStringLiteral("--> ") + numero + QStringLiteral(": ") + mensagem, Advertencia);
    }
    gravar(cupom, situacao, QString(), mensagem, dados, resposta_.bruto);
}

void EmissorSAT::MeuImprimirSAT(int cupom, bool imprime)
{
    // The device first: one that does not answer is said, and the send is tried all the same.
    try {
        consultarStatus();
    } catch (const std::exception &) {
        till_.front().view().setPainel(kOffline);
        till_.AtualizarMeuEstado(kPagamento);
    }

    const QByteArray dados = MeuCarregarSAT(cupom);
    const QString pendente = QStringLiteral("venda %1").arg(cupom);
    // Resetting the reply makes a send that throws record an empty raw reply instead of a previous
    // sale's.
    resposta_ = sat::Resposta();
    try {
        if (exibirXML && exibirXML())
            Mensagem(QString::fromUtf8(dados), Informacao);
        // Pending until recorded: a till stopped in between gets the device's reply to this
        // sale next time instead of a second CF-e.
        resposta_ = biblioteca().enviarDadosVenda(till_.dm().codigoDeAtivacao.toUtf8(), dados, pendente);
    } catch (const std::exception &e) {
        const QString m = QString::fromUtf8(e.what());
        const QString minusculo = m.toLower();
        // The exception text is matched case-insensitively: "Rejeicao: ..." gives REJEITADO, and a
        // dropped connection gives NAO ENVIADO. The pending session is not concluded on this path.
        const QString situacao = minusculo.contains(QStringLiteral("duplicidade")) || minusculo.contains(QStringLiteral("rejeicao"))
                                     ? QStringLiteral("REJEITADO")
                                     : QStringLiteral("NAO ENVIADO");
        falha(cupom, situacao, m, dados);
        return;
    }

    if (resposta_.codigo != sat::kVendaEmitida) {
        // Refused or not done: the receipt says so and keeps its sale data for the next try.
        falha(cupom, resposta_.codigo == 6010 ? QStringLiteral("REJEITADO") : QStringLiteral("NAO ENVIADO"),
              resposta_.texto(), dados);
        // The session is concluded only after the outcome is in the cupom row.
        biblioteca().concluir(pendente);
        return;
    }

    // Issued: recorded before anything is printed, so a printer that fails loses no document.
    const QByteArray cfe = resposta_.xml();
    gravar(cupom, QStringLiteral("AUTORIZADO"), resposta_.chaveConsulta, resposta_.mensagem, cfe, resposta_.bruto);
    biblioteca().concluir(pendente);
    // Without printing, the document is still recorded as AUTORIZADO.
    if (!imprime)
        return;
    try {
        imprimirExtrato(cfe);
        // The TEF slip prints only when the till uses TEF and ImprimeTEF is set.
        if (till_.MeuUsaTEF() && ImprimeTEF)
            ImprimeTEF();
    } catch (const std::exception &e) {
        // A print failure is reported, not thrown, so the caller sees a completed issue.
        Mensagem(QStringLiteral("O CF-e foi emitido, mas o extrato não foi impresso: %1\n"
                                "Reimprima-o pela tela de documentos (F8).")
                     .arg(QString::fromUtf8(e.what())),
                 Advertencia);
    }
}

void EmissorSAT::MeuReimprimirSAT(int cupom)
{
    // MeuCarregarSAT runs for its effects on state and numbering; the extrato comes from the
    // issued document in cupsefazxml.
    MeuCarregarSAT(cupom);
    const QByteArray cfe =
        db::EncontraValor(till_.dm().FDDBCorvane, QStringLiteral("select cupsefazxml from cupom where cupcod=:0"), cupom)
            .toString()
            .toUtf8();
    imprimirExtrato(cfe);
}

bool EmissorSAT::MeuCancelarSAT(int cupom)
{
    auto &conn = till_.dm().FDDBCorvane;
    const QByteArray cfe =
        db::EncontraValor(conn, QStringLiteral("select cupsefazxml from cupom where cupcod=:0"), cupom).toString().toUtf8();
    const QString pendente = QStringLiteral("cancelamento %1").arg(cupom);
    sat::Resposta r;
    try {
        const nfce::XmlDoc doc = nfce::parse(cfe);
        const nfce::Node raiz{xmlDocGetRootElement(doc.get())};
        const QString chave = raiz["infCFe"].attribute("Id");
        // An Id not starting with "CFe" is thrown into the same handler as device errors, so it is
        // reported as not cancelled.
        if (!chave.startsWith(QStringLiteral("CFe")))
            throw nfce::DocumentError(QStringLiteral("O cupom não guarda um CF-e emitido."));
        const SatSettings &cfg = till_.dm().sat;
        const QByteArray dados = sat::xmlCancelamento(chave, cfg.ideCNPJ, till_.dm().signAC, cfg.numeroCaixa);
        if (exibirXML && exibirXML())
            Mensagem(QString::fromUtf8(dados), Informacao);
        // r is set only when the call returns; if anything before it throws, r.bruto stays empty,
        // nullif turns that into null, and coalesce keeps the stored reply.
        r = biblioteca().cancelarUltimaVenda(till_.dm().codigoDeAtivacao.toUtf8(), chave, dados, pendente);
    } catch (const std::exception &e) {
        const QString m = QString::fromUtf8(e.what());
        // Without a reply of the device the sale's own reply stays.
        conn.exec(QStringLiteral("update cupom set cupsefazmens=:0, "
                                 "cupsefazxmlretorno=coalesce(nullif(:1, ''), cupsefazxmlretorno) where cupcod=:2"),
                  {Value(m), Value(r.bruto), Value(cupom)});
        Mensagem(QStringLiteral("O CF-e não foi cancelado: %1").arg(m), Advertencia);
        return false;
    }
    // A refusal stores only the message and reply; situacao and cupsefazxml keep the sale's
    // values.
    if (r.codigo != sat::kCancelamentoAceito) {
        conn.exec(QStringLiteral("update cupom set cupsefazmens=:0, cupsefazxmlretorno=:1 where cupcod=:2"),
                  {Value(r.texto()), Value(r.bruto), Value(cupom)});
        biblioteca().concluir(pendente);
        Mensagem(QStringLiteral("O CF-e não foi cancelado: %1").arg(r.texto()), Advertencia);
        return false;
    }
    // Cancelled: recorded before its receipt prints.
    const QByteArray canc = r.xml();
    // An empty or malformed timestamp gives an invalid QDateTime, and the current time is used
    // instead.
    const QDateTime emitido = QDateTime::fromString(r.timeStamp, QStringLiteral("yyyyMMddHHmmss"));
    // cupsefazxml is replaced by the cancellation document; the sale's CF-e survives only in cfe
    // for the print below.
    conn.exec(QStringLiteral("update cupom set\ncupsefazsituacao=:0,\ncupsefazhorario=:1,\ncupsefazusuparcod=:2,\n"
                             "cupsefazprotocolo=:3,\ncupsefazmens=:4,\ncupsefazxml=:5,\ncupfimhorario=now(),\n"
                             "cupcanchorario=now(),\ncupsta=:6\nwhere cupcod=:7"),
              {Value(QStringLiteral("CANCELADO")), Value(emitido.isValid() ? emitido : QDateTime::currentDateTime()),
               Value(CodigoOperadLogado), Value(QString()), Value(r.mensagem), Value(QString::fromUtf8(canc)),
               Value(QStringLiteral("CANCELADO")), Value(cupom)});
    biblioteca().concluir(pendente);
    try {
        // The cancellation extrato needs both the sale's CF-e and the cancellation's.
        imprimirExtratoCancelamento(cfe, canc);
    } catch (const std::exception &e) {
        Mensagem(QStringLiteral("O CF-e foi cancelado, mas o extrato do cancelamento não foi impresso: %1")
                     .arg(QString::fromUtf8(e.what())),
                 Advertencia);
    }
    // True once the cancellation is recorded, even when its extrato failed to print.
    return true;
}

} // namespace corvane::pos
