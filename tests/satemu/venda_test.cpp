// EnviarDadosVenda and CancelarUltimaVenda: what is emitted, signed and kept, what is refused, and
// the sessions a till uses to learn the outcome of a call it lost.

#include "satemu.h"

#include <sys/stat.h>

using namespace satemu_test;

namespace {

// Verifies with xmlsec1 rather than signing. An empty result means the signature checks against
// the certificate; otherwise the tool's output is returned for the assertion message. --id-attr:Id
// infCFe lets the signature reference find infCFe by its Id attribute.
std::string sign(const std::string &xmlFile, const std::string &cert)
{
    const ProgramRun r =
        run(QStringLiteral("xmlsec1"),
            {QStringLiteral("--verify"), QStringLiteral("--enabled-key-data"), QStringLiteral("rsa"),
             QStringLiteral("--pubkey-cert-pem"), QString::fromStdString(cert), QStringLiteral("--id-attr:Id"),
             QStringLiteral("infCFe"), QString::fromStdString(xmlFile)});
    return r.exitCode == 0 ? std::string() : "xmlsec1: " + r.output;
}

long long nCFe(const std::string &chave)
{
    // Skips the 3-character CFe prefix and the 31 key digits before nCFe, then parses the six
    // digits at offset 34, so 000002 gives 2.
    return std::stoll(chave.substr(3 + 31, 6));
}

} // namespace

// The check digit helper of these tests against the published key, and against a digit changed.
TEST(ChaveCFe, DigitoDoExemploPublicado)
{
    // The key's last digit is its check digit, and only the first 43 digits feed digitoChave.
    const std::string key = "35150708723218000186599000040190000215133408";
    EXPECT_EQ(digitoChave(key.substr(0, 43)), '8');
    std::string changed = key;
    changed[31] = '1'; // nCFe 000021 → 100021
    EXPECT_NE(digitoChave(changed.substr(0, 43)), '8');
}

// A sale emitted: the reply's twelve fields, the key, the signed XML that xmlsec1 accepts with the
// device's certificate, the QR code signature that openssl accepts with its public key, and the
// CF-e kept under cfe/.
TEST_F(SatTest, VendaEmitidaAssinadaEGuardada)
{
    VendaTeste v;
    v.dest = "<CPF>52998224725</CPF><xNome>Maria da Silva</xNome>";
    // The session is kept so it can be compared with field 0 of the reply.
    const int s = sessao();
    const auto r = campos(lib.enviar(s, kCodigo, v.xml().c_str()));
    // On a short reply the message shows the code and text fields, when there are any.
    ASSERT_EQ(r.size(), 12u) << (r.empty() ? "" : r[1] + " " + r[3]);
    EXPECT_EQ(r[0], std::to_string(s));
    EXPECT_EQ(r[1], "06000");
    EXPECT_EQ(r[2], "0000");
    EXPECT_FALSE(r[3].empty());
    EXPECT_EQ(r[9], "10.00");
    EXPECT_EQ(r[10], "52998224725");
    ASSERT_EQ(r[7].size(), 14u);

    const std::string chave = r[8];
    ASSERT_EQ(chave.size(), 47u);
    ASSERT_EQ(chave.substr(0, 3), "CFe");
    // Layout checked below: 2 fixed digits, year and month, the emitter CNPJ, 2 fixed digits, 9
    // fixed digits, the 6-digit nCFe, the 6-digit cNF and the check digit, 44 digits in all.
    const std::string k = chave.substr(3);
    EXPECT_EQ(k.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_EQ(k.substr(0, 2), "35");
    EXPECT_EQ(k.substr(2, 4), r[7].substr(2, 4)); // AAMM
    EXPECT_EQ(k.substr(6, 14), kEmitente);
    EXPECT_EQ(k.substr(20, 2), "59");
    EXPECT_EQ(k.substr(22, 9), "900004019");
    EXPECT_EQ(k.substr(31, 6), "000001");
    EXPECT_EQ(digitoChave(k.substr(0, 43)), k[43]);

    const std::string xml = base64Decode(r[6]);
    // rfind at position 0 checks that the decoded XML starts with the declaration.
    ASSERT_EQ(xml.rfind("<?xml", 0), 0u);
    EXPECT_NE(xml.find("Id=\"" + chave + "\""), std::string::npos);
    EXPECT_EQ(valor(xml, "cNF"), k.substr(37, 6));
    EXPECT_EQ(valor(xml, "cDV"), k.substr(43));
    EXPECT_EQ(valor(xml, "nCFe"), "000001");
    EXPECT_EQ(valor(xml, "dEmi") + valor(xml, "hEmi"), r[7]);
    EXPECT_EQ(valor(xml, "tpAmb"), "2");
    EXPECT_EQ(valor(xml, "signAC"), kSignAC);
    EXPECT_EQ(valor(xml, "assinaturaQRCODE"), r[11]);
    EXPECT_EQ(valor(xml, "CPF"), "52998224725");
    EXPECT_EQ(valor(xml, "vCFe"), "10.00");
    EXPECT_EQ(valor(xml, "vTroco"), "0.00");
    const auto end = xml.rfind("</Signature></CFe>");
    ASSERT_NE(end, std::string::npos) << "the signature is the last child of CFe";
    // Only newlines may follow the closing tag.
    EXPECT_EQ(xml.find_first_not_of("\n", end + std::string("</Signature></CFe>").size()), std::string::npos);

    const std::string file = salvar(r, "venda.xml");
    // The untouched XML must verify, and the altered copy below must not.
    EXPECT_EQ(sign(file, certificado()), "");
    // The signature covers the content.
    std::string changed = xml;
    // Eleven characters cover <vCFe> and the five characters of 10.00.
    changed.replace(changed.find("<vCFe>10.00"), 11, "<vCFe>10.01");
    writeFile(file, changed);
    EXPECT_NE(sign(file, certificado()), "");

    // The QR code's signed text: key|AAAAMMDDhhmmss|vCFe|CPF.
    const std::string tmp = dir_.path().toStdString();
    const ProgramRun pub = run(QStringLiteral("openssl"),
                               {QStringLiteral("x509"), QStringLiteral("-in"), QString::fromStdString(certificado()),
                                QStringLiteral("-pubkey"), QStringLiteral("-noout")});
    ASSERT_EQ(pub.exitCode, 0) << pub.output;
    writeFile(tmp + "/pub.pem", pub.output);
    writeFile(tmp + "/qr.sig", base64Decode(r[11]));
    const auto verify = [&](const std::string &text) {
        writeFile(tmp + "/qr.txt", text);
        return run(QStringLiteral("openssl"),
                   {QStringLiteral("dgst"), QStringLiteral("-sha256"), QStringLiteral("-verify"),
                    QString::fromStdString(tmp + "/pub.pem"), QStringLiteral("-signature"),
                    QString::fromStdString(tmp + "/qr.sig"), QString::fromStdString(tmp + "/qr.txt")});
    };
    // The signed text must match exactly, so the same fields with 10.01 must fail.
    const ProgramRun ok = verify(k + "|" + r[7] + "|10.00|52998224725");
    EXPECT_EQ(ok.exitCode, 0) << ok.output;
    EXPECT_NE(verify(k + "|" + r[7] + "|10.01|52998224725").exitCode, 0);

    // The copy kept under cfe/ is byte for byte the XML the reply carried.
    EXPECT_EQ(readFile(state_ + "/cfe/" + chave + ".xml"), xml);
    struct stat st {};
    ASSERT_EQ(stat((state_ + "/chave.pem").c_str(), &st), 0);
    // The private key file may only be read and written by its owner.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// vProd = qCom × vUnCom rounded (A) or truncated (T) to the cent, vItem with the item's discount and
// surcharge, the subtotal discount shared among the items, the taxes and totals, and the change.
TEST_F(SatTest, TotaisArredondamentoETroco)
{
    const std::string pis = "<PISAliq><CST>01</CST><vBC>10.00</vBC><pPIS>0.0165</pPIS></PISAliq>";
    const std::string cofins = "<COFINSAliq><CST>01</CST><vBC>10.00</vBC><pCOFINS>0.0760</pCOFINS></COFINSAliq>";
    ItemTeste comDescontoEImpostos = item("2.0000", "5.00");
    comDescontoEImpostos.descOutro = "<vDesc>1.50</vDesc><vOutro>0.25</vOutro>";
    comDescontoEImpostos.icms = "<ICMSSN102><Orig>0</Orig><CSOSN>102</CSOSN></ICMSSN102>";
    comDescontoEImpostos.pis = pis;
    comDescontoEImpostos.cofins = cofins;
    struct Case {
        const char *name;
        std::vector<ItemTeste> itens;
        std::string total;
        std::string pgto;
        std::vector<std::string> vProd, vItem;
        std::string vICMS, vPIS, vCOFINS, vDesc, vOutro, vCFe, vTroco;
    };
    // 1.5 × 2.33 = 3.495, so A gives 3.50 and T gives 3.49, with change of 1.50 or 1.51; 18% ICMS
    // is 0.630 or 0.6282, both shown as 0.63. 0.333 × 9.99 = 3.32667 gives 3.33 under A and 3.32
    // under T, 6.65 in all. In the fourth case vProd is 2 × 5.00 = 10.00, vItem is 10.00 − 1.50 +
    // 0.25 = 8.75, PIS is 10.00 × 0.0165 = 0.165 shown as 0.17, and COFINS is 0.76.
    const Case cases[] = {
        {"A arredonda 3.495 para cima",
         {item("1.5000", "2.33", "A")},
         "",
         "<MP><cMP>01</cMP><vMP>5.00</vMP></MP>",
         {"3.50"},
         {"3.50"},
         "0.63",
         "0.00",
         "0.00",
         "0.00",
         "0.00",
         "3.50",
         "1.50"},
        {"T trunca 3.495",
         {item("1.5000", "2.33", "T")},
         "",
         "<MP><cMP>01</cMP><vMP>5.00</vMP></MP>",
         {"3.49"},
         {"3.49"},
         "0.63",
         "0.00",
         "0.00",
         "0.00",
         "0.00",
         "3.49",
         "1.51"},
        {"três decimais no preço e peso",
         {item("0.3330", "9.990", "A"), item("0.3330", "9.990", "T")},
         "",
         "<MP><cMP>01</cMP><vMP>6.65</vMP></MP>",
         {"3.33", "3.32"},
         {"3.33", "3.32"},
         "1.20",
         "0.00",
         "0.00",
         "0.00",
         "0.00",
         "6.65",
         "0.00"},
        {"desconto e acréscimo do item, PIS e COFINS por alíquota",
         {comDescontoEImpostos},
         "",
         "<MP><cMP>03</cMP><vMP>8.75</vMP><cAdmC>004</cAdmC></MP>",
         {"10.00"},
         {"8.75"},
         "0.00",
         "0.17",
         "0.76",
         "1.50",
         "0.25",
         "8.75",
         "0.00"},
        {"desconto no subtotal rateado, dois pagamentos e troco",
         {item("1.0000", "3.00", "A"), item("1.0000", "7.00", "A")},
         "<DescAcrEntr><vDescSubtot>1.00</vDescSubtot></DescAcrEntr>",
         "<MP><cMP>04</cMP><vMP>5.00</vMP></MP><MP><cMP>01</cMP><vMP>20.00</vMP></MP>",
         {"3.00", "7.00"},
         {"3.00", "7.00"},
         "1.80",
         "0.00",
         "0.00",
         "0.00",
         "0.00",
         "9.00",
         "16.00"},
        {"acréscimo no subtotal",
         {item("3.0000", "1.99", "A")},
         "<DescAcrEntr><vAcresSubtot>0.03</vAcresSubtot></DescAcrEntr>",
         "<MP><cMP>17</cMP><vMP>6.00</vMP></MP>",
         {"5.97"},
         {"5.97"},
         "1.07",
         "0.00",
         "0.00",
         "0.00",
         "0.00",
         "6.00",
         "0.00"},
    };
    // In the fifth case 3.00 + 7.00 − 1.00 = 9.00 against 25.00 paid leaves 16.00 change. Its
    // vICMS of 1.80 is 18% of the 10.00 before the subtotal discount, and vItem stays at 3.00 and
    // 7.00. In the last case 3 × 1.99 = 5.97 plus 0.03 makes vCFe 6.00, and 1.07 is 18% of 5.97.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VendaTeste v;
        v.itens = c.itens;
        v.total = c.total;
        v.pgto = c.pgto;
        const auto r = vender(v);
        ASSERT_EQ(r.size(), 12u) << (r.size() > 3 ? r[1] + " " + r[3] : "");
        ASSERT_EQ(r[1], "06000");
        EXPECT_EQ(r[9], c.vCFe);
        const std::string xml = base64Decode(r[6]);
        const auto prods = valores(xml, "vProd");
        // The items' vProd, then ICMSTot's.
        ASSERT_EQ(prods.size(), c.itens.size() + 1);
        EXPECT_EQ(std::vector<std::string>(prods.begin(), prods.end() - 1), c.vProd);
        EXPECT_EQ(valores(xml, "vItem"), c.vItem);
        // Totals are read from inside ICMSTot so that an item's own vICMS, vPIS, vCOFINS, vDesc or
        // vOutro is not picked up first.
        const std::string icmsTot = valor(xml, "ICMSTot");
        EXPECT_EQ(valor(icmsTot, "vICMS"), c.vICMS);
        EXPECT_EQ(valor(icmsTot, "vPIS"), c.vPIS);
        EXPECT_EQ(valor(icmsTot, "vCOFINS"), c.vCOFINS);
        EXPECT_EQ(valor(icmsTot, "vDesc"), c.vDesc);
        EXPECT_EQ(valor(icmsTot, "vOutro"), c.vOutro);
        EXPECT_EQ(valor(xml, "vCFe"), c.vCFe);
        EXPECT_EQ(valor(xml, "vTroco"), c.vTroco);
    }
}

TEST_F(SatTest, RateioDoDescontoNoSubtotal)
{
    VendaTeste v;
    v.itens = {item("1.0000", "3.00", "A"), item("1.0000", "7.00", "A"), item("1.0000", "0.01", "A")};
    v.total = "<DescAcrEntr><vDescSubtot>1.00</vDescSubtot></DescAcrEntr>";
    const auto r = vender(v);
    ASSERT_EQ(r.size(), 12u);
    const std::string xml = base64Decode(r[6]);
    // 1.00 × 3.00/10.01 = 0.2997, × 7.00/10.01 = 0.6993, × 0.01/10.01 = 0.0010: the two cents left after
    // rounding down go to the largest fractions, none to the one-cent item.
    EXPECT_EQ(valores(xml, "vRatDesc"), (std::vector<std::string>{"0.30", "0.70"}));
    // 10.01 − 1.00 = 9.01. Only two vRatDesc elements are expected, so the one-cent item carries
    // none.
    EXPECT_EQ(valor(xml, "vCFe"), "9.01");
    EXPECT_EQ(valor(xml, "vDescSubtot"), "1.00");
}

// Each refusal answers its code in the six-field shape and emits nothing: no CF-e kept, the
// counter where it was.
TEST_F(SatTest, RejeicoesNaoEmitemNada)
{
    // One sale comes first, so nCFe 1 is used and the next accepted sale must be 2 if no refusal
    // consumed a number.
    ASSERT_EQ(vender(VendaTeste{}).at(1), "06000");
    struct Case {
        const char *name;
        std::function<void(VendaTeste &)> change;
        const char *codigo;
        const char *eeeee;
        const char *cccc; // nullptr: any
    };
    // Each case changes one piece of the default sale, or only the activation code, so that piece
    // alone explains the refusal. XML mal formado leaves <CPF> unclosed inside dest.
    const Case cases[] = {
        {"código de ativação errado", [](VendaTeste &) {}, "87654321", "06001", "0000"},
        {"outro emitente", [](VendaTeste &v) { v.emitente = "61099008000141"; }, kCodigo, "06004", nullptr},
        {"outra software house", [](VendaTeste &v) { v.cnpjSoftwareHouse = "14200166000166"; }, kCodigo, "06003",
         nullptr},
        {"outro signAC", [](VendaTeste &v) { v.signAC = "ASSINATURA QUALQUER"; }, kCodigo, "06004", nullptr},
        {"CPF com dígito errado", [](VendaTeste &v) { v.dest = "<CPF>52998224724</CPF>"; }, kCodigo, "06010", "1040"},
        {"CPF curto", [](VendaTeste &v) { v.dest = "<CPF>5299822472</CPF>"; }, kCodigo, "06010", "1040"},
        {"CNPJ do destinatário errado", [](VendaTeste &v) { v.dest = "<CNPJ>08723218000187</CNPJ>"; }, kCodigo, "06010",
         "1040"},
        {"sem pagamento", [](VendaTeste &v) { v.pgto = ""; }, kCodigo, "06010", "1002"},
        {"pagamento insuficiente", [](VendaTeste &v) { v.pgto = "<MP><cMP>01</cMP><vMP>9.99</vMP></MP>"; }, kCodigo,
         "06010", "1081"},
        {"meio de pagamento desconhecido", [](VendaTeste &v) { v.pgto = "<MP><cMP>07</cMP><vMP>10.00</vMP></MP>"; },
         kCodigo, "06010", "1080"},
        {"onze meios de pagamento",
         [](VendaTeste &v) {
             // Eleven payments of 1.00 add up to 11.00 and cover the 10.00 sale, so only the
             // number of MP groups can cause the refusal.
             v.pgto.clear();
             for (int i = 0; i < 11; ++i)
                 v.pgto += "<MP><cMP>01</cMP><vMP>1.00</vMP></MP>";
         },
         kCodigo, "06010", "1002"},
        {"versaoDadosEnt 0.06", [](VendaTeste &v) { v.versao = "0.06"; }, kCodigo, "06010", "1010"},
        {"numeroCaixa com um dígito", [](VendaTeste &v) { v.caixa = "1"; }, kCodigo, "06010", "1020"},
        {"nenhum item", [](VendaTeste &v) { v.itens.clear(); }, kCodigo, "06010", "1002"},
        {"quantidade com duas casas", [](VendaTeste &v) { v.itens[0].qCom = "1.00"; }, kCodigo, "06010", "1051"},
        {"indRegra desconhecido", [](VendaTeste &v) { v.itens[0].indRegra = "X"; }, kCodigo, "06010", "1051"},
        {"desconto maior que o item", [](VendaTeste &v) { v.itens[0].descOutro = "<vDesc>10.00</vDesc>"; }, kCodigo,
         "06010", "1052"},
        {"CST de ICMS fora do grupo",
         [](VendaTeste &v) { v.itens[0].icms = "<ICMS00><Orig>0</Orig><CST>40</CST><pICMS>18.00</pICMS></ICMS00>"; },
         kCodigo, "06010", "1060"},
        {"grupo de PIS desconhecido", [](VendaTeste &v) { v.itens[0].pis = "<PISXX><CST>49</CST></PISXX>"; }, kCodigo,
         "06010", "1060"},
        {"XML mal formado", [](VendaTeste &v) { v.dest = "<CPF>"; }, kCodigo, "06010", "1001"},
    };
    const std::size_t antes = emitidos();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VendaTeste v;
        c.change(v);
        const auto r = vender(v, c.codigo);
        // Refusals come in six fields, against twelve for an emitted sale.
        ASSERT_EQ(r.size(), 6u);
        EXPECT_EQ(r[1], c.eeeee) << r[3];
        if (c.cccc) {
            EXPECT_EQ(r[2], c.cccc) << r[3];
        }
        EXPECT_FALSE(r[3].empty());
        // Only the 06010 rejections are expected to open with "Rejeição: ".
        if (std::string(c.eeeee) == "06010") {
            EXPECT_EQ(r[3].rfind("Rejeição: ", 0), 0u) << r[3];
        }
    }
    EXPECT_EQ(emitidos(), antes);
    const auto next = vender(VendaTeste{});
    ASSERT_EQ(next.size(), 12u);
    // The result is 2 however many cases ran, so no refusal advanced the counter.
    EXPECT_EQ(nCFe(next[8]), 2);
}

// The device's state and the one-shot answers set in emulador.ini.
TEST_F(SatTest, EstadoDoEquipamentoERespostaProgramada)
{
    struct Case {
        const char *ini;
        const char *eeeee;
        const char *cccc;
    };
    // ini rewrites emulador.ini for each case, so each setting applies alone. proxima_venda gives
    // the next sale either a bare code or the code, cccc and message separated by |.
    const Case cases[] = {
        {"estado=1\n", "06007", "0000"},
        {"estado=2\n", "06006", "0000"},
        {"estado=3\n", "06008", "0000"},
        {"estado=4\n", "06007", "0000"},
        {"ativado=0\n", "06002", "0000"},
        {"proxima_venda=06098\n", "06098", "0000"},
        {"proxima_venda=06010|1999|Rejeição: erro programado\n", "06010", "1999"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ini);
        ini(c.ini);
        const auto r = vender(VendaTeste{});
        ASSERT_EQ(r.size(), 6u);
        EXPECT_EQ(r[1], c.eeeee);
        EXPECT_EQ(r[2], c.cccc);
    }
    EXPECT_EQ(readFile(state_ + "/emulador.ini"), "") << "proxima_venda is cleared once used";
    // Neither a device state nor a programmed answer kept a CF-e.
    EXPECT_EQ(emitidos(), 0u);
    // With the settings file now empty, the first real sale is still number 1.
    const auto r = vender(VendaTeste{});
    ASSERT_EQ(r.size(), 12u);
    EXPECT_EQ(nCFe(r[8]), 1);
}

// The counter is on disk: a new load of the library goes on from it; dEmi/hEmi and key follow it.
TEST_F(SatTest, NumeroDoCFeSobreviveANovaCarga)
{
    const auto first = vender(VendaTeste{});
    ASSERT_EQ(first.size(), 12u);
    // close and open load the library again, so the count must carry on from the state folder.
    lib.close();
    lib.open();
    const auto second = vender(VendaTeste{});
    ASSERT_EQ(second.size(), 12u);
    EXPECT_EQ(nCFe(second[8]), nCFe(first[8]) + 1);
    EXPECT_EQ(valor(base64Decode(second[6]), "nCFe"), "000002");
    // The QR signatures differ because each signed text holds its own key.
    EXPECT_NE(first[11], second[11]);
    // After 999999 the count starts again at 1.
    writeFile(state_ + "/ncfe.txt", "999999\n");
    const auto third = vender(VendaTeste{});
    ASSERT_EQ(third.size(), 12u);
    EXPECT_EQ(valor(base64Decode(third[6]), "nCFe"), "000001");
}

// A session number is used once among the last 100; an invalid or repeated one answers xx097 and
// changes nothing.
TEST_F(SatTest, SessaoRepetidaOuInvalida)
{
    const int s = sessao();
    ASSERT_EQ(campos(lib.enviar(s, kCodigo, VendaTeste{}.xml().c_str())).at(1), "06000");
    // The used session s, zero, a negative number and 1000000 are each refused by both
    // EnviarDadosVenda and ConsultarSAT, and ConsultarSAT answers in five fields.
    for (int bad : {s, 0, -5, 1000000}) {
        SCOPED_TRACE(bad);
        const auto r = campos(lib.enviar(bad, kCodigo, VendaTeste{}.xml().c_str()));
        ASSERT_EQ(r.size(), 6u);
        EXPECT_EQ(r[1], "06097");
        const auto c = campos(lib.consultar(bad));
        ASSERT_EQ(c.size(), 5u);
        EXPECT_EQ(c[1], "08097");
    }
    // Only the first sale was kept.
    EXPECT_EQ(emitidos(), 1u);
    // Beyond the last 100 the number may come again.
    const auto first = campos(lib.consultar(555555));
    ASSERT_EQ(first.at(1), "08000");
    EXPECT_EQ(first.at(0), "555555");
    // 100 newer sessions push 555555 out of the last 100, so it is accepted again.
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(campos(lib.consultar(sessao())).at(1), "08000");
    EXPECT_EQ(campos(lib.consultar(555555)).at(1), "08000");
    // s is now more than 100 sessions back, so its reply can no longer be looked up and it gets
    // the same 11003 as a session never used.
    EXPECT_EQ(campos(lib.consultarSessao(sessao(), kCodigo, s)).at(1), "11003");
}

// A lost reply: the CF-e was emitted; the session and the last fiscal session tell the till so.
TEST_F(SatTest, ConsultarNumeroSessaoEUltimaSessaoFiscal)
{
    // Before any sale there is no last fiscal session.
    EXPECT_EQ(campos(lib.ultimaSessaoFiscal(sessao(), kCodigo)).at(1), "19003");
    const int s = sessao();
    // The reply is copied at once, so the comparisons do not depend on the library's buffer
    // surviving later calls.
    const std::string reply = lib.enviar(s, kCodigo, VendaTeste{}.xml().c_str());
    ASSERT_EQ(campos(reply.c_str()).at(1), "06000");
    // Both lookups return the sale's reply byte for byte.
    EXPECT_EQ(lib.consultarSessao(sessao(), kCodigo, s), reply);
    EXPECT_EQ(lib.ultimaSessaoFiscal(sessao(), kCodigo), reply);

    const int status = sessao();
    const std::string statusReply = lib.status(status, kCodigo);
    // Non-fiscal calls are recorded as well, so a status reply can be looked up by its session
    // too.
    EXPECT_EQ(lib.consultarSessao(sessao(), kCodigo, status), statusReply);

    const auto unknown = campos(lib.consultarSessao(sessao(), kCodigo, 987654));
    ASSERT_EQ(unknown.size(), 5u);
    EXPECT_EQ(unknown[1], "11003");
    // A wrong activation code is refused with its own code even though s exists.
    EXPECT_EQ(campos(lib.consultarSessao(sessao(), "00000000", s)).at(1), "11001");

    // sem_resposta makes the call return an empty string while the sale is still emitted as nCFe
    // 2.
    ini("proxima_venda=sem_resposta\n");
    const int lost = sessao();
    EXPECT_STREQ(lib.enviar(lost, kCodigo, VendaTeste{}.xml().c_str()), "");
    // The lost reply is found by looking up its session under a new session number.
    const auto found = campos(lib.consultarSessao(sessao(), kCodigo, lost));
    ASSERT_EQ(found.size(), 12u);
    EXPECT_EQ(found[0], std::to_string(lost));
    EXPECT_EQ(found[1], "06000");
    EXPECT_EQ(nCFe(found[8]), 2);
    EXPECT_EQ(campos(lib.ultimaSessaoFiscal(sessao(), kCodigo)), found);
}

// Only the last sale is cancelled, once; the cancellation is a signed CF-e of its own.
TEST_F(SatTest, CancelamentoDaUltimaVenda)
{
    // Two sales: older is nCFe 1 and sale is nCFe 2, the last one.
    VendaTeste v;
    v.dest = "<CNPJ>08723218000186</CNPJ>";
    const auto older = vender(v);
    ASSERT_EQ(older.size(), 12u);
    const auto sale = vender(v);
    ASSERT_EQ(sale.size(), 12u);
    const std::string chave = sale[8];

    struct Refusal {
        const char *name;
        const char *codigo;
        std::string chave;
        std::string dados;
        const char *eeeee;
    };
    // Each case differs from a valid request in one way. The older sale's key gives 07002, while
    // the right key with a chCanc naming the older sale gives 07007.
    const Refusal refusals[] = {
        {"código errado", "87654321", chave, cancelamento(chave), "07001"},
        {"venda anterior", kCodigo, older[8], cancelamento(older[8]), "07002"},
        {"chCanc de outra venda", kCodigo, chave, cancelamento(older[8]), "07007"},
        {"outro signAC", kCodigo, chave, cancelamento(chave, "OUTRA ASSINATURA"), "07007"},
        {"não é CFeCanc", kCodigo, chave, VendaTeste{}.xml(), "07007"},
    };
    for (const Refusal &c : refusals) {
        SCOPED_TRACE(c.name);
        const auto r = campos(lib.cancelar(sessao(), c.codigo, c.chave.c_str(), c.dados.c_str()));
        ASSERT_EQ(r.size(), 6u);
        EXPECT_EQ(r[1], c.eeeee) << r[3];
    }
    // A blocked device cancels nothing.
    for (const auto &[estado, eeeee] : {std::pair{"estado=1\n", "07004"}, std::pair{"estado=2\n", "07003"},
                                        std::pair{"estado=3\n", "07005"}, std::pair{"estado=4\n", "07004"}}) {
        SCOPED_TRACE(estado);
        // Each state rewrites emulador.ini, and ini("") afterwards clears it for the real
        // cancellation.
        ini(estado);
        const auto r = campos(lib.cancelar(sessao(), kCodigo, chave.c_str(), cancelamento(chave).c_str()));
        ASSERT_GE(r.size(), 2u);
        EXPECT_EQ(r[1], eeeee);
    }
    ini("");
    // The refused attempts kept nothing.
    EXPECT_EQ(emitidos(), 2u);

    const int s = sessao();
    const auto r = campos(lib.cancelar(s, kCodigo, chave.c_str(), cancelamento(chave).c_str()));
    ASSERT_EQ(r.size(), 12u) << (r.size() > 3 ? r[3] : "");
    EXPECT_EQ(r[0], std::to_string(s));
    EXPECT_EQ(r[1], "07000");
    // The cancellation carries the sale's value and buyer CNPJ but a key of its own, which takes
    // the next number, 3.
    EXPECT_EQ(r[9], sale[9]);
    EXPECT_EQ(r[10], "08723218000186");
    EXPECT_NE(r[8], chave);
    EXPECT_EQ(nCFe(r[8]), 3);
    // Characters 3 to 45 are the 43 digits and character 46 is the check digit.
    EXPECT_EQ(digitoChave(r[8].substr(3, 43)), r[8][46]);

    const std::string xml = base64Decode(r[6]);
    const std::string original = base64Decode(sale[6]);
    EXPECT_NE(xml.find("<CFeCanc>"), std::string::npos);
    EXPECT_NE(xml.find("Id=\"" + r[8] + "\""), std::string::npos);
    EXPECT_NE(xml.find("chCanc=\"" + chave + "\""), std::string::npos);
    // The sale's date and time at infCFe level, the cancellation's own in ide.
    const auto dEmi = valores(xml, "dEmi"), hEmi = valores(xml, "hEmi");
    ASSERT_EQ(dEmi.size(), 2u);
    EXPECT_EQ(dEmi[0] + hEmi[0], valor(original, "dEmi") + valor(original, "hEmi"));
    EXPECT_EQ(dEmi[1] + hEmi[1], r[7]);
    EXPECT_EQ(valor(xml, "vCFe"), sale[9]);
    EXPECT_EQ(valor(xml, "assinaturaQRCODE"), r[11]);
    // The cancellation XML verifies against the same certificate as the sale.
    EXPECT_EQ(sign(salvar(r, "canc.xml"), certificado()), "");

    // The cancellation is now the last fiscal session.
    const std::string last = lib.ultimaSessaoFiscal(sessao(), kCodigo);
    EXPECT_EQ(last, lib.consultarSessao(sessao(), kCodigo, s));
    // A second attempt gets the same code as cancelling an older sale, because the last CF-e is
    // now the cancellation itself.
    const auto again = campos(lib.cancelar(sessao(), kCodigo, chave.c_str(), cancelamento(chave).c_str()));
    ASSERT_EQ(again.size(), 6u);
    EXPECT_EQ(again[1], "07002");
    const auto status = campos(lib.status(sessao(), kCodigo));
    ASSERT_EQ(status.size(), 28u);
    EXPECT_EQ(status[20], r[8].substr(3)) << "ULTIMO_CFe is the cancellation";
}

// The sale can be cancelled within prazo_cancelamento_min (30 by default) of its emission.
TEST_F(SatTest, PrazoDoCancelamento)
{
    const auto sale = vender(VendaTeste{});
    ASSERT_EQ(sale.size(), 12u);
    const std::string chave = sale[8];
    // The sale as if emitted 31 minutes ago.
    const std::string path = state_ + "/ultima_venda.txt";
    std::string record = readFile(path);
    const auto at = record.find("emitido=");
    ASSERT_NE(at, std::string::npos);
    // Replaces the text from emitido= to the end of its line with the epoch time 31 minutes back,
    // one minute past the default limit.
    record.replace(at, record.find('\n', at) - at, "emitido=" + std::to_string(std::time(nullptr) - 31 * 60));
    writeFile(path, record);

    const auto late = campos(lib.cancelar(sessao(), kCodigo, chave.c_str(), cancelamento(chave).c_str()));
    ASSERT_EQ(late.size(), 6u);
    EXPECT_EQ(late[1], "07007");
    EXPECT_EQ(late[2], "1203");
    // The late refusal did not use up the sale: raising the limit to 45 minutes lets the same
    // request succeed.
    ini("prazo_cancelamento_min=45\n");
    EXPECT_EQ(campos(lib.cancelar(sessao(), kCodigo, chave.c_str(), cancelamento(chave).c_str())).at(1), "07000");
}
