// The device's other functions: status, activation, activation code, blocking, network, the AC's
// signature, logs, and a library that cannot reach its device.

#include "satemu.h"

using namespace satemu_test;

namespace {

bool digitos(const std::string &s, std::size_t size)
{
    // True only for exactly size characters, all of them decimal digits.
    return s.size() == size && s.find_first_not_of("0123456789") == std::string::npos;
}

// Every file under dir holding text.
bool algumArquivoContem(const std::string &dir, const std::string &text)
{
    // Reads every regular file under dir in full and stops at the first one holding the text; the
    // tests use it to prove an activation code is never stored in plain text.
    for (const auto &entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file() && readFile(entry.path().string()).find(text) != std::string::npos)
            return true;
    }
    return false;
}

} // namespace

TEST_F(SatTest, StatusOperacional)
{
    // The serial given here must come back as NSERIE and inside the key of each sale.
    ini("serie=900123456\n");
    const auto r = campos(lib.status(sessao(), kCodigo));
    ASSERT_EQ(r.size(), 28u);
    EXPECT_EQ(r[1], "10000");
    EXPECT_EQ(r[5], "900123456");    // NSERIE
    EXPECT_EQ(r[6], "DHCP");         // TIPO_LAN
    // Four groups of three digits joined by three dots make 15 characters.
    EXPECT_EQ(r[7].size(), 15u);     // LAN_IP zero-padded
    EXPECT_EQ(r[13], "CONECTADO");   // STATUS_LAN
    EXPECT_EQ(r[14], "ALTO");        // NIVEL_BATERIA
    EXPECT_TRUE(digitos(r[17], 14)); // DH_ATUAL
    EXPECT_EQ(r[19], "00.07");       // VER_LAYOUT
    EXPECT_EQ(r[20], "");            // ULTIMO_CFe: none yet
    EXPECT_EQ(r[21], std::string(44, '0'));
    EXPECT_EQ(r[23], "");           // DH_CFe
    EXPECT_TRUE(digitos(r[25], 8)); // CERT_EMISSAO
    EXPECT_TRUE(digitos(r[26], 8)); // CERT_VENCIMENTO
    // Both dates are 8-digit YYYYMMDD, so comparing them as text also orders them in time.
    EXPECT_LT(r[25], r[26]);
    EXPECT_EQ(r[27], "0"); // ESTADO_OPERACAO

    const auto sale = campos(lib.enviar(sessao(), kCodigo, VendaTeste{}.xml().c_str()));
    ASSERT_EQ(sale.size(), 12u);
    const auto after = campos(lib.status(sessao(), kCodigo));
    ASSERT_EQ(after.size(), 28u);
    // ULTIMO_CFe is the sale's key (field 8) without its CFe prefix, and DH_CFe is the sale's
    // timestamp (field 7).
    EXPECT_EQ(after[20], sale[8].substr(3));
    EXPECT_EQ(after[23], sale[7]);
    // The nine characters from position 22 of the key are the serial set by ini.
    EXPECT_EQ(after[20].substr(22, 9), "900123456");

    // A wrong activation code gets a short reply of five fields with 10001; consultar takes no
    // code and still answers 08000.
    const auto wrong = campos(lib.status(sessao(), "00000000"));
    ASSERT_EQ(wrong.size(), 5u);
    EXPECT_EQ(wrong[1], "10001");
    EXPECT_EQ(campos(lib.consultar(sessao())).at(1), "08000");
}

// A library that cannot reach its device answers nothing, whatever the function; nothing changes.
TEST_F(SatTest, SemEquipamentoRespondeVazio)
{
    // With offline=1 every function below must return an empty string, never a null pointer.
    ini("offline=1\n");
    const std::string venda = VendaTeste{}.xml();
    const std::vector<std::pair<const char *, std::function<const char *()>>> calls = {
        {"AtivarSAT", [&] { return lib.ativar(sessao(), 1, kCodigo, kEmitente, 35); }},
        {"ComunicarCertificadoICPBRASIL", [&] { return lib.comunicarCertificado(sessao(), kCodigo, "x"); }},
        {"EnviarDadosVenda", [&] { return lib.enviar(sessao(), kCodigo, venda.c_str()); }},
        {"CancelarUltimaVenda", [&] { return lib.cancelar(sessao(), kCodigo, "CFe1", "<CFeCanc/>"); }},
        {"ConsultarSAT", [&] { return lib.consultar(sessao()); }},
        {"TesteFimAFim", [&] { return lib.testeFimAFim(sessao(), kCodigo, venda.c_str()); }},
        {"ConsultarStatusOperacional", [&] { return lib.status(sessao(), kCodigo); }},
        {"ConsultarNumeroSessao", [&] { return lib.consultarSessao(sessao(), kCodigo, 1); }},
        {"ConfigurarInterfaceDeRede", [&] { return lib.configurarRede(sessao(), kCodigo, "<config/>"); }},
        {"AssociarAssinatura", [&] { return lib.associar(sessao(), kCodigo, "", ""); }},
        {"AtualizarSoftwareSAT", [&] { return lib.atualizar(sessao(), kCodigo); }},
        {"ExtrairLogs", [&] { return lib.extrairLogs(sessao(), kCodigo); }},
        {"BloquearSAT", [&] { return lib.bloquear(sessao(), kCodigo); }},
        {"DesbloquearSAT", [&] { return lib.desbloquear(sessao(), kCodigo); }},
        {"TrocarCodigoDeAtivacao", [&] { return lib.trocarCodigo(sessao(), kCodigo, 1, "abcdefgh", "abcdefgh"); }},
        {"ConsultarUltimaSessaoFiscal", [&] { return lib.ultimaSessaoFiscal(sessao(), kCodigo); }},
    };
    for (const auto &[name, call] : calls) {
        const char *reply = call();
        ASSERT_NE(reply, nullptr) << name;
        EXPECT_STREQ(reply, "") << name;
    }
    // Nothing was issued while offline, and clearing the setting below shows that the block
    // request did not take effect either.
    EXPECT_EQ(emitidos(), 0u);
    ini("");
    const auto r = campos(lib.status(sessao(), kCodigo));
    ASSERT_EQ(r.size(), 28u);
    EXPECT_EQ(r[27], "0") << "BloquearSAT did nothing";
}

TEST_F(SatTest, AtivacaoETesteFimAFim)
{
    // The device starts active, so activating it again answers 04003.
    EXPECT_EQ(campos(lib.ativar(sessao(), 1, kCodigo, kEmitente, 35)).at(1), "04003");

    // Makes the device inactive with naovale as its code; end-to-end testing is refused with 09002
    // until the device is activated.
    ini("ativado=0\ncodigo_ativacao=naovale\n");
    EXPECT_EQ(campos(lib.testeFimAFim(sessao(), kCodigo, VendaTeste{}.xml().c_str())).at(1), "09002");
    // A CNPJ that does not match the emitter answers 04002.
    EXPECT_EQ(campos(lib.ativar(sessao(), 1, "novocodigo", "61099008000141", 35)).at(1), "04002");
    const auto icp = campos(lib.ativar(sessao(), 2, "novocodigo", kEmitente, 35));
    ASSERT_EQ(icp.size(), 6u);
    EXPECT_EQ(icp[1], "04006");
    // Field 5 decodes to text starting with a certificate request header; a later activation
    // answers 04003, so this call left the device active.
    EXPECT_EQ(base64Decode(icp[5]).rfind("-----BEGIN CERTIFICATE REQUEST-----", 0), 0u);
    EXPECT_EQ(campos(lib.ativar(sessao(), 1, "novocodigo", kEmitente, 35)).at(1), "04003");

    // The code given at activation is the code from then on.
    EXPECT_EQ(campos(lib.testeFimAFim(sessao(), "naovale", VendaTeste{}.xml().c_str())).at(1), "09001");
    const auto t = campos(lib.testeFimAFim(sessao(), "novocodigo", VendaTeste{}.xml().c_str()));
    ASSERT_EQ(t.size(), 9u);
    EXPECT_EQ(t[1], "09000");
    EXPECT_EQ(base64Decode(t[5]).rfind("<?xml", 0), 0u);
    // Field 8 has 47 characters: CFe and a 44-digit key.
    EXPECT_EQ(t[7], "000000");
    EXPECT_EQ(t[8].size(), 47u);
    EXPECT_EQ(emitidos(), 0u) << "a test document is not kept";
    // The new code is not in any file under state_.
    EXPECT_FALSE(algumArquivoContem(state_, "novocodigo"));
}

// A changed code replaces the old one; no file of the device holds it.
TEST_F(SatTest, TrocaDoCodigoDeAtivacao)
{
    ini("codigo_emergencia=emerg123\n");
    struct Case {
        const char *codigo;
        int opcao;
        const char *novo;
        const char *conf;
        const char *eeeee;
    };
    // Wrong code with option 1 gives 18001 and with option 2 18002; a confirmation that differs or
    // a code that is too short gives 18099. After the change the old kCodigo gives 18001, and the
    // emergency code from ini works with option 2.
    const Case cases[] = {
        {"00000000", 1, "segredo-novo", "segredo-novo", "18001"},
        {"00000000", 2, "segredo-novo", "segredo-novo", "18002"},
        {kCodigo, 1, "segredo-novo", "segredo-outro", "18099"},
        {kCodigo, 1, "curto", "curto", "18099"},
        {kCodigo, 1, "segredo-novo", "segredo-novo", "18000"},
        {kCodigo, 1, "mais-um-codigo", "mais-um-codigo", "18001"},
        {"emerg123", 2, "codigo-de-emergencia", "codigo-de-emergencia", "18000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.codigo) + " " + c.novo);
        const auto r = campos(lib.trocarCodigo(sessao(), c.codigo, c.opcao, c.novo, c.conf));
        ASSERT_EQ(r.size(), 5u);
        EXPECT_EQ(r[1], c.eeeee) << r[2];
    }
    // The code changed last replaces every earlier one, so segredo-novo is now refused with 06001.
    EXPECT_EQ(campos(lib.enviar(sessao(), "segredo-novo", VendaTeste{}.xml().c_str())).at(1), "06001");
    EXPECT_EQ(campos(lib.enviar(sessao(), "codigo-de-emergencia", VendaTeste{}.xml().c_str())).at(1), "06000");
    EXPECT_FALSE(algumArquivoContem(state_, "segredo-novo"));
    EXPECT_FALSE(algumArquivoContem(state_, "codigo-de-emergencia"));
}

TEST_F(SatTest, BloqueioPeloContribuinte)
{
    // Unblocking a device that is not blocked answers 17005, and a second block answers 16002.
    EXPECT_EQ(campos(lib.desbloquear(sessao(), kCodigo)).at(1), "17005");
    EXPECT_EQ(campos(lib.bloquear(sessao(), "00000000")).at(1), "16001");
    EXPECT_EQ(campos(lib.bloquear(sessao(), kCodigo)).at(1), "16000");
    EXPECT_EQ(campos(lib.bloquear(sessao(), kCodigo)).at(1), "16002");
    // While blocked, the state field reads 2 and a sale is refused with 06006.
    EXPECT_EQ(campos(lib.status(sessao(), kCodigo)).at(27), "2");
    EXPECT_EQ(campos(lib.enviar(sessao(), kCodigo, VendaTeste{}.xml().c_str())).at(1), "06006");
    EXPECT_EQ(campos(lib.desbloquear(sessao(), kCodigo)).at(1), "17000");
    EXPECT_EQ(campos(lib.status(sessao(), kCodigo)).at(27), "0");
    EXPECT_EQ(campos(lib.enviar(sessao(), kCodigo, VendaTeste{}.xml().c_str())).at(1), "06000");

    ini("estado=1\n");
    // With estado=1 set through ini, unblocking answers 17003 instead of 17000.
    EXPECT_EQ(campos(lib.status(sessao(), kCodigo)).at(27), "1");
    EXPECT_EQ(campos(lib.desbloquear(sessao(), kCodigo)).at(1), "17003");
}

TEST_F(SatTest, InterfaceDeRede)
{
    const char *fixo = "<config><tipoInter>ETHE</tipoInter><tipoLan>IPFIX</tipoLan><lanIP>10.0.0.108</lanIP>"
                       "<lanMask>255.255.255.0</lanMask><lanGW>10.0.0.1</lanGW><lanDNS1>8.8.8.8</lanDNS1>"
                       "<proxy>0</proxy></config>";
    struct Case {
        const char *name;
        const char *xml;
        const char *eeeee;
    };
    // Every bad case answers 12002: a fixed IP without a mask, an octet of 256, tipoLan placed
    // before tipoInter, and text that is not XML.
    const Case cases[] = {
        {"IPFIX sem máscara",
         "<config><tipoInter>ETHE</tipoInter><tipoLan>IPFIX</tipoLan><lanIP>10.0.0.108</lanIP></config>", "12002"},
        {"endereço inválido",
         "<config><tipoInter>ETHE</tipoInter><tipoLan>IPFIX</tipoLan><lanIP>10.0.0.256</lanIP>"
         "<lanMask>255.255.255.0</lanMask><lanGW>10.0.0.1</lanGW></config>",
         "12002"},
        {"tipoLan fora de ordem", "<config><tipoLan>DHCP</tipoLan><tipoInter>ETHE</tipoInter></config>", "12002"},
        {"não é XML", "tipoLan=DHCP", "12002"},
        {"IP fixo", fixo, "12000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(campos(lib.configurarRede(sessao(), kCodigo, c.xml)).at(1), c.eeeee);
    }
    // Only the accepted configuration shows in the status, each address padded to three digits per
    // group.
    auto r = campos(lib.status(sessao(), kCodigo));
    ASSERT_EQ(r.size(), 28u);
    EXPECT_EQ(r[6], "IPFIX");
    EXPECT_EQ(r[7], "010.000.000.108");
    EXPECT_EQ(r[9], "255.255.255.000");
    EXPECT_EQ(r[10], "010.000.000.001");
    EXPECT_EQ(r[11], "008.008.008.008");

    EXPECT_EQ(campos(lib.configurarRede(sessao(), kCodigo,
                                        "<config><tipoInter>ETHE</tipoInter><tipoLan>DHCP</tipoLan></config>"))
                  .at(1),
              "12000");
    EXPECT_EQ(campos(lib.status(sessao(), kCodigo)).at(6), "DHCP");
    // A wrong code answers 12001 even when the XML is valid.
    EXPECT_EQ(campos(lib.configurarRede(sessao(), "00000000", fixo)).at(1), "12001");
}

TEST_F(SatTest, AssinaturaDoACELogs)
{
    // The software house's CNPJ and the emitter's are sent as one string of digits.
    const std::string cnpjs = std::string(kSoftwareHouse) + kEmitente;
    const auto ok = campos(lib.associar(sessao(), kCodigo, cnpjs.c_str(), kSignAC));
    ASSERT_EQ(ok.size(), 6u);
    EXPECT_EQ(ok[1], "13000");
    // An emitter that is not the device's answers 13007, another signature 13005, and a CNPJ
    // string too short 13004.
    EXPECT_EQ(campos(lib.associar(sessao(), kCodigo, (std::string(kSoftwareHouse) + "61099008000141").c_str(), kSignAC))
                  .at(1),
              "13007");
    EXPECT_EQ(campos(lib.associar(sessao(), kCodigo, cnpjs.c_str(), "OUTRA")).at(1), "13005");
    EXPECT_EQ(campos(lib.associar(sessao(), kCodigo, "123", kSignAC)).at(1), "13004");
    EXPECT_EQ(campos(lib.atualizar(sessao(), kCodigo)).at(1), "14000");

    const auto sale = campos(lib.enviar(sessao(), kCodigo, VendaTeste{}.xml().c_str()));
    ASSERT_EQ(sale.size(), 12u);
    EXPECT_EQ(campos(lib.comunicarCertificado(sessao(), kCodigo, "nao e um certificado")).at(1), "05003");
    EXPECT_EQ(campos(lib.comunicarCertificado(sessao(), kCodigo, readFile(certificado()).c_str())).at(1), "05000");
    const auto logs = campos(lib.extrairLogs(sessao(), kCodigo));
    ASSERT_EQ(logs.size(), 6u);
    EXPECT_EQ(logs[1], "15000");
    // The logs hold the key of the sale issued above, but never the activation code.
    const std::string text = base64Decode(logs[5]);
    EXPECT_NE(text.find(sale[8]), std::string::npos);
    EXPECT_EQ(text.find(kCodigo), std::string::npos);
    EXPECT_EQ(campos(lib.extrairLogs(sessao(), "00000000")).at(1), "15001");
}

// CORVANE_SAT_EMULADOR, else $XDG_DATA_HOME/CorvanePDV/sat-emulador, else
// ~/.local/share/CorvanePDV/sat-emulador; a folder that cannot be made answers xx099.
TEST_F(SatTest, PastaDeEstado)
{
    const std::string base = dir_.path().toStdString();
    const char *home = getenv("HOME");
    // HOME and XDG_DATA_HOME are saved so they can be restored after the loop.
    const std::string savedHome = home ? home : "";
    const char *xdg = getenv("XDG_DATA_HOME");
    const std::string savedXdg = xdg ? xdg : "";
    struct Case {
        const char *name;
        std::string env, xdg, home;
        std::string folder; // empty: none can be made
    };
    // The environment variable wins over XDG_DATA_HOME, which wins over HOME; a folder under /proc
    // cannot be made, so consultar answers 08099.
    const Case cases[] = {
        {"variável", base + "/a/b", base + "/xdg", base + "/home", base + "/a/b"},
        {"XDG_DATA_HOME", "", base + "/xdg", base + "/home", base + "/xdg/CorvanePDV/sat-emulador"},
        {"HOME", "", "", base + "/home", base + "/home/.local/share/CorvanePDV/sat-emulador"},
        {"pasta impossível", "/proc/corvane-sat", "", base + "/home", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto &[name, value] :
             {std::pair{"CORVANE_SAT_EMULADOR", c.env}, std::pair{"XDG_DATA_HOME", c.xdg}, std::pair{"HOME", c.home}}) {
            // An empty value unsets the variable rather than setting it to an empty string, so the
            // next place in the order is used.
            if (value.empty())
                unsetenv(name);
            else
                setenv(name, value.c_str(), 1);
        }
        const auto r = campos(lib.consultar(sessao()));
        ASSERT_EQ(r.size(), 5u);
        EXPECT_EQ(r[1], c.folder.empty() ? "08099" : "08000") << r[2];
        if (!c.folder.empty()) {
            // The chosen folder must then hold sessoes.txt.
            EXPECT_TRUE(std::filesystem::exists(c.folder + "/sessoes.txt"));
        }
    }
    // A value saved as empty is unset, not set to an empty string.
    for (const auto &[name, value] : {std::pair{"HOME", savedHome}, std::pair{"XDG_DATA_HOME", savedXdg}}) {
        if (value.empty())
            unsetenv(name);
        else
            setenv(name, value.c_str(), 1);
    }
}
