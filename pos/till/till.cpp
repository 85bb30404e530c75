/*
 * Lazily builds the till's services (the TEF client, synchronisation, the SAT and NFC-e issuers)
 * and wires them together with callbacks, so each one is created on first use. The same class
 * checks operator and fiscal logins, prints the cash-drawer voucher, and keeps the till's state
 * row. It also answers whether the till is open and what cash it holds, and hands out document
 * numbers. The TEF client is reached only through tef(), which also configures it from dm_.tef the
 * first time. Both issuers print pending card vouchers by calling back into that client.
 */
#include "pos/till/till.h"

#include "common/db/dataset.h"
#include "common/db/sqlhelpers.h"
#include "common/prompt/prompter.h"
#include "common/util/format.h"
#include "pos/till/datamodule.h"
#include "pos/till/tef.h"
#include "pos/till/sincronismo.h"
#include "pos/till/funcao.h"
#include "pos/till/autorizador.h"
#include "pos/till/nfce.h"
#include "pos/till/sat.h"
#include "pos/till/prompts.h"

#include <QDateTime>
#include <QStringList>
#include <stdexcept>

namespace corvane::pos {

using db::EncontraValor;
using db::Value;

namespace {

// Both login dialogs first ask for what is missing.
bool credenciaisInformadas(const QString &usuario, const QString &senha)
{
    // The user is checked before the password, so only the first missing credential is reported.
    if (usuario.isEmpty()) {
        Mensagem(QStringLiteral("Informe o Usuário."), Advertencia);
        return false;
    }
    if (senha.isEmpty()) {
        Mensagem(QStringLiteral("Informe a Senha."), Advertencia);
        return false;
    }
    return true;
}
} // namespace

Till::Till(TDM &dm) : dm_(dm), cupom_(dm)
{
    // These callbacks capture this, so they are valid only while this Till lives.
    MeuAbrirGaveta2 = [this](const QString &acao, const QString &fin, double valor) { AbrirGaveta2(acao, fin, valor); };
    gavetaAberta = [this] {
        ativarImpressora();
        return dm_.impressora.readStatus().drawerOpen;
    };
    // Reversing card payments goes through tef(), so it creates the TEF client if none exists yet.
    estornarCartoes = [this](int cupcod) { return tef().EstornarCartoes(cupcod); };
    // An initialiser already installed on the data module is kept. This one reconfigures the
    // client with the settings it is given, after tef() may already have configured it from
    // dm_.tef.
    if (!dm_.inicializarTef)
        dm_.inicializarTef = [this](const TefSettings &s) {
            tef().configurar(s);
            tef().Inicializar();
        };
}

TefPDV &Till::tef()
{
    // Created once and configured from dm_.tef at that moment; later settings reach it only
    // through configurar.
    if (!tef_) {
        tef_ = std::make_unique<TefPDV>(*this);
        tef_->configurar(dm_.tef);
    }
    return *tef_;
}

Sincronismo &Till::sincronismo()
{
    if (!sincronismo_)
        sincronismo_ = std::make_unique<Sincronismo>(dm_);
    return *sincronismo_;
}

TillFront &Till::front()
{
    // A front screen must be attached before any caller asks for it; otherwise this throws
    // logic_error.
    if (!front_)
        throw std::logic_error("till without a front screen");
    return *front_;
}

void Till::ativarImpressora()
{
    // An already active printer is left alone, so the pdv table's printer name is read only on the
    // first activation.
    if (dm_.impressora.isActive())
        return;
    const QString nome = EncontraValor(dm_.FDDBCorvane, QStringLiteral("select pdvimpressoranfce from pdv"), QString()).toString();
    dm_.impressora.setPort(QStringLiteral("RAW:") + nome);
    dm_.impressora.activate();
}

void Till::imprimir(const QString &texto)
{
    ativarImpressora();
    // Paper is cut after every print, so each drawer-voucher copy comes out separately.
    dm_.impressora.setCutPaper(true);
    dm_.impressora.print(texto);
}

void Till::AbrirGaveta2(const QString &acao, const QString &finalizadora, double valor)
{
    // Drawer voucher, two copies, each built and printed in turn; then drawer 1.
    for (int copia = 0; copia < 2; ++copia) {
        const QStringList linhas{
            QStringLiteral("</linha_simples>"),
            QStringLiteral("* COMPROVANTE ") + acao,
            QStringLiteral("</linha_simples>"),
            QStringLiteral("PDV: ") + NumeroPDVLogado,
            QStringLiteral("Data: ") + QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy hh:mm")),
            QStringLiteral("Usuario: %1 - %2").arg(CodigoFiscalLogado).arg(OperadLogado),
            QStringLiteral("Valor: R$ %1 - %2").arg(FormatFloat("##0.00", valor), finalizadora),
            QStringLiteral("</linha_simples>"),
            QStringLiteral("</corte_total>"),
        };
        imprimir(linhas.join(u'\n'));
    }
    // The drawer opens only after both copies have printed.
    dm_.impressora.openDrawer(1);
}

QString Till::MeuEstado() const
{
    // Reads the dataset's current row without opening it, unlike AtualizarMeuEstado.
    return dm_.FDQueryEstado.field(QStringLiteral("estdes")).toString();
}

void Till::AtualizarMeuEstado(const QString &estado)
{
    auto &ds = dm_.FDQueryEstado;
    if (!ds.active())
        ds.open();
    // The row already holds it: no write, no commit (freeing a free till, say).
    if (!ds.isEmpty() && ds.field(QStringLiteral("estdes")).toString() == estado)
        return;
    // The state is kept in the first row only, stamped with the time of the change.
    ds.first();
    ds.edit();   // an empty table gets its row here
    ds.setField(QStringLiteral("estdes"), estado);
    ds.setField(QStringLiteral("estdt"), QDateTime::currentDateTime());
    ds.post();
}

bool Till::MeuCaixaEstaAberto()
{
    // Only the latest opening counts. It is open ('A') only when it has a start time and no end
    // time; no row, or a closed row, gives false.
    return EncontraValor(dm_.FDDBCorvane,
                         QStringLiteral("select case when abertinihorario is null and abertfimhorario is null then 'F' "
                                        "when abertinihorario is not null and abertfimhorario is null then 'A' "
                                        "when abertinihorario is not null and abertfimhorario is not null then 'F' "
                                        "else 'F' end as sta from abertura order by abertinihorario desc limit 1 "),
                         QString())
               .toString() == u"A";
}

Value Till::MeuSaldoEmCaixa()
{
    // Sums the current opening's uncancelled movements. For example, opening 100, supply 50, cash
    // sales 200 and withdrawals 80 give valor_caixa 270 and valor_saque 120. The whole row is
    // returned, and the opening code comes from FDQueryAbertura's current row.
    return EncontraValor(
        dm_.FDDBCorvane,
        QStringLiteral("select valor_abertura,valor_suprimento,valor_sangria,valor_venda_dinheiro, "
                       "valor_abertura+valor_suprimento+valor_venda_dinheiro-valor_sangria as valor_caixa, "
                       "valor_venda_dinheiro-valor_sangria as valor_saque from ( "
                       "select sum(case when mvtipo='ABERTURA' then mvvalor else 0 end) as valor_abertura, "
                       "sum(case when mvtipo='SUPRIMENTO' then mvvalor else 0 end) as valor_suprimento, "
                       "sum(case when mvtipo='SANGRIA' then mvvalor else 0 end) as valor_sangria, "
                       "sum(case when mvtipo='VENDA' and mvfindes='DINHEIRO' then mvvalor else 0 end) as valor_venda_dinheiro "
                       "from mv where mvcanchorario is null and mvabertcod=:0 ) as t "),
        dm_.FDQueryAbertura.field(QStringLiteral("abertcod")));
}

bool Till::MeuUsaGaveta()
{
    // A null setting counts as 'N'; only 'S' turns the drawer on.
    return EncontraValor(dm_.FDDBCorvane, QStringLiteral("select coalesce(pdvusagaveta,'N') from pdv where pdvcod=:0"),
                         CodigoPDVLogado)
               .toString() == u"S";
}

bool Till::MeuUsaTEF()
{
    return EncontraValor(dm_.FDDBCorvane, QStringLiteral("select coalesce(pdvusatef,'N') from pdv where pdvcod=:0"),
                         CodigoPDVLogado)
               .toString() == u"S";
}

void Till::MeuEfetuarLoginFiscal()
{
    // Reset first, so a login dialog left without success leaves 0 and the sale is aborted
    // silently.
    CodigoFiscalLogado = 0;
    tillPrompts().acesso(AccessKind::Fiscal, [this](const QString &u, const QString &s) { return LogarFiscal(u, s); });
    if (CodigoFiscalLogado < 1)
        throw SilentAbort{};
}

bool Till::LogarOperador(const QString &usuario, const QString &senha)
{
    if (!credenciaisInformadas(usuario, senha))
        return false;
    // The latest opening is joined to the user's row by 1=1, so the same query also yields who
    // holds the till and whether it is open.
    const Value r = EncontraValor(
        dm_.FDDBCorvane,
        QStringLiteral("select usucod,usuusuario,usuperfiloperador, coalesce(abertoperadcod,0) as operad, case when "
                       "abertinihorario is null and abertfimhorario is null then 'F' when abertinihorario is not null and "
                       "abertfimhorario is null then 'A' when abertinihorario is not null and abertfimhorario is not null "
                       "then 'F' else 'F' end as sta from usu left join ( select abertoperadcod, abertinihorario, "
                       "abertfimhorario from abertura order by abertinihorario desc limit 1 ) as abert on 1=1 where "
                       "usuusuario=:0 and ususenha=md5(:1)"),
        {Value(usuario), Value(senha)});
    // A non-positive usucod is treated as no matching user and password.
    const qint64 usucod = r[0].toInt();
    if (usucod <= 0) {
        Mensagem(QStringLiteral("Usuário ou senha inválidos!"), Informacao);
        return false;
    }
    if (r[2].toString() != u"S") {
        Mensagem(QStringLiteral("Acesso permitido somente para operador."), Informacao);
        return false;
    }
    const qint64 operad = r[3].toInt();
    // Another operator's open till blocks the login. If the till was opened by usucod 7 and user 3
    // logs in, user 3 is refused. The same user, or a closed till, passes.
    if (operad > 0 && operad != usucod && r[4].toString() == u"A") {
        const QString nome =
            EncontraValor(dm_.FDDBCorvane, QStringLiteral("select usuusuario from usu where usucod=:0"), Value(operad)).toString();
        Mensagem(QStringLiteral("Caixa aberto para usuário \"%1\"!").arg(nome), Informacao);
        return false;
    }
    // The logged-in operator globals change only after every check has passed.
    CodigoOperadLogado = static_cast<int>(usucod);
    OperadLogado = r[1].toString();
    return true;
}

bool Till::LogarFiscal(const QString &usuario, const QString &senha)
{
    if (!credenciaisInformadas(usuario, senha))
        return false;
    const Value r = EncontraValor(dm_.FDDBCorvane,
                                  QStringLiteral("select usucod,usuusuario,usuperfilfiscal from usu where usuusuario=:0 "
                                                 "and ususenha=md5(:1)"),
                                  {Value(usuario), Value(senha)});
    if (r[0].toInt() <= 0) {
        Mensagem(QStringLiteral("Usuário ou senha inválidos!"), Informacao);
        return false;
    }
    if (r[2].toString() != u"S") {
        Mensagem(QStringLiteral("Acesso permitido somente para fiscal."), Informacao);
        return false;
    }
    // The fiscal code is set only on success, which is what MeuEfetuarLoginFiscal tests after the
    // dialog.
    CodigoFiscalLogado = static_cast<int>(r[0].toInt());
    return true;
}

Till::~Till() = default;

EmissorSAT &Till::emissorSAT()
{
    if (!emissorSat_) {
        emissorSat_ = std::make_unique<EmissorSAT>(*this);
        // The issuer prints pending TEF vouchers through tef(), creating the client if needed.
        emissorSat_->ImprimeTEF = [this] { tef().ImprimeTEF(); };
    }
    return *emissorSat_;
}

EmissorNFCe &Till::emissorNFCe()
{
    if (!emissor_) {
        emissor_ = std::make_unique<EmissorNFCe>(*this);
        emissor_->ImprimeTEF = [this] { tef().ImprimeTEF(); };
    }
    return *emissor_;
}

std::pair<int, int> Till::MeuRetornarNumCupom(int opnf)
{
    auto &conn = dm_.FDDBCorvane;
    // 'G' selects the pdvseqdoc/pdvseriedoc counter and 'GC' selects pdvseqnf/pdvserienf. Any
    // other status, or an unknown operation, returns {0, 0} and changes nothing.
    const QString sta =
        EncontraValor(conn, QStringLiteral("select opnfcod,opnfdes,opnfsta from opnf where opnfcod=:0"), opnf)[2].toString();
    const char *contador = sta == u"G" ? "doc" : sta == u"GC" ? "nf" : nullptr;
    if (!contador)
        return {0, 0};
    const QString c = QLatin1String(contador);
    // Returns (next number, series). With pdvseqnf at 41, the result is 42 and the following
    // update stores 42. A null counter starts at 1.
    const Value r = EncontraValor(conn, QStringLiteral("select coalesce(pdvseq%1,0)+1,pdvserie%1 from pdv").arg(c), QString());
    db::ExecutaQuery(conn, QStringLiteral("update pdv set pdvseq%1=coalesce(pdvseq%1,0)+1").arg(c), QString());
    return {static_cast<int>(r[0].toInt()), static_cast<int>(r[1].toInt())};
}

} // namespace corvane::pos
