/*
 * Loads a SAT library with dlopen, resolves the five functions the till calls, and runs each call
 * under a fresh session number from Sessoes. Sessoes keeps the recent numbers and the pending
 * documents' sessions in memory, and rewrites their files after each change, so proxima() runs
 * before the library call that uses the number. Sales and cancellations go through documento(). It
 * first tries to resume a pending document by asking for its old session. It then marks the new
 * session pending and calls the library, and when the reply does not answer that session it asks
 * the device about the session.
 */
#include "platform/sat/biblioteca.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <dlfcn.h>
#include <algorithm>
#include <functional>

namespace corvane::sat {

namespace {

// The size of both lists: the recent numbers and the pending documents each drop their oldest
// entry once they pass this count.
constexpr int kLembradas = 100;

QString semLibrary(const QString &arquivo, const QString &motivo)
{
    return QStringLiteral("Não foi possível carregar a biblioteca do SAT (%1): %2").arg(arquivo, motivo);
}

} // namespace

Sessoes::Sessoes(QString arquivo) : arquivo_(std::move(arquivo))
{
    // An empty file name leaves both file names empty, so nothing is read here and gravar and
    // gravarPendentes write nothing.
    if (arquivo_.isEmpty())
        return;
    // A trailing ".txt" is dropped before the suffix is added: "sessoes.txt" gives
    // "sessoes-pendentes.txt", and "sessoes" gives the same.
    arquivoPendentes_ = (arquivo_.endsWith(QStringLiteral(".txt")) ? arquivo_.chopped(4) : arquivo_) +
                        QStringLiteral("-pendentes.txt");
    QFile f(arquivo_);
    if (f.open(QIODevice::ReadOnly)) {
        for (const QByteArray &linha : f.readAll().split('\n')) {
            bool ok = false;
            const int n = linha.trimmed().toInt(&ok);
            // Lines that are not a six-digit number are skipped instead of failing the load,
            // including blank lines and the empty piece after the last newline.
            if (ok && n >= 100000 && n <= 999999)
                recentes_.push_back(n);
        }
    }
    // Entries are written oldest first, so keeping the tail keeps the newest 100.
    if (recentes_.size() > static_cast<size_t>(kLembradas))
        recentes_.erase(recentes_.begin(), recentes_.end() - kLembradas);
    // "<session> <name>" a line.
    QFile p(arquivoPendentes_);
    if (p.open(QIODevice::ReadOnly)) {
        for (const QByteArray &linha : p.readAll().split('\n')) {
            const qsizetype espaco = linha.indexOf(' ');
            bool ok = false;
            const int n = linha.left(espaco).toInt(&ok);
            const QString nome = QString::fromUtf8(linha.mid(espaco + 1)).trimmed();
            // A line without a space gives indexOf -1, which espaco > 0 rejects; a non-numeric
            // session or an all-blank name is also rejected. Duplicate names in the file are all
            // kept, and pendente() returns the first.
            if (espaco > 0 && ok && !nome.isEmpty())
                pendentes_.emplace_back(nome, n);
        }
    }
}

void Sessoes::marcar(const QString &documento, int sessao)
{
    // Every earlier entry for the same name is removed, so after marcar the name has exactly one
    // entry, and it is the last.
    std::erase_if(pendentes_, [&](const auto &p) { return p.first == documento; });
    pendentes_.emplace_back(documento, sessao);
    // Past 100 pending documents, the one marked longest ago is forgotten.
    if (pendentes_.size() > static_cast<size_t>(kLembradas))
        pendentes_.erase(pendentes_.begin());
    gravarPendentes();
}

std::optional<int> Sessoes::pendente(const QString &documento) const
{
    for (const auto &[nome, sessao] : pendentes_) {
        if (nome == documento)
            return sessao;
    }
    return std::nullopt;
}

void Sessoes::concluir(const QString &documento)
{
    // The file is rewritten only when something was removed, so concluding an unknown name writes
    // nothing.
    if (std::erase_if(pendentes_, [&](const auto &p) { return p.first == documento; }) > 0)
        gravarPendentes();
}

int Sessoes::proxima()
{
    int n;
    // bounded excludes its upper end, giving 100000..999999; with 900000 candidates and at most
    // 100 excluded, the loop almost always ends on its first draw.
    do
        n = static_cast<int>(QRandomGenerator::global()->bounded(100000, 1000000));
    while (std::find(recentes_.begin(), recentes_.end(), n) != recentes_.end());
    recentes_.push_back(n);
    if (recentes_.size() > static_cast<size_t>(kLembradas))
        recentes_.erase(recentes_.begin());
    // Saved before the number is returned, and so before the library call that will use it.
    gravar();
    return n;
}

void Sessoes::gravar() const
{
    if (arquivo_.isEmpty())
        return;
    // Before the call that uses the number: a till that stops right after does not repeat it.
    QSaveFile f(arquivo_);
    // A file that cannot be opened is skipped silently, and the number is kept in memory only.
    if (!f.open(QIODevice::WriteOnly))
        return;
    for (int n : recentes_)
        f.write(QByteArray::number(n) + '\n');
    // commit replaces the file in one step, so a stop in the middle of writing leaves the previous
    // list in place.
    f.commit();
}

void Sessoes::gravarPendentes() const
{
    if (arquivoPendentes_.isEmpty())
        return;
    QSaveFile f(arquivoPendentes_);
    if (!f.open(QIODevice::WriteOnly))
        return;
    for (const auto &[nome, sessao] : pendentes_)
        f.write(QByteArray::number(sessao) + ' ' + nome.toUtf8() + '\n');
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
    // The model and path are checked before dlopen, so a bad setting throws without loading
    // anything.
    if (modelo == 3)
        throw SatErro(QStringLiteral("O modelo de SAT 3 (MF-e com integrador) não é suportado neste PDV."));
    if (modelo != 1 && modelo != 2)
        throw SatErro(QStringLiteral("Modelo de SAT não configurado (%1).").arg(modelo));
    if (arquivo_.isEmpty())
        throw SatErro(QStringLiteral("Biblioteca do SAT não configurada."));
    // RTLD_NOW resolves the library's own symbols at load time, so a missing dependency fails here
    // instead of during a sale.
    handle_ = dlopen(QFile::encodeName(arquivo_).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_)
        throw SatErro(semLibrary(arquivo_, QString::fromLocal8Bit(dlerror())));
    const auto simbolo = [&](const char *nome) {
        void *s = dlsym(handle_, nome);
        // The library is closed before throwing because a throwing constructor never runs the
        // destructor; handle_ would otherwise stay open.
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

// Returns a reply that valida() accepts. Otherwise it throws, and tells a blank reply (no answer)
// apart from one that arrived but could not be read; the second kind is quoted up to 200
// characters.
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
    // ultimaSessao_ is set before the call, so it names the session even when exigir throws.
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

namespace {

// A reply that answers this session, and that carries the document when it says it issued one.
bool respondeA(const Resposta &r, int sessao)
{
    // The session is compared as an integer after trimming, so " 123456" matches 123456. An
    // unparsable value gives 0, which never matches because sessions start at 100000.
    if (!r.valida() || r.numeroSessao.trimmed().toInt() != sessao)
        return false;
    // An issued sale or accepted cancellation counts only when it carries its key and its XML; any
    // other valid code answers the session as it stands.
    if (r.codigo == kVendaEmitida || r.codigo == kCancelamentoAceito)
        return !r.chaveConsulta.trimmed().isEmpty() && !r.xml().isEmpty();
    return true;
}

} // namespace

Resposta Biblioteca::documento(const QByteArray &codigoAtivacao, const QString &pendente, int emitido,
                               const std::function<const char *(int)> &chamar)
{
    // A pending document is resumed before a new session is drawn. The new session is marked
    // pending before the library call, so a till stopped during the call finds the mark when it
    // restarts.
    if (!pendente.isEmpty()) {
        if (std::optional<Resposta> anterior = retomar(codigoAtivacao, pendente, emitido))
            return *anterior;
    }
    const int sessao = sessoes_.proxima();
    ultimaSessao_ = sessao;
    if (!pendente.isEmpty())
        sessoes_.marcar(pendente, sessao);
    Resposta r = lerResposta(copia(chamar(sessao)), Funcao::Documento);
    if (respondeA(r, sessao))
        return r;
    // No reply, one of another session, or an issue without its document: ask what became of
    // the session before saying anything.
    Resposta perdida = r;
    try {
        // consultarNumeroSessao draws a session of its own and overwrites ultimaSessao_, which is
        // set back below. A failed query is swallowed so the original reply decides the error, and
        // a consulted reply whose funcao() is 11 is not taken.
        const Resposta consulta = consultarNumeroSessao(codigoAtivacao, sessao);
        if (respondeA(consulta, sessao) && consulta.funcao() != 11)
            return consulta;
    } catch (const SatErro &) {
    }
    // The pending mark stays, so the next call under the same name asks for this session first.
    ultimaSessao_ = sessao;
    if (perdida.valida())
        throw SatErro(QStringLiteral("Resposta do SAT fora da sessão %1 ou incompleta: %2").arg(sessao).arg(perdida.bruto.left(200)));
    // perdida is not valid here, so exigir always throws.
    return exigir(perdida, QStringLiteral("sessão %1").arg(sessao));
}

std::optional<Resposta> Biblioteca::retomar(const QByteArray &codigoAtivacao, const QString &pendente, int emitido)
{
    const std::optional<int> sessao = sessoes_.pendente(pendente);
    if (!sessao)
        return std::nullopt;
    const Resposta r = consultarNumeroSessao(codigoAtivacao, *sessao);
    // Any other reply, a refusal included, drops the pending mark, and documento then sends the
    // document under a new session. A SatErro from the query propagates and leaves the mark in
    // place.
    if (r.codigo == emitido && respondeA(r, *sessao))
        return r;
    sessoes_.concluir(pendente);
    return std::nullopt;
}

Resposta Biblioteca::enviarDadosVenda(const QByteArray &codigoAtivacao, const QByteArray &dadosVenda,
                                      const QString &pendente)
{
    // The lambda captures by reference and runs inside documento before this returns, so the
    // arguments are still alive when it is called.
    return documento(codigoAtivacao, pendente, kVendaEmitida, [&](int sessao) {
        return f_->enviarDadosVenda(sessao, codigoAtivacao.constData(), dadosVenda.constData());
    });
}

Resposta Biblioteca::cancelarUltimaVenda(const QByteArray &codigoAtivacao, const QString &chave,
                                         const QByteArray &dadosCancelamento, const QString &pendente)
{
    // Kept in a local so its buffer outlives the call the lambda makes inside documento.
    const QByteArray c = chave.toLatin1();
    return documento(codigoAtivacao, pendente, kCancelamentoAceito, [&](int sessao) {
        return f_->cancelarUltimaVenda(sessao, codigoAtivacao.constData(), c.constData(), dadosCancelamento.constData());
    });
}

} // namespace corvane::sat
