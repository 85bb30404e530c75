#include "platform/escpos/posprinter.h"

#include "platform/escpos/dialeto.h"
#include "platform/escpos/porta.h"
#include "platform/escpos/trabalho.h"

#include <QDir>

namespace corvane::escpos {

namespace {
constexpr int esperaStatusMs = 1000;
}

PosPrinter::PosPrinter() : dialeto_(criarDialeto(modelo_)), contingencia_(QDir::tempPath() + QStringLiteral("/ecf.txt"))
{
}

PosPrinter::~PosPrinter()
{
    Desativar();
}

void PosPrinter::setPorta(const QString &porta)
{
    if (porta != porta_)
        Desativar();
    porta_ = porta;
}

void PosPrinter::setModelo(Modelo m)
{
    modelo_ = m;
    dialeto_ = criarDialeto(m);
    if (porta_obj_)
        porta_obj_->configurar(familiaDoModelo(modelo_), colunas_);
}

void PosPrinter::setColunas(int colunas)
{
    colunas_ = qMax(8, colunas);
    if (porta_obj_)
        porta_obj_->configurar(familiaDoModelo(modelo_), colunas_);
}

void PosPrinter::setQRCode(int tipo, int larguraModulo, int errorLevel)
{
    qr_.tipo = tipo;
    qr_.larguraModulo = larguraModulo;
    qr_.nivelErro = errorLevel;
}

void PosPrinter::Ativar()
{
    if (ativo())
        return;
    auto p = criarPorta(interpretarPorta(porta_), familiaDoModelo(modelo_), colunas_);
    p->abrir();
    porta_obj_ = std::move(p);
}

void PosPrinter::Desativar()
{
    if (porta_obj_)
        porta_obj_->fechar();
    porta_obj_.reset();
}

QByteArray PosPrinter::bytesDoTrabalho(const QString &texto) const
{
    OpcoesTrabalho o;
    o.colunas = colunas_;
    o.pagina = pagina_;
    o.traduzirTags = traduzirTags_;
    o.cortaPapel = cortaPapel_;
    o.linhasEntreCupons = linhasEntreCupons_;
    o.qr = qr_;
    return montarTrabalho(texto, *dialeto_, o);
}

void PosPrinter::enviar(const QByteArray &bytes)
{
    if (!ativo())
        throw ErroImpressora(QStringLiteral("Impressora não está ativa"));
    if (!bytes.isEmpty())
        porta_obj_->enviar(bytes);
}

void PosPrinter::Imprimir(const QString &texto, int copias)
{
    if (!ativo())
        throw ErroImpressora(QStringLiteral("Impressora não está ativa"));
    const QByteArray uma = bytesDoTrabalho(texto);
    for (int i = 0; i < copias; ++i)
        enviar(uma);
}

void PosPrinter::AbrirGaveta(int gaveta)
{
    enviar(dialeto_->abrirGaveta(gaveta));
}

void PosPrinter::CortarPapel(bool parcial)
{
    enviar(dialeto_->cortar(parcial));
}

StatusImpressora PosPrinter::LerStatusImpressora()
{
    if (!ativo())
        return {};
    if (auto s = porta_obj_->statusSimulado())
        return *s;
    const QList<QByteArray> pedidos = dialeto_->consultasStatus();
    if (pedidos.isEmpty() || !porta_obj_->podeConsultar())
        return {};
    try {
        // Events run while the printer answers: read the dialect only afterwards, in case the
        // model changed meanwhile.
        const QList<QByteArray> respostas = porta_obj_->consultar(pedidos, esperaStatusMs);
        return dialeto_->interpretarStatus(respostas, gavetaInvertida_);
    } catch (const ErroImpressora &) {
        return {};
    }
}

} // namespace corvane::escpos
