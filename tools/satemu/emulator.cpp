// The SAT CF-e function library's C interface over an emulated device, so that the till's SAT
// driver runs for real where neither a maker's library nor a device is installed. The till loads
// it with dlopen exactly as it loads a maker's library; only the SAT functions are exported.
// Each reply is a pipe-separated text that stays valid until the next call; calls are serialised.

#include "crypto.h"
#include "documento.h"
#include "store.h"
#include "venda.h"

#include <libxml/parser.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

// Gives each exported function C linkage, so dlsym finds it under its plain name, and default
// visibility, so it stays visible in the shared object even when the rest of the build hides its
// symbols.
#define SAT_EXPORT extern "C" __attribute__((visibility("default")))

namespace corvane::satemu {

namespace {

// The largest dadosVenda accepted, counted in bytes of the raw text before any parsing: 1500 ×
// 1024 = 1,536,000 bytes. One byte more gets 06005.
constexpr std::size_t kMaxDadosVenda = 1500 * 1024;
// Software and layout versions reported in the status reply; no other code here reads them.
constexpr const char *kVerSB = "01.00.00";
constexpr const char *kVerLayout = "00.07";
// Forty-four digits, the length of an access key. It fills two key fields of the status reply that
// this emulator never fills with anything else.
constexpr const char *kNenhumaChave = "00000000000000000000000000000000000000000000";

// Serialises every exported call in the process and guards lastReply, whose buffer backs the
// pointer each call returns.
std::mutex callMutex;
std::string lastReply;

// A null C string from the caller becomes an empty string, so every argument can be compared and
// measured without a null check.
std::string text(const char *s)
{
    return s ? s : "";
}

// Zero-pads to six digits only for non-negative numbers that are shorter. For example 42 gives
// "000042", while -5 stays "-5" and 1234567 stays "1234567". The rejection reply for an invalid
// session can therefore show a number that is not six digits long.
std::string sessao6(long long n)
{
    std::string s = std::to_string(n);
    if (n >= 0 && s.size() < 6)
        s.insert(0, 6 - s.size(), '0');
    return s;
}

// A reply field never carries the separator nor a line break.
std::string campo(std::string_view value)
{
    // Works on a copy, so the caller's text is untouched. For example "a|b\r\n" becomes "a/b  ",
    // which keeps the field count of a reply fixed whatever a message or value contains.
    std::string out(value);
    for (char &c : out) {
        if (c == '|')
            c = '/';
        else if (c == '\r' || c == '\n')
            c = ' ';
    }
    return out;
}

// Empty fields still get their separator. For example {"1", "", "x"} gives "1||x", so the trailing
// empty cod and mensagemSEFAZ fields still appear as "||".
std::string juntar(std::initializer_list<std::string_view> fields)
{
    std::string out;
    bool first = true;
    for (std::string_view f : fields) {
        if (!first)
            out += '|';
        out += campo(f);
        first = false;
    }
    return out;
}

// Formats the given moment, by default the moment of the call, in local time. It returns an empty
// string when the result does not fit in 32 bytes or strftime writes nothing.
std::string now(const char *format, std::time_t when = std::time(nullptr))
{
    std::tm t{};
    localtime_r(&when, &t);
    char out[32];
    return std::strftime(out, sizeof out, format, &t) ? out : "";
}

// A reply as the device gives it, and whether it reaches the caller (a lost reply leaves the
// session recorded and the caller with nothing).
struct Resposta {
    // The full reply. atender always records it as the session's reply, whether or not it is
    // delivered.
    std::string texto;
    // When false, atender records the session but returns an empty string, as if the reply had
    // been lost.
    bool entregue = true;
    // Used only when non-empty, for example for the cut form of a truncated sale reply.
    std::string entregueComo = {}; // what reaches the caller when not the reply kept for the session
};

// Per-call context handed to each function's body. It holds references to the Store and Settings
// that atender creates for that single call, so it must not outlive the call.
class Chamada {
public:
    Chamada(Store &store, const Settings &settings, long long sessao, std::string prefixo)
        : store(store), s(settings), sessao(sessao), prefixo(std::move(prefixo))
    {
    }

    Store &store;
    const Settings &s;
    const long long sessao;
    const std::string prefixo; // the function's two digits

    // For example prefixo "06" with suffix "000" gives "06000".
    std::string codigo(const char *suffix) const { return prefixo + suffix; }

    // numeroSessao, EEEEE, mensagem, cod, mensagemSEFAZ
    std::string padrao(const char *suffix, std::string_view mensagem) const
    {
        return juntar({sessao6(sessao), codigo(suffix), mensagem, "", ""});
    }

    // numeroSessao, EEEEE, CCCC, mensagem, cod, mensagemSEFAZ
    std::string comAlerta(const char *suffix, std::string_view cccc, std::string_view mensagem) const
    {
        return juntar({sessao6(sessao), codigo(suffix), cccc, mensagem, "", ""});
    }

    // The device's own state (situacao.txt), read once a call and kept in step with its writes.
    const Record &situacao() const
    {
        // Reads the state file once per call and serves every later read from the cache. The
        // member is mutable so that const methods can fill it.
        if (!situacao_)
            situacao_ = store.situacao();
        return *situacao_;
    }
    bool gravarSituacao(const Record &st) const
    {
        // The cache changes only after the write succeeds, so after a failed write later reads in
        // the same call still match what is on disk.
        if (!store.setSituacao(st))
            return false;
        situacao_ = st;
        return true;
    }

    // Once the state holds both a salt and a hash, the given code is checked as hex(sha256(salt +
    // given)). If either key is missing, as before activation, the plain code from the settings is
    // compared instead.
    bool codigoConfere(const std::string &given) const
    {
        const Record &st = situacao();
        const auto hash = st.find("codigo_sha256");
        if (hash != st.end() && st.count("codigo_sal"))
            return hex(sha256(st.at("codigo_sal") + given)) == hash->second;
        return given == s.codigoAtivacao;
    }

    // Only the presence of "ativado" counts, not its value. A setting marked as activated also
    // counts, even when the state holds no activation.
    bool ativado() const { return s.ativado || situacao().count("ativado"); }

    // ESTADO_OPERACAO: the setting, else the taxpayer's own block.
    int estado() const
    {
        // A non-zero setting overrides the state. Otherwise a stored "bloqueado" key of any value
        // gives 2, and its absence gives 0.
        if (s.estado != 0)
            return s.estado;
        return situacao().count("bloqueado") ? 2 : 0;
    }

    std::optional<Identidade> identidade() const
    {
        // Looked up from the store by the serial number and the taxpayer's CNPJ. When it is
        // nullopt, callers answer with their certificate error.
        return corvane::satemu::identidade(store, s.serie, s.cnpjContribuinte);
    }

    void registrar(std::string_view level, const std::string &line) const { store.log(level, line); }

    // The activation code, kept salted and hashed in the state.
    static void definirCodigo(Record &st, const std::string &novo)
    {
        // A fresh salt on every activation or code change, so setting the same code twice still
        // stores a different hash.
        st["codigo_sal"] = hex(randomDigits(16));
        st["codigo_sha256"] = hex(sha256(st["codigo_sal"] + novo));
    }

private:
    // Empty until the first situacao() call of this Chamada.
    mutable std::optional<Record> situacao_;
};

// The folder held for one call, so that processes sharing it (a till and a test, two tills) take
// turns as threads of one process do.
class Trava {
public:
    // O_CLOEXEC keeps child processes from inheriting the descriptor. If the file cannot be
    // opened, the constructor returns early and travada_ stays false.
    explicit Trava(const std::string &dir) : fd_(::open((dir + "/.trava").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        if (fd_ < 0)
            return;
        int r;
        // A blocking exclusive flock. It retries when a signal interrupts it; any other failure
        // leaves the folder unlocked.
        while ((r = ::flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
        }
        travada_ = r == 0;
    }
    // Held: the folder could be written (the lock file is made there) and is ours until the end.
    bool travada() const { return travada_; }
    // Closing the descriptor releases the flock, so the folder stays locked for the lifetime of
    // the Trava that atender keeps for one call.
    ~Trava()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // Copying would close the same descriptor twice and drop the lock early.
    Trava(const Trava &) = delete;
    Trava &operator=(const Trava &) = delete;

private:
    int fd_;
    bool travada_ = false;
};

// Valid sessions are 1 to 999999, the numbers that fit in six digits.
bool sessaoValida(long long n)
{
    return n > 0 && n <= 999999;
}

// Runs one call: the state folder and settings of this call, the delay, the session check, the
// body and the session's record. Returns what the caller reads.
const char *atender(long long sessao, const char *prefixo, bool seisCampos,
                    const std::function<Resposta(Chamada &)> &body)
{
    // The process mutex is taken before the folder lock. Threads of this process therefore queue
    // here, and other processes queue on the folder's flock.
    const std::lock_guard lock(callMutex);
    // Cleared first, so that the offline path and an undelivered reply both return an empty
    // string.
    lastReply.clear();
    try {
        // An empty folder name means nothing can be locked. The call then answers EE099 without a
        // Store and without recording the session.
        const std::string dir = Store::folder();
        std::optional<Trava> trava;
        if (!dir.empty())
            trava.emplace(dir);
        if (!trava || !trava->travada()) {
            lastReply = juntar({sessao6(sessao), std::string(prefixo) + "099",
                                "Erro desconhecido: pasta de estado do SAT indisponível.", "", ""});
            return lastReply.c_str();
        }
        Store store(dir);
        const Settings settings = store.settings();
        // Offline: returns an empty reply before the delay, before the session check and without
        // recording anything, as if the device did not answer.
        if (settings.offline)
            return lastReply.c_str();
        // The delay runs while both locks are held, so every other call waits for it too.
        if (settings.atrasoMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(settings.atrasoMs));
        Chamada call(store, settings, sessao, prefixo);
        // A rejected session number is not recorded, since keepSession is never reached. Functions
        // 06 and 07 answer in their six-field form with CCCC "0000"; the others use five fields.
        if (!sessaoValida(sessao) || store.sessionUsed(sessao)) {
            const char *message = "Número de sessão inválido ou repetido.";
            lastReply = seisCampos ? call.comAlerta("097", "0000", message) : call.padrao("097", message);
            return lastReply.c_str();
        }
        const Resposta r = body(call);
        // Recorded before the delivery decision, so a lost reply can still be recovered later
        // through ConsultarNumeroSessao.
        store.keepSession(sessao, r.texto);
        if (r.entregue)
            lastReply = r.entregueComo.empty() ? r.texto : r.entregueComo;
    } catch (const std::exception &e) {
        // Any exception, including std::out_of_range from Record::at, becomes EE099 carrying the
        // exception text. If the exception came from the body, the session is not recorded.
        lastReply = juntar(
            {sessao6(sessao), std::string(prefixo) + "099", std::string("Erro desconhecido: ") + e.what(), "", ""});
    }
    return lastReply.c_str();
}

void initialise()
{
    static std::once_flag once;
    // Initialises libxml2 once per process, whichever exported function runs first.
    std::call_once(once, [] { xmlInitParser(); });
}

// The sale reply: numeroSessao, EEEEE, CCCC, mensagem, cod, mensagemSEFAZ, arquivoCFeSAT,
// timeStamp, chaveConsulta, valorTotalCFe, CPFCNPJValue, assinaturaQRCODE.
std::string respostaFiscal(const Chamada &call, const char *suffix, const char *mensagem, const Documento &doc,
                           const Emissao &e, const std::string &vCFe, const std::string &destDoc)
{
    // Twelve fields. timeStamp is dEmi followed by hEmi, fourteen digits in all. chaveConsulta is
    // "CFe" plus the 44-digit key. The document is sent as base64 of the signed XML.
    return juntar({sessao6(call.sessao), call.codigo(suffix), "0000", mensagem, "", "", base64(doc.xml),
                   e.dEmi + e.hEmi, "CFe" + e.chave, vCFe, destDoc, doc.assinaturaQRCODE});
}

// The block that stops a fiscal function: the codes of EnviarDadosVenda (06) or
// CancelarUltimaVenda (07) by ESTADO_OPERACAO.
std::optional<std::string> bloqueio(const Chamada &call, bool venda)
{
    // States 1 and 4 give the SEFAZ codes and 2 the taxpayer's. Any other non-zero value, 3 or
    // otherwise, gives the no-communication code. For example, a sale in state 3 gets 06008, and a
    // cancellation gets 07005.
    switch (call.estado()) {
    case 0:
        return std::nullopt;
    case 1:
    case 4:
        return call.comAlerta(venda ? "007" : "004", "0000", "SAT bloqueado pela SEFAZ.");
    case 2:
        return call.comAlerta(venda ? "006" : "003", "0000", "SAT bloqueado pelo contribuinte.");
    default:
        return call.comAlerta(venda ? "008" : "005", "0000", "SAT bloqueado por falta de comunicação.");
    }
}

// The one-shot answer set for the next sale: "EEEEE[|CCCC|mensagem]" or "sem_resposta".
struct ProximaVenda {
    std::optional<std::string> resposta; // answered instead of the sale
    bool semResposta = false;            // emitted, the reply lost on its way
    bool truncada = false;               // emitted, the reply cut after its message
};

// Reads the value from the settings loaded for this call, then clears it in the store before
// interpreting it. A malformed value that is logged and ignored is therefore used up as well.
ProximaVenda proximaVenda(const Chamada &call)
{
    ProximaVenda out;
    const std::string &value = call.s.proximaVenda;
    if (value.empty())
        return out;
    call.store.clearNextSale();
    if (value == "sem_resposta") {
        out.semResposta = true;
        return out;
    }
    if (value == "truncada") {
        out.truncada = true;
        return out;
    }
    // The code is the text before the first '|', or the whole value when there is no '|'.
    const std::string code = value.substr(0, value.find('|'));
    // Accepted codes are exactly five digits starting with "06", but never 06000, so a canned
    // answer can never pass for a successful emission.
    if (code.size() != 5 || code.rfind("06", 0) != 0 || code == "06000" ||
        code.find_first_not_of("0123456789") != std::string::npos) {
        call.registrar("AVISO", "proxima_venda ignorada: " + value);
        return out;
    }
    std::string cccc = "0000";
    // Default message for when none is given: 06098 has its own, and every other accepted code
    // gets the validation message.
    std::string mensagem =
        code == "06098" ? "SAT em processamento. Tente novamente." : "Erro de validação do conteúdo.";
    if (const auto bar = value.find('|'); bar != std::string::npos) {
        const auto bar2 = value.find('|', bar + 1);
        // CCCC is the text between the first and second '|', or everything after the first when
        // there is no second. For example "06010|1234|x" gives CCCC "1234" and message "x", and
        // "06010|1234" keeps the default message. CCCC is not checked here.
        cccc = value.substr(bar + 1, bar2 == std::string::npos ? std::string::npos : bar2 - bar - 1);
        if (bar2 != std::string::npos)
            mensagem = value.substr(bar2 + 1);
    }
    // The sale is answered with this six-field reply alone. Nothing is emitted, no CF-e number is
    // taken, and no last sale or fiscal reply is stored.
    out.resposta = juntar({sessao6(call.sessao), code, cccc, mensagem, "", ""});
    return out;
}

// Checks run in this order: activation (002), code (001), block, size (005), layout (010 with the
// parser's CCCC), software house (003), signAC and emitter (004). Then come the certificate, the
// next number, signing, storage and the reply.
std::string enviarDadosVenda(Chamada &call, const std::string &codigo, const std::string &dados)
{
    if (!call.ativado())
        return call.comAlerta("002", "0000", "SAT ainda não ativado.");
    if (!call.codigoConfere(codigo))
        return call.comAlerta("001", "0000", "Código de ativação inválido.");
    if (auto blocked = bloqueio(call, true))
        return *blocked;
    if (dados.size() > kMaxDadosVenda)
        return call.comAlerta("005", "0000", "Tamanho do CF-e-SAT superior a 1.500KB.");
    Venda venda;
    try {
        venda = lerVenda(dados);
    } catch (const Rejeicao &r) {
        return call.comAlerta("010", r.cccc, r.mensagem);
    }
    if (venda.cnpjSoftwareHouse != call.s.cnpjSoftwareHouse)
        return call.comAlerta("003", "0000", "SAT não vinculado ao AC: CNPJ da software house diferente.");
    if (venda.signAC != call.s.assinaturaAc)
        return call.comAlerta("004", "0000", "Vinculação do AC não confere: signAC diferente.");
    if (venda.emitCnpj != call.s.cnpjContribuinte)
        return call.comAlerta("004", "0000", "Vinculação do AC não confere: CNPJ do emitente diferente.");

    const auto id = call.identidade();
    if (!id)
        return call.comAlerta("099", "0000", "Erro desconhecido: certificado do SAT indisponível.");
    const auto numero = call.store.nextCfeNumber();
    if (!numero)
        return call.comAlerta("099", "0000", "Erro desconhecido: memória de trabalho indisponível.");
    // One timestamp is used for both the key's date and time and the stored "emitido".
    // cancelarUltimaVenda measures its deadline from "emitido".
    const std::time_t when = std::time(nullptr);
    const Emissao e = emitir(call.s, *numero, when);
    const auto doc = documentoVenda(venda, call.s, e, *id);
    if (!doc)
        return call.comAlerta("099", "0000", "Erro desconhecido: falha ao assinar o CF-e.");
    // "CFe" plus 44 digits, 47 characters. CancelarUltimaVenda must receive exactly this text as
    // its chave.
    const std::string chave = "CFe" + e.chave;
    const std::string vCFe = money(venda.vCFe);
    // Everything the cancellation will need from this sale: the key to match, the original date,
    // time, value and recipient, and the emission time for the deadline.
    Record sale{{"chave", chave}, {"dEmi", e.dEmi},          {"hEmi", e.hEmi},
                {"vCFe", vCFe},   {"dest", venda.destDoc()}, {"emitido", std::to_string(when)}};
    Record st = call.situacao();
    st["ultimo_cfe"] = e.chave;
    st["dh_cfe"] = e.dEmi + e.hEmi;
    // The XML, the last sale and the state are written in that order. The chain stops at the first
    // write that fails and answers 099.
    if (!call.store.saveCfe(chave, doc->xml) || !call.store.setLastSale(sale) || !call.gravarSituacao(st))
        return call.comAlerta("099", "0000", "Erro desconhecido: memória de trabalho indisponível.");
    const std::string reply =
        respostaFiscal(call, "000", "Emitido com sucesso + conteúdo notas.", *doc, e, vCFe, venda.destDoc());
    // Kept for ConsultarUltimaSessaoFiscal, which only ever sees replies of successful emissions
    // and cancellations.
    call.store.setLastFiscalReply(reply);
    call.registrar("INFO", "CF-e emitido " + chave + " valor " + vCFe);
    return reply;
}

// Only the most recent sale, and only once. Checks run in this order: code, block, last sale,
// layout, chCanc, binding, recipient and deadline. Every rejection after the last-sale check is
// 07007 with its own CCCC.
Resposta cancelarUltimaVenda(Chamada &call, const std::string &codigo, const std::string &chave,
                             const std::string &dados)
{
    if (!call.codigoConfere(codigo))
        return {call.comAlerta("001", "0000", "Código de ativação inválido.")};
    if (auto blocked = bloqueio(call, false))
        return {*blocked};
    const auto sale = call.store.lastSale();
    // Rejects a key that is not the stored last sale's, a sale already cancelled, and the case
    // where no sale has been made yet.
    if (!sale || sale->at("chave") != chave || sale->count("cancelamento"))
        return {call.comAlerta("002", "0000", "Cupom inválido: não é a última venda ou já foi cancelado.")};
    Cancelamento canc;
    try {
        canc = lerCancelamento(dados);
    } catch (const Rejeicao &r) {
        return {call.comAlerta("007", r.cccc, r.mensagem)};
    }
    if (canc.chCanc != chave)
        return {call.comAlerta("007", cccc::kChCanc, "Rejeição: chCanc diferente da chave do CF-e a cancelar.")};
    if (canc.cnpjSoftwareHouse != call.s.cnpjSoftwareHouse || canc.signAC != call.s.assinaturaAc)
        return {call.comAlerta("007", cccc::kIde, "Rejeição: ide/CNPJ ou ide/signAC não confere com a vinculação.")};
    // The recipient is compared only when the cancellation names one; an empty destDoc always
    // passes.
    if (!canc.destDoc.empty() && canc.destDoc != sale->at("dest"))
        return {call.comAlerta("007", cccc::kDestCanc, "Rejeição: dest diferente do destinatário da venda.")};
    const std::time_t when = std::time(nullptr);
    long long emitido = 0;
    try {
        // An unreadable "emitido" leaves 0. With a deadline set, the elapsed time is then the
        // whole current epoch time, so the cancellation is refused.
        emitido = std::stoll(sale->at("emitido"));
    } catch (const std::exception &) {
    }
    // A deadline of 0 turns the check off. For example, with 30 minutes the limit is 1800 s: a
    // cancellation 1800 s after emission passes and one at 1801 s is refused.
    if (call.s.prazoCancelamentoMin > 0 && when - emitido > call.s.prazoCancelamentoMin * 60LL)
        return {call.comAlerta("007", cccc::kPrazo,
                               "Rejeição: cancelamento fora do prazo de " +
                                   std::to_string(call.s.prazoCancelamentoMin) + " minutos após a emissão.")};

    const auto id = call.identidade();
    if (!id)
        return {call.comAlerta("099", "0000", "Erro desconhecido: certificado do SAT indisponível.")};
    const auto numero = call.store.nextCfeNumber();
    if (!numero)
        return {call.comAlerta("099", "0000", "Erro desconhecido: memória de trabalho indisponível.")};
    // The cancellation takes its own number and key. The original key travels only inside
    // VendaCancelada.
    const Emissao e = emitir(call.s, *numero, when);
    const VendaCancelada original{chave, sale->at("dEmi"), sale->at("hEmi"), sale->at("vCFe"), sale->at("dest")};
    const auto doc = documentoCancelamento(canc, original, call.s, e, *id);
    if (!doc)
        return {call.comAlerta("099", "0000", "Erro desconhecido: falha ao assinar o CF-e de cancelamento.")};
    // Marking the stored sale with the cancellation's key is what makes a second cancellation fail
    // the last-sale check.
    Record cancelled = *sale;
    cancelled["cancelamento"] = "CFe" + e.chave;
    Record st = call.situacao();
    st["ultimo_cfe"] = e.chave;
    st["dh_cfe"] = e.dEmi + e.hEmi;
    if (!call.store.saveCfe("CFe" + e.chave, doc->xml) || !call.store.setLastSale(cancelled) ||
        !call.gravarSituacao(st))
        return {call.comAlerta("099", "0000", "Erro desconhecido: memória de trabalho indisponível.")};
    // The reply carries the cancellation's own key, date and time, but the original sale's value
    // and recipient.
    const std::string reply = respostaFiscal(call, "000", "Cupom cancelado com sucesso + conteúdo CF-e-SAT cancelado.",
                                             *doc, e, original.vCFe, original.destDoc);
    call.store.setLastFiscalReply(reply);
    call.registrar("INFO", "CF-e " + chave + " cancelado por CFe" + e.chave);
    return {reply};
}

std::string valorOu(const Record &st, const char *key, const char *fallback)
{
    const auto it = st.find(key);
    return it == st.end() ? fallback : it->second;
}

// No activation check, unlike sales and the end-to-end test. Network fields come from the stored
// configuration only when tipoLan is "IPFIX"; any other value, including the default "DHCP",
// reports fixed addresses.
Resposta statusOperacional(Chamada &call, const std::string &codigo)
{
    if (!call.codigoConfere(codigo))
        return {call.padrao("001", "Código de ativação inválido.")};
    const auto id = call.identidade();
    if (!id)
        return {call.padrao("099", "Erro desconhecido: certificado do SAT indisponível.")};
    const Record st = call.situacao();
    const std::string tipoLan = valorOu(st, "tipoLan", "DHCP");
    const bool fixo = tipoLan == "IPFIX";
    const std::string ultimo = valorOu(st, "ultimo_cfe", "");
    const std::string dhCfe = valorOu(st, "dh_cfe", "");
    // Rounds up to whole megabytes: 0 bytes gives 0 MB, 1 byte gives 1 MB, and 1,048,577 bytes
    // gives 2 MB.
    const long long usadaMb = (call.store.cfeBytes() + (1 << 20) - 1) >> 20;
    return {juntar({sessao6(call.sessao),
                    "10000",
                    "Resposta com Sucesso.",
                    "",
                    "",
                    call.s.serie,
                    tipoLan,
                    fixo ? valorOu(st, "lanIP", "") : "192.168.001.200",
                    "02:53:41:54:00:01",
                    fixo ? valorOu(st, "lanMask", "") : "255.255.255.000",
                    fixo ? valorOu(st, "lanGW", "") : "192.168.001.001",
                    fixo ? valorOu(st, "lanDNS1", "000.000.000.000") : "192.168.001.001",
                    fixo ? valorOu(st, "lanDNS2", "000.000.000.000") : "000.000.000.000",
                    "CONECTADO",
                    "ALTO",
                    "4 GB",
                    std::to_string(usadaMb) + " MB",
                    now("%Y%m%d%H%M%S"),
                    kVerSB,
                    kVerLayout,
                    ultimo,
                    kNenhumaChave,
                    kNenhumaChave,
                    dhCfe,
                    dhCfe.empty() ? now("%Y%m%d%H%M%S") : dhCfe,
                    id->emissao,
                    id->vencimento,
                    std::to_string(call.estado())})};
}

// Every failure after the code check is answered as 09099, including layout rejections, whose CCCC
// is folded into the message.
Resposta testeFimAFim(Chamada &call, const std::string &codigo, const std::string &dados)
{
    if (!call.ativado())
        return {call.padrao("002", "SAT ainda não ativado.")};
    if (!call.codigoConfere(codigo))
        return {call.padrao("001", "Código de ativação inválido.")};
    Venda venda;
    try {
        venda = lerVenda(dados);
    } catch (const Rejeicao &r) {
        return {call.padrao("099", "Erro desconhecido: " + r.cccc + " " + r.mensagem)};
    }
    if (venda.cnpjSoftwareHouse != call.s.cnpjSoftwareHouse || venda.signAC != call.s.assinaturaAc ||
        venda.emitCnpj != call.s.cnpjContribuinte)
        return {call.padrao("099", "Erro desconhecido: vinculação do AC não confere.")};
    const auto id = call.identidade();
    if (!id)
        return {call.padrao("099", "Erro desconhecido: certificado do SAT indisponível.")};
    // A test document: not counted, not kept.
    const Emissao e = emitir(call.s, 0, std::time(nullptr));
    // Number 0 is passed and nothing is saved. The CF-e numbering, the last sale and the last
    // fiscal reply stay unchanged; only the session itself is recorded by atender.
    const auto doc = documentoVenda(venda, call.s, e, *id);
    if (!doc)
        return {call.padrao("099", "Erro desconhecido: falha ao assinar o CF-e de teste.")};
    // Nine fields: the session, code, message, two empty fields, the base64 XML, the timestamp,
    // the test document's nCFe and its "CFe" key.
    return {juntar({sessao6(call.sessao), "09000", "Emitido com sucesso", "", "", base64(doc->xml), e.dEmi + e.hEmi,
                    e.nCFe, "CFe" + e.chave})};
}

} // namespace

} // namespace corvane::satemu

using namespace corvane::satemu;

// Checks run in this order: already activated (003), subComando, CNPJ and UF, code length,
// certificate. Activation stores the time and the salted hash of the code, after which
// codigoConfere no longer reads the code from the settings.
SAT_EXPORT const char *AtivarSAT(int numeroSessao, int subComando, const char *codigoDeAtivacao, const char *CNPJ,
                                 int cUF)
{
    initialise();
    return atender(numeroSessao, "04", false, [&](Chamada &call) -> Resposta {
        if (call.ativado())
            return {call.padrao("003", "SAT já ativado.")};
        const std::string codigo = text(codigoDeAtivacao);
        if (subComando < 1 || subComando > 3)
            return {call.padrao("099", "Erro desconhecido: subComando inválido.")};
        // cUF is compared as its decimal text. For example 35 must match a setting of exactly
        // "35".
        if (text(CNPJ) != call.s.cnpjContribuinte || std::to_string(cUF) != call.s.cUF)
            return {call.padrao("002", "SEFAZ não reconhece este SAT (CNPJ inválido).")};
        // The length is counted in bytes of the given text.
        if (codigo.size() < 6 || codigo.size() > 32)
            return {call.padrao("099", "Erro desconhecido: código de ativação fora do padrão (6 a 32 caracteres).")};
        const auto id = call.identidade();
        if (!id)
            return {call.padrao("001", "Erro na criação do certificado.")};
        std::string csr;
        // Only subComando 2 or 3 builds a CSR. Option 1 answers 04000 with an empty sixth field;
        // options 2 and 3 answer 04006 with the base64 CSR.
        if (subComando != 1) {
            csr = certificateRequest(*id, call.s.serie, call.s.cnpjContribuinte);
            if (csr.empty())
                return {call.padrao("007", "Erro na criação do CSR ICP-BRASIL.")};
        }
        Record st = call.situacao();
        st["ativado"] = now("%Y%m%d%H%M%S");
        Chamada::definirCodigo(st, codigo);
        if (!call.gravarSituacao(st))
            return {call.padrao("099", "Erro desconhecido: memória de trabalho indisponível.")};
        call.registrar("INFO", "SAT ativado");
        if (subComando == 1)
            return {juntar({sessao6(call.sessao), "04000", "Ativado corretamente.", "", "", ""})};
        return {juntar(
            {sessao6(call.sessao), "04006", "Ativado com sucesso; CSR ICP-BRASIL criado.", "", "", base64(csr)})};
    });
}

SAT_EXPORT const char *ComunicarCertificadoICPBRASIL(int numeroSessao, const char *codigoDeAtivacao,
                                                     const char *certificado)
{
    initialise();
    // Checks the code and that the text is a certificate, then answers success. Nothing is stored,
    // and no activation is required.
    return atender(numeroSessao, "05", false, [&](Chamada &call) -> Resposta {
        if (!call.codigoConfere(text(codigoDeAtivacao)))
            return {call.padrao("001", "Código de ativação inválido.")};
        if (!isCertificate(text(certificado)))
            return {call.padrao("003", "Certificado inválido.")};
        call.registrar("INFO", "certificado ICP-Brasil recebido");
        return {call.padrao("000", "Certificado transmitido com sucesso.")};
    });
}

SAT_EXPORT const char *EnviarDadosVenda(int numeroSessao, const char *codigoDeAtivacao, const char *dadosVenda)
{
    initialise();
    return atender(numeroSessao, "06", true, [&](Chamada &call) -> Resposta {
        // Consulted before any other check, so a canned answer is given even before activation or
        // with a wrong code.
        const ProximaVenda proxima = proximaVenda(call);
        if (proxima.resposta)
            return {*proxima.resposta};
        // With sem_resposta, the sale is still emitted and recorded, but atender returns an empty
        // string.
        Resposta r{enviarDadosVenda(call, text(codigoDeAtivacao), text(dadosVenda)), !proxima.semResposta, {}};
        if (proxima.truncada) {
            // session|EEEEE|CCCC|message, then nothing of the document.
            std::size_t corte = 0;
            // Finds the fourth '|'. For example, in "000123|06000|0000|msg|..." the cut falls
            // after "msg", leaving "000123|06000|0000|msg|||". If the reply has fewer than four
            // '|', corte becomes npos and the whole text is kept, with "|||" appended.
            for (int campo = 0; campo < 4 && corte != std::string::npos; ++campo)
                corte = r.texto.find('|', corte == 0 ? 0 : corte + 1);
            r.entregueComo = r.texto.substr(0, corte) + "|||";
        }
        return r;
    });
}

SAT_EXPORT const char *CancelarUltimaVenda(int numeroSessao, const char *codigoDeAtivacao, const char *chave,
                                           const char *dadosCancelamento)
{
    initialise();
    return atender(numeroSessao, "07", true, [&](Chamada &call) {
        return cancelarUltimaVenda(call, text(codigoDeAtivacao), text(chave), text(dadosCancelamento));
    });
}

SAT_EXPORT const char *ConsultarSAT(int numeroSessao)
{
    initialise();
    // No checks beyond atender's offline, delay and session handling.
    return atender(numeroSessao, "08", false,
                   [&](Chamada &call) -> Resposta { return {call.padrao("000", "SAT em operação.")}; });
}

SAT_EXPORT const char *TesteFimAFim(int numeroSessao, const char *codigoDeAtivacao, const char *dadosVenda)
{
    initialise();
    return atender(numeroSessao, "09", false,
                   [&](Chamada &call) { return testeFimAFim(call, text(codigoDeAtivacao), text(dadosVenda)); });
}

SAT_EXPORT const char *ConsultarStatusOperacional(int numeroSessao, const char *codigoDeAtivacao)
{
    initialise();
    return atender(numeroSessao, "10", false,
                   [&](Chamada &call) { return statusOperacional(call, text(codigoDeAtivacao)); });
}

SAT_EXPORT const char *ConsultarNumeroSessao(int numeroSessao, const char *codigoDeAtivacao, int cNumeroDeSessao)
{
    initialise();
    // Returns the stored text of that earlier session unchanged, including replies that were never
    // delivered. The query itself is recorded under its own session number.
    return atender(numeroSessao, "11", false, [&](Chamada &call) -> Resposta {
        if (!call.ativado())
            return {call.padrao("002", "SAT ainda não ativado.")};
        if (!call.codigoConfere(text(codigoDeAtivacao)))
            return {call.padrao("001", "Código de ativação inválido.")};
        if (auto stored = call.store.sessionReply(cNumeroDeSessao))
            return {*stored};
        return {call.padrao("003", "Sessão não existe.")};
    });
}

SAT_EXPORT const char *ConfigurarInterfaceDeRede(int numeroSessao, const char *codigoDeAtivacao,
                                                 const char *dadosConfiguracao)
{
    initialise();
    return atender(numeroSessao, "12", false, [&](Chamada &call) -> Resposta {
        if (!call.codigoConfere(text(codigoDeAtivacao)))
            return {call.padrao("001", "Código de ativação inválido.")};
        Campos rede;
        try {
            rede = lerRede(text(dadosConfiguracao));
        } catch (const Rejeicao &r) {
            return {call.padrao("002", "Dados fora do padrão a ser informado. " + r.mensagem)};
        }
        Record st = call.situacao();
        // All network keys are removed before the new ones are written. A switch to DHCP therefore
        // leaves no stale addresses for the status reply to show.
        for (const char *key : {"tipoInter", "tipoLan", "lanIP", "lanMask", "lanGW", "lanDNS1", "lanDNS2"})
            st.erase(key);
        for (const auto &[key, value] : rede)
            st[key] = value;
        if (!call.gravarSituacao(st))
            return {call.padrao("099", "Erro desconhecido: memória de trabalho indisponível.")};
        call.registrar("INFO", "interface de rede configurada");
        return {call.padrao("000", "Rede configurada com sucesso.")};
    });
}

SAT_EXPORT const char *AssociarAssinatura(int numeroSessao, const char *codigoDeAtivacao, const char *CNPJvalue,
                                          const char *assinaturaCNPJs)
{
    initialise();
    return atender(numeroSessao, "13", false, [&](Chamada &call) -> Resposta {
        if (!call.codigoConfere(text(codigoDeAtivacao)))
            return {call.padrao("001", "Código de ativação inválido.")};
        const std::string cnpjs = text(CNPJvalue);
        const std::string assinatura = text(assinaturaCNPJs);
        // CNPJvalue is two CNPJs of 14 digits each: the software house first, then the taxpayer.
        if (cnpjs.size() != 28 || cnpjs.find_first_not_of("0123456789") != std::string::npos)
            return {call.padrao("004", "Erro de validação do conteúdo: CNPJvalue deve ter 28 dígitos.")};
        if (assinatura.empty() || assinatura.size() > 344)
            return {call.padrao("003", "Assinatura fora do padrão informado.")};
        // The taxpayer is checked (007) before the software house and signature (005). Nothing is
        // stored on success, since the comparison is only against the settings.
        if (cnpjs.substr(14) != call.s.cnpjContribuinte)
            return {call.padrao("007", "CNPJ do contribuinte diferente do informado na ativação.")};
        if (cnpjs.substr(0, 14) != call.s.cnpjSoftwareHouse || assinatura != call.s.assinaturaAc)
            return {call.padrao("005", "Assinatura do AC não reconhecida pela SEFAZ.")};
        call.registrar("INFO", "assinatura do AC associada");
        return {juntar({sessao6(call.sessao), "13000", "0000", "Assinatura do AC registrada.", "", ""})};
    });
}

SAT_EXPORT const char *AtualizarSoftwareSAT(int numeroSessao, const char *codigoDeAtivacao)
{
    initialise();
    return atender(numeroSessao, "14", false, [&](Chamada &call) -> Resposta {
        if (!call.codigoConfere(text(codigoDeAtivacao)))
            return {call.padrao("001", "Código de ativação inválido.")};
        // Nothing changes; the call only logs and answers success.
        call.registrar("INFO", "software básico já atualizado");
        return {call.padrao("000", "Software atualizado com sucesso.")};
    });
}

SAT_EXPORT const char *ExtrairLogs(int numeroSessao, const char *codigoDeAtivacao)
{
    initialise();
    return atender(numeroSessao, "15", false, [&](Chamada &call) -> Resposta {
        if (!call.codigoConfere(text(codigoDeAtivacao)))
            return {call.padrao("001", "Código de ativação inválido.")};
        // The whole log text, base64-encoded into the sixth field.
        return {
            juntar({sessao6(call.sessao), "15000", "Transferência completa.", "", "", base64(call.store.logText())})};
    });
}

SAT_EXPORT const char *BloquearSAT(int numeroSessao, const char *codigoDeAtivacao)
{
    initialise();
    return atender(numeroSessao, "16", false, [&](Chamada &call) -> Resposta {
        if (!call.codigoConfere(text(codigoDeAtivacao)))
            return {call.padrao("001", "Código de ativação inválido.")};
        // Tested with estado(), so a block coming from the settings also counts as already
        // blocked.
        if (call.estado() != 0)
            return {call.padrao("002", "SAT já bloqueado.")};
        Record st = call.situacao();
        // Only the presence of the key matters to estado(); the time is recorded for reference.
        st["bloqueado"] = now("%Y%m%d%H%M%S");
        if (!call.gravarSituacao(st))
            return {call.padrao("099", "Erro desconhecido: memória de trabalho indisponível.")};
        call.registrar("INFO", "SAT bloqueado pelo contribuinte");
        return {call.padrao("000", "Equipamento SAT bloqueado com sucesso.")};
    });
}

SAT_EXPORT const char *DesbloquearSAT(int numeroSessao, const char *codigoDeAtivacao)
{
    initialise();
    return atender(numeroSessao, "17", false, [&](Chamada &call) -> Resposta {
        if (!call.codigoConfere(text(codigoDeAtivacao)))
            return {call.padrao("001", "Código de ativação inválido.")};
        // Only the setting is consulted here. States 1 to 4 cannot be lifted by this call, and any
        // other value falls through to the taxpayer's stored block.
        switch (call.s.estado) {
        case 1:
            return {call.padrao("003", "SAT bloqueado pela SEFAZ.")};
        case 2:
            return {call.padrao("002", "SAT bloqueado pelo contribuinte na SEFAZ.")};
        case 3:
            return {call.padrao("006", "SAT com bloqueio autônomo.")};
        case 4:
            return {call.padrao("007", "SAT bloqueado para desativação.")};
        default:
            break;
        }
        Record st = call.situacao();
        // erase returns the number of keys removed, so 0 means there was no taxpayer block to
        // lift.
        if (!st.erase("bloqueado"))
            return {call.padrao("005", "SAT já desbloqueado.")};
        if (!call.gravarSituacao(st))
            return {call.padrao("099", "Erro desconhecido: memória de trabalho indisponível.")};
        call.registrar("INFO", "SAT desbloqueado");
        return {call.padrao("000", "Equipamento SAT desbloqueado com sucesso.")};
    });
}

SAT_EXPORT const char *TrocarCodigoDeAtivacao(int numeroSessao, const char *codigoDeAtivacao, int opcao,
                                              const char *novoCodigo, const char *confNovoCodigo)
{
    initialise();
    return atender(numeroSessao, "18", false, [&](Chamada &call) -> Resposta {
        const std::string codigo = text(codigoDeAtivacao);
        // Option 1 checks the current code and option 2 the emergency code from the settings. Both
        // tests run before an unknown option is rejected, and neither requires activation.
        if (opcao == 1 && !call.codigoConfere(codigo))
            return {call.padrao("001", "Código de ativação inválido.")};
        if (opcao == 2 && codigo != call.s.codigoEmergencia)
            return {call.padrao("002", "Código de ativação de emergência incorreto.")};
        if (opcao != 1 && opcao != 2)
            return {call.padrao("099", "Erro desconhecido: opção inválida.")};
        const std::string novo = text(novoCodigo);
        if (novo != text(confNovoCodigo))
            return {call.padrao("099", "Erro desconhecido: a confirmação difere do novo código.")};
        if (novo.size() < 6 || novo.size() > 32)
            return {call.padrao("099", "Erro desconhecido: novo código fora do padrão (6 a 32 caracteres).")};
        Record st = call.situacao();
        // A new salt and hash replace the old ones, so from now on only the new code passes
        // codigoConfere.
        Chamada::definirCodigo(st, novo);
        if (!call.gravarSituacao(st))
            return {call.padrao("099", "Erro desconhecido: memória de trabalho indisponível.")};
        call.registrar("INFO", "código de ativação alterado");
        return {call.padrao("000", "Código de ativação alterado com sucesso.")};
    });
}

SAT_EXPORT const char *ConsultarUltimaSessaoFiscal(int numeroSessao, const char *codigoDeAtivacao)
{
    initialise();
    return atender(numeroSessao, "19", false, [&](Chamada &call) -> Resposta {
        if (!call.ativado())
            return {call.padrao("002", "SAT ainda não ativado.")};
        if (!call.codigoConfere(text(codigoDeAtivacao)))
            return {call.padrao("001", "Código de ativação inválido.")};
        // Holds the reply of the last successful emission or cancellation. Canned, lost-by-design
        // and test replies never reach it.
        if (auto stored = call.store.lastFiscalReply())
            return {*stored};
        return {call.padrao("003", "Não existe sessão fiscal.")};
    });
}
