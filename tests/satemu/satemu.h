/*
 * Test fixtures for a SAT emulator built as a shared library. Library loads it with dlopen and
 * turns each exported C function into a typed pointer. SatTest gives every test a fresh temporary
 * state folder and exports it through CORVANE_SAT_EMULADOR before any call. Tests build sale and
 * cancellation input with VendaTeste, ItemTeste and cancelamento, send it through the pointers
 * with session numbers from sessao(), and split the pipe-separated reply with campos. valores,
 * valor and base64Decode pull fields out of the returned CF-e XML, while run, writeFile and
 * readFile let tests check that XML, the key and the state files with outside programs.
 */
#pragma once
// The SAT emulator loaded as the till loads a maker's library (dlopen) and driven through its C
// functions. Each test gets a state folder of its own in CORVANE_SAT_EMULADOR.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace satemu_test {

using Fn2 = const char *(*)(int, const char *);
using Fn3 = const char *(*)(int, const char *, const char *);

// Values a default sale and cancellation carry, which the tests expect the emulator to accept;
// each rejection case swaps one of them for another value.
inline constexpr const char *kCodigo = "12345678";
inline constexpr const char *kSignAC = "SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT";
inline constexpr const char *kSoftwareHouse = "16716114000172";
inline constexpr const char *kEmitente = "11111111111111";

// Owns one dlopen handle, and copying is deleted so two objects never dlclose the same handle. The
// constructor loads, the destructor unloads, and close followed by open loads the library again.
class Library {
public:
    Library() { open(); }
    ~Library() { close(); }
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;

    void open()
    {
        // RTLD_NOW resolves every symbol at load time, so an unresolved dependency fails here
        // rather than at the first call. RTLD_LOCAL keeps the library's symbols out of the global
        // lookup. ASSERT_NE in a void function returns from open at once, before any symbol is
        // looked up.
        handle_ = dlopen(CORVANE_SAT_EMULADOR_SO, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
        ativar = sym<const char *(*)(int, int, const char *, const char *, int)>("AtivarSAT");
        comunicarCertificado = sym<Fn3>("ComunicarCertificadoICPBRASIL");
        enviar = sym<Fn3>("EnviarDadosVenda");
        cancelar = sym<const char *(*)(int, const char *, const char *, const char *)>("CancelarUltimaVenda");
        consultar = sym<const char *(*)(int)>("ConsultarSAT");
        testeFimAFim = sym<Fn3>("TesteFimAFim");
        status = sym<Fn2>("ConsultarStatusOperacional");
        consultarSessao = sym<const char *(*)(int, const char *, int)>("ConsultarNumeroSessao");
        configurarRede = sym<Fn3>("ConfigurarInterfaceDeRede");
        associar = sym<const char *(*)(int, const char *, const char *, const char *)>("AssociarAssinatura");
        atualizar = sym<Fn2>("AtualizarSoftwareSAT");
        extrairLogs = sym<Fn2>("ExtrairLogs");
        bloquear = sym<Fn2>("BloquearSAT");
        desbloquear = sym<Fn2>("DesbloquearSAT");
        trocarCodigo =
            sym<const char *(*)(int, const char *, int, const char *, const char *)>("TrocarCodigoDeAtivacao");
        ultimaSessaoFiscal = sym<Fn2>("ConsultarUltimaSessaoFiscal");
    }

    // After close the function pointers still hold their old addresses, so they must not be called
    // until open runs again.
    void close()
    {
        // The guard means a close after a failed open, or a second close, never calls dlclose on a
        // null handle.
        if (handle_)
            dlclose(handle_);
        handle_ = nullptr;
    }

    const char *(*ativar)(int, int, const char *, const char *, int) = nullptr;
    Fn3 comunicarCertificado = nullptr;
    Fn3 enviar = nullptr;
    const char *(*cancelar)(int, const char *, const char *, const char *) = nullptr;
    const char *(*consultar)(int) = nullptr;
    Fn3 testeFimAFim = nullptr;
    Fn2 status = nullptr;
    const char *(*consultarSessao)(int, const char *, int) = nullptr;
    Fn3 configurarRede = nullptr;
    const char *(*associar)(int, const char *, const char *, const char *) = nullptr;
    Fn2 atualizar = nullptr;
    Fn2 extrairLogs = nullptr;
    Fn2 bloquear = nullptr;
    Fn2 desbloquear = nullptr;
    const char *(*trocarCodigo)(int, const char *, int, const char *, const char *) = nullptr;
    Fn2 ultimaSessaoFiscal = nullptr;

private:
    // An export that is not found is recorded as a non-fatal failure naming the symbol and comes
    // back as a null pointer. The remaining lookups still run, so one failed load lists every
    // absent name.
    template <typename F> F sym(const char *name)
    {
        void *p = dlsym(handle_, name);
        EXPECT_NE(p, nullptr) << name;
        return reinterpret_cast<F>(p);
    }

    void *handle_ = nullptr;
};

// The reply's fields, empty ones kept.
inline std::vector<std::string> campos(const char *reply)
{
    std::vector<std::string> out;
    // A null or empty reply yields no fields at all, not one empty field, which is why tests check
    // the size first.
    if (!reply || !*reply)
        return out;
    std::stringstream in(reply);
    for (std::string f; std::getline(in, f, '|');)
        out.push_back(f);
    // getline drops a final empty field. For "a||b|" it yields a, empty and b, and this line adds
    // the fourth, empty, field.
    if (std::string(reply).back() == '|')
        out.emplace_back();
    return out;
}

inline std::string base64Decode(const std::string &text)
{
    // The replies carry the CF-e XML and the QR code signature in base64; decoding goes through
    // QByteArray.
    return QByteArray::fromBase64(QByteArray::fromStdString(text)).toStdString();
}

// Every text between <tag> and </tag>, in document order.
inline std::vector<std::string> valores(const std::string &xml, const std::string &tag)
{
    std::vector<std::string> out;
    const std::string open = "<" + tag + ">", close = "</" + tag + ">";
    // Searching again from at + 1 finds every opening tag, including ones nested in the previous
    // match. Only the exact form <tag> matches, so a tag carrying attributes is not found. With no
    // closing tag after it, find gives npos and substr takes the rest of the text.
    for (auto at = xml.find(open); at != std::string::npos; at = xml.find(open, at + 1)) {
        const auto start = at + open.size();
        out.push_back(xml.substr(start, xml.find(close, start) - start));
    }
    return out;
}

inline std::string valor(const std::string &xml, const std::string &tag)
{
    const auto all = valores(xml, tag);
    // <ausente> instead of an empty string lets an absent tag be told apart from an empty one in
    // comparisons and failure messages.
    return all.empty() ? std::string("<ausente>") : all.front();
}

// Check digit of a CF-e key, computed here independently of the library.
inline char digitoChave(const std::string &digits43)
{
    // Weights 2 to 9 run from the rightmost digit and repeat every eight digits, and a result of
    // 10 or 11 gives 0. For "12": 2×2 + 1×3 = 7, and 11 − 7 = 4, so the digit is '4'.
    int sum = 0;
    for (std::size_t i = 0; i < digits43.size(); ++i)
        sum += (digits43[digits43.size() - 1 - i] - '0') * static_cast<int>(2 + i % 8);
    const int d = 11 - sum % 11;
    return static_cast<char>('0' + (d >= 10 ? 0 : d));
}

struct ProgramRun {
    // Stays -1 for a program that did not finish or did not exit normally.
    int exitCode = -1;
    std::string output;
};

// A program with its arguments, no shell.
inline ProgramRun run(const QString &program, const QStringList &args)
{
    QProcess p;
    // Standard error is merged into output so the tool's failure message reaches the assertion
    // text.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // Waits up to 60 seconds. A program that cannot start also lands here, because waitForFinished
    // returns false for it.
    if (!p.waitForFinished(60000))
        return {-1, "did not finish"};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAll().toStdString()};
}

inline void writeFile(const std::string &path, const std::string &content)
{
    // The temporary stream truncates any existing file and is closed at the end of the statement,
    // so the content is on disk before the next line runs.
    std::ofstream(path, std::ios::binary) << content;
}

inline std::string readFile(const std::string &path)
{
    // A file that does not exist reads as an empty string rather than raising an error.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// One det item. The defaults are 1.0000 × 10.00 under rule A with ICMS at 18%, which is exactly
// what the default payment of 10.00 covers.
struct ItemTeste {
    std::string qCom = "1.0000";
    std::string vUnCom = "10.00";
    std::string indRegra = "A";
    std::string descOutro; // vDesc/vOutro elements
    std::string icms = "<ICMS00><Orig>0</Orig><CST>00</CST><pICMS>18.00</pICMS></ICMS00>";
    std::string pis = "<PISSN><CST>49</CST></PISSN>";
    std::string cofins = "<COFINSSN><CST>49</CST></COFINSSN>";
};

// Keeps the default taxes and no item discount or surcharge.
inline ItemTeste item(const char *qCom, const char *vUnCom, const char *indRegra = "A")
{
    ItemTeste i;
    i.qCom = qCom;
    i.vUnCom = vUnCom;
    i.indRegra = indRegra;
    return i;
}

// dadosVenda as the till writes it; each piece can be replaced by a test.
struct VendaTeste {
    std::string versao = "0.07";
    std::string cnpjSoftwareHouse = kSoftwareHouse;
    std::string signAC = kSignAC;
    std::string caixa = "001";
    std::string emitente = kEmitente;
    std::string dest; // inside <dest>
    std::vector<ItemTeste> itens{ItemTeste{}};
    std::string total; // inside <total>
    std::string pgto = "<MP><cMP>01</cMP><vMP>10.00</vMP></MP>";

    // Items are numbered from 1 in nItem, with cProd 1000 + n and a matching description, so the
    // second item is nItem 2 with cProd 1002. An empty dest or total becomes an empty element.
    std::string xml() const
    {
        std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><CFe><infCFe versaoDadosEnt=\"" + versao +
                        "\"><ide><CNPJ>" + cnpjSoftwareHouse + "</CNPJ><signAC>" + signAC + "</signAC><numeroCaixa>" +
                        caixa + "</numeroCaixa></ide><emit><CNPJ>" + emitente +
                        "</CNPJ><IE>111111111111</IE><indRatISSQN>N</indRatISSQN></emit><dest>" + dest + "</dest>";
        int n = 0;
        for (const ItemTeste &i : itens) {
            ++n;
            x += "<det nItem=\"" + std::to_string(n) + "\"><prod><cProd>" + std::to_string(1000 + n) +
                 "</cProd><xProd>Produto de teste " + std::to_string(n) +
                 "</xProd><CFOP>5102</CFOP><uCom>UN</uCom><qCom>" + i.qCom + "</qCom><vUnCom>" + i.vUnCom +
                 "</vUnCom><indRegra>" + i.indRegra + "</indRegra>" + i.descOutro + "</prod><imposto><ICMS>" + i.icms +
                 "</ICMS><PIS>" + i.pis + "</PIS><COFINS>" + i.cofins + "</COFINS></imposto></det>";
        }
        return x + "<total>" + total + "</total><pgto>" + pgto + "</pgto></infCFe></CFe>";
    }
};

// The key goes in the chCanc attribute, and emit, dest and total are empty elements. signAC can be
// swapped to test a mismatching one.
inline std::string cancelamento(const std::string &chave, const std::string &signAC = kSignAC)
{
    return "<CFeCanc><infCFe chCanc=\"" + chave + "\"><ide><CNPJ>" + std::string(kSoftwareHouse) + "</CNPJ><signAC>" +
           signAC + "</signAC><numeroCaixa>001</numeroCaixa></ide><emit/><dest/><total/></infCFe></CFeCanc>";
}

// Members are built in declaration order, so lib is loaded before dir_ exists and before SetUp
// sets the variable. lib is unloaded after dir_ has been removed.
class SatTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        // state_ is a subfolder that does not exist yet; ini creates it when a test needs a
        // settings file.
        state_ = dir_.path().toStdString() + "/sat";
        // The library reads it at every call.
        setenv("CORVANE_SAT_EMULADOR", state_.c_str(), 1);
    }

    // Unsetting the variable keeps the next test from reaching this test's removed folder.
    void TearDown() override { unsetenv("CORVANE_SAT_EMULADOR"); }

    void ini(const std::string &text)
    {
        std::filesystem::create_directories(state_);
        writeFile(state_ + "/emulador.ini", text);
    }

    // Pre-increments, so the first session is 100001 and each call in a test gets a new number.
    int sessao() { return ++session_; }

    std::vector<std::string> vender(const VendaTeste &v, const char *codigo = kCodigo)
    {
        return campos(lib.enviar(sessao(), codigo, v.xml().c_str()));
    }

    // The reply's XML in a file, for the outside tools.
    std::string salvar(const std::vector<std::string> &reply, const std::string &name)
    {
        const std::string path = dir_.path().toStdString() + "/" + name;
        // Field 6 holds the base64 CF-e XML. at throws on a short reply rather than reading past
        // its end.
        writeFile(path, base64Decode(reply.at(6)));
        return path;
    }

    std::string certificado() const { return state_ + "/certificado.pem"; }

    // Counts every entry in cfe/, and gives zero while the folder does not yet exist.
    std::size_t emitidos() const
    {
        const std::string cfe = state_ + "/cfe";
        if (!std::filesystem::exists(cfe))
            return 0;
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(cfe), {}));
    }

    Library lib;
    QTemporaryDir dir_;
    std::string state_;
    int session_ = 100000;
};

} // namespace satemu_test
