#include "pos/sale/principal.h"

#include "common/db/dataset.h"
#include "common/db/sqlhelpers.h"
#include "common/prompt/prompter.h"
#include "pos/startup/datamodule.h"
#include "pos/startup/funcao.h"

#include "common/util/format.h"

#include <QDateTime>

namespace corvane::pos {

using db::EncontraValor;
using db::Value;

namespace {

// Both login dialogs first ask for what is missing.
bool credenciaisInformadas(const QString &usuario, const QString &senha)
{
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

Principal::Principal(TDM &dm, PrincipalView &view) : dm_(dm), view_(view)
{
    MeuAbrirGaveta2 = [this](const QString &acao, const QString &fin, double valor) { AbrirGaveta2(acao, fin, valor); };
    gavetaAberta = [this] {
        ativarImpressora();
        return dm_.impressora.LerStatusImpressora().gavetaAberta;
    };
}

void Principal::ativarImpressora()
{
    if (dm_.impressora.ativo())
        return;
    const QString nome = EncontraValor(dm_.FDDBCorvane, QStringLiteral("select pdvimpressoranfce from pdv"), QString()).toString();
    dm_.impressora.setPorta(QStringLiteral("RAW:") + nome);
    dm_.impressora.Ativar();
}

void Principal::AbrirGaveta2(const QString &acao, const QString &finalizadora, double valor)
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
        ativarImpressora();
        dm_.impressora.setCortaPapel(true);
        dm_.impressora.Imprimir(linhas.join(u'\n'));
    }
    dm_.impressora.AbrirGaveta(1);
}

void Principal::gravarNoCupom(const std::function<void()> &gravar)
{
    try {
        db::Transacao t(dm_.FDDBCorvane);
        gravar();
        t.commit();
    } catch (...) {
        dm_.FDQueryCup.open();
        throw;
    }
}

void Principal::bloquearEntrada(bool bloquear)
{
    entradaBloqueada_ = bloquear;
    view_.setMensReadOnly(bloquear);
}

void Principal::verificarGavetaAberta()
{
    if (!MeuUsaGaveta() || !gavetaAberta || !gavetaAberta())
        return;
    dm_.impressora.AbrirGaveta(1);
    view_.setPainel(QStringLiteral("GAVETA ABERTA"));
    view_.appendBobina(QStringLiteral(" "));
    view_.setMens(QStringLiteral("F1 p/ próximo cliente"));
    bloquearEntrada(true);
    AtualizarMeuEstado(kGaveta);
}

QString Principal::MeuEstado() const
{
    return dm_.FDQueryEstado.field(QStringLiteral("estdes")).toString();
}

void Principal::AtualizarMeuEstado(const QString &estado)
{
    auto &ds = dm_.FDQueryEstado;
    if (!ds.active())
        ds.open();
    // The row already holds it: no write, no commit (freeing a free till, say).
    if (!ds.isEmpty() && ds.field(QStringLiteral("estdes")).toString() == estado)
        return;
    ds.first();
    ds.edit();   // an empty table gets its row here
    ds.setField(QStringLiteral("estdes"), estado);
    ds.setField(QStringLiteral("estdt"), QDateTime::currentDateTime());
    ds.post();
}

void Principal::FormShow()
{
    dm_.FDQueryAbertura.open();
    dm_.FDQueryEstado.open();
    dm_.FDQueryMv.open();
    dm_.ValidaBanco([this](const QString &m) { view_.setMens(m); });
}

void Principal::MeuAtivar()
{
    view_.setPainel(QStringLiteral("INICIALIZANDO"));
    view_.clearBobina();

    const Value ctx = EncontraValor(dm_.FDDBCorvane,
                                    QStringLiteral("select\n"
                                                   "(select empcod from emp) as empcod,\n"
                                                   "(select empuf from emp) as empuf,\n"
                                                   "(select empregtrib from emp) as regtrib,\n"
                                                   "(select pdvcod from pdv) as pdvcod,\n"
                                                   "(select pdvnum from pdv) as pdvnum,\n"
                                                   "(select pdvopnfnf from pdv) as pdvopnfnf,\n"
                                                   "(select pdvopnfdoc from pdv) as pdvopnfdoc,\n"
                                                   "(select pdvambientedesc from pdv) as pdvambientedesc,\n"
                                                   "(select pdvusabalanca from pdv) as pdvusabalanca,\n"
                                                   "(select pdvusarca from pdv) as pdvusarca,\n"
                                                   "(select pdvusaclientecart from pdv) as pdvusaclientecart"),
                                    QString());
    CodigoLojaLogada = static_cast<int>(ctx[0].toInt());
    CodigoPDVLogado = static_cast<int>(ctx[3].toInt());
    NumeroPDVLogado = ctx[4].toString();
    view_.setLabelPDV(QStringLiteral("PDV: ") + NumeroPDVLogado);
    CodigoOpnfNF = static_cast<int>(ctx[5].toInt());
    CodigoOpnfDoc = static_cast<int>(ctx[6].toInt());
    RegTrib = ctx[2].toString();
    AmbienteDesc = ctx[7].toString();

    dm_.FDQueryPDV.open();
    dm_.CarregarACBR();
    // The fiscal document is not issued by this version: closing a sale numbers it and prints
    // the order when the till asks for it.
    view_.setCbOp(emiteDocumentoFiscal);
    view_.setCbOpEnabled(emiteDocumentoFiscal && !dm_.UsaTef);
    dm_.FDQueryEmp.setSql(QStringLiteral("select * from emp limit 1 "));
    dm_.FDQueryEmp.open();

    if (ctx[8].toString() == u"S") {
        dm_.FDQueryBal.setSql(QStringLiteral("select * from bal limit 1"));
        dm_.FDQueryBal.open();
        auto &bal = dm_.balanca;
        bal.setPorta(dm_.FDQueryBal.field(QStringLiteral("balporta")).toString());
        bal.setModelo(static_cast<int>(dm_.FDQueryBal.field(QStringLiteral("balbalanca")).toString().trimmed().toInt()));
        bal.setVelocidade(static_cast<int>(dm_.FDQueryBal.field(QStringLiteral("balvelocidade")).toInt()));
        view_.setMens(QStringLiteral("Procurando Balança..."));
        view_.setMens(QStringLiteral("Ativando Balança..."));
        try {
            bal.Ativar();
        } catch (const std::exception &) {
            // a scale that cannot be reached is only reported below
        }
        view_.setMens(bal.ativo() ? QStringLiteral("Balança Ativada") : QStringLiteral("Não foi possivel encontrar a balança"));
    }

    view_.setMens(QStringLiteral("Verificando sincronismo..."));
    MeuColocarCaixaLivre();
}

void Principal::MeuColocarCaixaLivre()
{
    view_.setMensEnabled(true);
    view_.setPainel(QStringLiteral("LIBERANDO CAIXA"));
    view_.setMens(QStringLiteral("Verificando status..."));
    if (CodigoOperadLogado <= 0)
        MeuEfetuarLogin();

    view_.setMens(QStringLiteral("Liberando caixa..."));
    if (!MeuCaixaEstaAberto()) {
        view_.setPainel(QStringLiteral("CAIXA FECHADO"));
        view_.clearBobina();
        view_.setMens(QStringLiteral("CTRL+F1 P/ ABRIR CAIXA"));
        return;
    }

    // An interrupted sale comes back; a payment taken up may close the sale, whose summary then
    // stays on the screen until F1.
    resumoNaTela_ = false;
    if (MeuEstado() == kVenda)
        RetomarVenda();
    if (MeuEstado() == kPagamento)
        RetomarPagamento();
    if (resumoNaTela_)
        return;

    // No receipt in hand: the till is free.
    if (!dm_.FDQueryCup.active() || dm_.FDQueryCup.field(QStringLiteral("cupcod")).toInt() == 0)
        AtualizarMeuEstado(kLivre);
    if (MeuEstado() != kLivre)
        return;

    view_.clearBobina();
    view_.setPainel(QStringLiteral("CAIXA LIVRE"));
    view_.clearValores();
    view_.setTotalVisible(false);
    limparCliente();
    bloquearEntrada(false);
    view_.setMens(QString());
    view_.focusMens();
    view_.setLabelCupom(QString());
    dm_.FDQueryCup.setSql(QStringLiteral("select * from cupom where cupcod=0"));
    dm_.FDQueryCup.setParams({});
    dm_.FDQueryCup.open();
}

bool Principal::FormKeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    const bool ctrl = modifiers & Qt::ControlModifier;
    if ((modifiers & Qt::AltModifier) && !ctrl)
        return false;

    // Nothing is sold, paid or cancelled without an operator; F1 offers the login again,
    // whatever the state (a sale taken up comes back after it).
    if (CodigoOperadLogado <= 0) {
        if (!ctrl && key == Qt::Key_F1) {
            MeuColocarCaixaLivre();
            return true;
        }
        const bool acao = ctrl ? (key == Qt::Key_F3 || key == Qt::Key_F4 || key == Qt::Key_F7)
                               : (key == Qt::Key_Return || key == Qt::Key_Enter || (key >= Qt::Key_F2 && key <= Qt::Key_F12));
        if (acao) {
            view_.setPainel(QStringLiteral("ERRO - LOGIN INVÁLIDO"));
            view_.setMens(QStringLiteral("F1 p/ Login"));
            return true;
        }
    }

    if (ctrl) {
        switch (key) {
        case Qt::Key_F1:
            if (MeuEstado() == kLivre) {
                CodigoFiscalLogado = 0;
                MeuEfetuarLoginFiscal();
                if (CodigoFiscalLogado > 0 && MeuAbrirMenu)
                    MeuAbrirMenu();
            }
            return true;
        case Qt::Key_F2:   // pre-sale import: not defined in this system
            MeuEstado();
            return true;
        case Qt::Key_F3:
            MeuBuscarProduto(QStringLiteral("CONSULTA"));
            return true;
        case Qt::Key_F4:
            MeuCancelarCupom();
            return true;
        case Qt::Key_F7:
            if (AmbienteDesc.isEmpty() || AmbienteDesc == u"C")
                Mensagem(QStringLiteral("Sistema configurado para desconto somente no total da venda!"), Informacao);
            else
                MeuDescontoItem();
            return true;
        default:
            return false;
        }
    }

    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        MeuEnter(0);
        return true;
    case Qt::Key_F2:
        if (MeuEstado() == kLivre)
            MeuBuscarCliente();
        return true;
    case Qt::Key_F3:
        if (EncontraValor(dm_.FDDBCorvane, QStringLiteral("select pdvusabuscaproduto from pdv where pdvcod=:0"), CodigoPDVLogado)
                .toString() == u"S")
            MeuBuscarProduto(QStringLiteral("VENDA"));
        return true;
    case Qt::Key_F4:
        MeuCancelarItem();
        return true;
    case Qt::Key_F5: {
        // A sale in progress only: in "LIVRE" or "GAVETA" there is nothing to pay (and no
        // drawer to open).
        const QString estado = MeuEstado();
        if (estado == kVenda || estado == kPagamento)
            MeuInformarPagamento();
        return true;
    }
    case Qt::Key_F9: {
        const QString estado = MeuEstado();
        if (estado == kVenda || estado == kPagamento)
            inserirCPF();
        return true;
    }
    case Qt::Key_F11:
        MeuConsultarProduto();
        return true;
    case Qt::Key_Escape:
        if (MeuEstado() == kLivre)
            view_.fechar();
        return true;
    case Qt::Key_F1: {
        if (MeuEstado() == kVenda)
            return true;
        if (MeuUsaGaveta()) {
            // A printer that does not answer does not report the drawer open: it cannot keep
            // the till from the next customer.
            bool aberta = false;
            try {
                aberta = gavetaAberta && gavetaAberta();
            } catch (const std::exception &) {
            }
            if (aberta)
                prompter().showMessage(QStringLiteral("imp"));
            AtualizarMeuEstado(kLivre);
        }
        const QString estado = MeuEstado();
        if (estado == kLivre || estado == kDanfe)
            MeuColocarCaixaLivre();
        return true;
    }
    case Qt::Key_F6:   // draft print: not defined in this system
        Mensagem(QStringLiteral("Impressão de rascunho não disponível neste PDV."), Informacao);
        return true;
    case Qt::Key_F8:
        Mensagem(QStringLiteral("Documentos eletrônicos ainda não disponíveis nesta versão do PDV."), Informacao);
        return true;
    case Qt::Key_F7:
        return true;
    case Qt::Key_F12:
        if (!emiteDocumentoFiscal)
            Mensagem(QStringLiteral("Emissão de documento fiscal ainda não disponível nesta versão do PDV."), Informacao);
        else if (MeuEstado() == kLivre && !MeuUsaTEF())
            view_.setCbOp(!view_.cbOp());
        return true;
    default:
        return false;
    }
}

bool Principal::FormCloseQuery()
{
    return Mensagem(QStringLiteral("Tem certeza que deseja fechar aplicação?"), Confirmacao) != mrNo;
}

void Principal::FormClose()
{
    dm_.FDQueryMv.close();
    dm_.FDQueryEstado.close();
    dm_.FDQueryAbertura.close();
}

bool Principal::MeuCaixaEstaAberto()
{
    return EncontraValor(dm_.FDDBCorvane,
                         QStringLiteral("select case when abertinihorario is null and abertfimhorario is null then 'F' "
                                        "when abertinihorario is not null and abertfimhorario is null then 'A' "
                                        "when abertinihorario is not null and abertfimhorario is not null then 'F' "
                                        "else 'F' end as sta from abertura order by abertinihorario desc limit 1 "),
                         QString())
               .toString() == u"A";
}

Value Principal::MeuSaldoEmCaixa()
{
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

bool Principal::MeuUsaGaveta()
{
    return EncontraValor(dm_.FDDBCorvane, QStringLiteral("select coalesce(pdvusagaveta,'N') from pdv where pdvcod=:0"),
                         CodigoPDVLogado)
               .toString() == u"S";
}

bool Principal::MeuUsaTEF()
{
    return EncontraValor(dm_.FDDBCorvane, QStringLiteral("select coalesce(pdvusatef,'N') from pdv where pdvcod=:0"),
                         CodigoPDVLogado)
               .toString() == u"S";
}

void Principal::MeuEfetuarLogin()
{
    view_.setMens(QStringLiteral("Aguardando login..."));
    CodigoOperadLogado = 0;
    prompter().acesso(AccessKind::Operador, [this](const QString &u, const QString &s) { return LogarOperador(u, s); });
    if (CodigoOperadLogado <= 0) {
        view_.setPainel(QStringLiteral("ERRO - LOGIN INVÁLIDO"));
        view_.setMens(QStringLiteral("F1 p/ Login"));
        throw SilentAbort{};
    }
    view_.setLabelOperad(QStringLiteral("Operador: ") + OperadLogado);
}

void Principal::MeuEfetuarLoginFiscal()
{
    CodigoFiscalLogado = 0;
    prompter().acesso(AccessKind::Fiscal, [this](const QString &u, const QString &s) { return LogarFiscal(u, s); });
    if (CodigoFiscalLogado < 1)
        throw SilentAbort{};
}

bool Principal::LogarOperador(const QString &usuario, const QString &senha)
{
    if (!credenciaisInformadas(usuario, senha))
        return false;
    const Value r = EncontraValor(
        dm_.FDDBCorvane,
        QStringLiteral("select usucod,usuusuario,usuperfiloperador, coalesce(abertoperadcod,0) as operad, case when "
                       "abertinihorario is null and abertfimhorario is null then 'F' when abertinihorario is not null and "
                       "abertfimhorario is null then 'A' when abertinihorario is not null and abertfimhorario is not null "
                       "then 'F' else 'F' end as sta from usu left join ( select abertoperadcod, abertinihorario, "
                       "abertfimhorario from abertura order by abertinihorario desc limit 1 ) as abert on 1=1 where "
                       "usuusuario=:0 and ususenha=md5(:1)"),
        {Value(usuario), Value(senha)});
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
    if (operad > 0 && operad != usucod && r[4].toString() == u"A") {
        const QString nome =
            EncontraValor(dm_.FDDBCorvane, QStringLiteral("select usuusuario from usu where usucod=:0"), Value(operad)).toString();
        Mensagem(QStringLiteral("Caixa aberto para usuário \"%1\"!").arg(nome), Informacao);
        return false;
    }
    CodigoOperadLogado = static_cast<int>(usucod);
    OperadLogado = r[1].toString();
    return true;
}

bool Principal::LogarFiscal(const QString &usuario, const QString &senha)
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
    CodigoFiscalLogado = static_cast<int>(r[0].toInt());
    return true;
}

} // namespace corvane::pos
