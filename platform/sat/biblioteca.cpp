#include "platform/sat/biblioteca.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <dlfcn.h>
#include <algorithm>
#include <functional>

namespace corvane::sat {

namespace {

constexpr int kLembradas = 100;

QString semLibrary(const QString &arquivo, const QString &motivo)
{
    return QStringLiteral("Não foi possível carregar a biblioteca do SAT (%1): %2").arg(arquivo, motivo);
}

} // namespace

Sessoes::Sessoes(QString arquivo) : arquivo_(std::move(arquivo))
{
    if (arquivo_.isEmpty())
        return;
    QFile f(arquivo_);
    if (!f.open(QIODevice::ReadOnly))
        return;
    for (const QByteArray &linha : f.readAll().split('\n')) {
        bool ok = false;
        const int n = linha.trimmed().toInt(&ok);
        if (ok && n >= 100000 && n <= 999999)
            recentes_.push_back(n);
    }
    if (recentes_.size() > static_cast<size_t>(kLembradas))
        recentes_.erase(recentes_.begin(), recentes_.end() - kLembradas);
}

int Sessoes::proxima()
{
    int n;
    do
        n = static_cast<int>(QRandomGenerator::global()->bounded(100000, 1000000));
    while (std::find(recentes_.begin(), recentes_.end(), n) != recentes_.end());
    recentes_.push_back(n);
    if (recentes_.size() > static_cast<size_t>(kLembradas))
        recentes_.erase(recentes_.begin());
    gravar();
    return n;
}

void Sessoes::gravar() const
{
    if (arquivo_.isEmpty())
        return;
    // Before the call that uses the number: a till that stops right after does not repeat it.
    QSaveFile f(arquivo_);
    if (!f.open(QIODevice::WriteOnly))
        return;
    for (int n : recentes_)
        f.write(QByteArray::number(n) + '\n');
    f.commit();
}

// The ER SAT functions the till calls; every one returns the library's own reply buffer.
struct Biblioteca::Funcoes {
    using ConsultarSAT = const char *(*)(int);
    using ConsultarStatusOperacional = const char *(*)(int, const char *);
    using EnviarDadosVenda = const char *(*)(int, const char *, const char *);
    using CancelarUltimaVenda = const char *(*)(int, const char *, const char *, const char *);
    using ConsultarNumeroSessao = const char *(*)(int, const char *, int);
    ConsultarSAT consultarSAT = nullptr;
    ConsultarStatusOperacional consultarStatusOperacional = nullptr;
    EnviarDadosVenda enviarDadosVenda = nullptr;
    CancelarUltimaVenda cancelarUltimaVenda = nullptr;
    ConsultarNumeroSessao consultarNumeroSessao = nullptr;
};

Biblioteca::Biblioteca(const QString &arquivo, int modelo, Sessoes sessoes)
    : arquivo_(arquivo.trimmed()), f_(std::make_unique<Funcoes>()), sessoes_(std::move(sessoes))
{
    if (modelo == 3)
        throw SatErro(QStringLiteral("O modelo de SAT 3 (MF-e com integrador) não é suportado neste PDV."));
    if (modelo != 1 && modelo != 2)
        throw SatErro(QStringLiteral("Modelo de SAT não configurado (%1).").arg(modelo));
    if (arquivo_.isEmpty())
        throw SatErro(QStringLiteral("Biblioteca do SAT não configurada."));
    handle_ = dlopen(QFile::encodeName(arquivo_).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_)
        throw SatErro(semLibrary(arquivo_, QString::fromLocal8Bit(dlerror())));
    const auto simbolo = [&](const char *nome) {
        void *s = dlsym(handle_, nome);
        if (!s) {
            dlclose(handle_);
            handle_ = nullptr;
            throw SatErro(semLibrary(arquivo_, QStringLiteral("a função %1 não existe nela.").arg(QLatin1String(nome))));
        }
        return s;
    };
    f_->consultarSAT = reinterpret_cast<Funcoes::ConsultarSAT>(simbolo("ConsultarSAT"));
    f_->consultarStatusOperacional =
        reinterpret_cast<Funcoes::ConsultarStatusOperacional>(simbolo("ConsultarStatusOperacional"));
    f_->enviarDadosVenda = reinterpret_cast<Funcoes::EnviarDadosVenda>(simbolo("EnviarDadosVenda"));
    f_->cancelarUltimaVenda = reinterpret_cast<Funcoes::CancelarUltimaVenda>(simbolo("CancelarUltimaVenda"));
    f_->consultarNumeroSessao = reinterpret_cast<Funcoes::ConsultarNumeroSessao>(simbolo("ConsultarNumeroSessao"));
}

Biblioteca::~Biblioteca()
{
    if (handle_)
        dlclose(handle_);
}

namespace {

// The reply copied out of the library's buffer before anything else calls it.
QByteArray copia(const char *r) { return r ? QByteArray(r) : QByteArray(); }

Resposta exigir(const Resposta &r, const QString &funcao)
{
    if (r.valida())
        return r;
    throw SatErro(r.bruto.trimmed().isEmpty()
                      ? QStringLiteral("SAT não respondeu (%1).").arg(funcao)
                      : QStringLiteral("Resposta inválida do SAT (%1): %2").arg(funcao, r.bruto.left(200)));
}

} // namespace

Resposta Biblioteca::consultarSAT()
{
    ultimaSessao_ = sessoes_.proxima();
    return exigir(lerResposta(copia(f_->consultarSAT(ultimaSessao_)), Funcao::Padrao), QStringLiteral("ConsultarSAT"));
}

Resposta Biblioteca::consultarStatusOperacional(const QByteArray &codigoAtivacao)
{
    ultimaSessao_ = sessoes_.proxima();
    return exigir(
        lerResposta(copia(f_->consultarStatusOperacional(ultimaSessao_, codigoAtivacao.constData())), Funcao::Status),
        QStringLiteral("ConsultarStatusOperacional"));
}

Resposta Biblioteca::consultarNumeroSessao(const QByteArray &codigoAtivacao, int sessao)
{
    ultimaSessao_ = sessoes_.proxima();
    // The stored reply of a sale or cancellation comes in its own layout.
    return exigir(lerResposta(copia(f_->consultarNumeroSessao(ultimaSessao_, codigoAtivacao.constData(), sessao)),
                              Funcao::Documento),
                  QStringLiteral("ConsultarNumeroSessao"));
}

Resposta Biblioteca::documento(const QByteArray &codigoAtivacao, const std::function<const char *(int)> &chamar)
{
    const int sessao = sessoes_.proxima();
    ultimaSessao_ = sessao;
    Resposta r = lerResposta(copia(chamar(sessao)), Funcao::Documento);
    if (r.valida())
        return r;
    // No reply, or not one of a SAT: ask what became of the session before saying anything.
    Resposta perdida = r;
    try {
        const Resposta consulta = consultarNumeroSessao(codigoAtivacao, sessao);
        if (consulta.codigo != kSessaoInexistente && consulta.funcao() != 11)
            return consulta;
    } catch (const SatErro &) {
    }
    ultimaSessao_ = sessao;
    return exigir(perdida, QStringLiteral("sessão %1").arg(sessao));
}

Resposta Biblioteca::enviarDadosVenda(const QByteArray &codigoAtivacao, const QByteArray &dadosVenda)
{
    return documento(codigoAtivacao, [&](int sessao) {
        return f_->enviarDadosVenda(sessao, codigoAtivacao.constData(), dadosVenda.constData());
    });
}

Resposta Biblioteca::cancelarUltimaVenda(const QByteArray &codigoAtivacao, const QString &chave,
                                         const QByteArray &dadosCancelamento)
{
    const QByteArray c = chave.toLatin1();
    return documento(codigoAtivacao, [&](int sessao) {
        return f_->cancelarUltimaVenda(sessao, codigoAtivacao.constData(), c.constData(), dadosCancelamento.constData());
    });
}

} // namespace corvane::sat
