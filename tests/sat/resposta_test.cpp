// The SAT library's replies as devices publish them: each layout, failures with and without
// CCCC, the operational status with the values devices really send, and what is not a reply.

#include "platform/sat/biblioteca.h"
#include "platform/sat/resposta.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <set>

using namespace corvane::sat;

namespace {

TEST(SatReply, LayoutsAreReadByTheirCode)
{
    // Fields are separated by '|': session, code, CCCC, message, two empty fields, the Base64 XML,
    // the timestamp, the key, the total, an empty field and the QR signature.
    const QByteArray venda = "061407|06000|0000|Emitido com sucesso + conteúdo notas.|||"
                             + QByteArray("<?xml version=\"1.0\"?><CFe/>").toBase64() +
                             "|20150718154423|CFe35150708723218000186599000040190000215133408|2.00||Z5nVq==";
    const struct {
        QByteArray texto;
        // The function the reply answers is passed with the text, since lerResposta is told which
        // call produced it.
        Funcao funcao;
        int codigo;
        const char *cccc, *mensagem, *chave;
    } casos[] = {
        {venda, Funcao::Documento, 6000, "0000", "Emitido com sucesso + conteúdo notas.",
         "CFe35150708723218000186599000040190000215133408"},
        // Failures: with CCCC (six fields) and without it (five).
        {"123456|06010|1999|Erro de validação do conteúdo.|||", Funcao::Documento, 6010, "1999",
         "Erro de validação do conteúdo.", ""},
        {"123456|06001|Código de ativação inválido.||", Funcao::Documento, 6001, "", "Código de ativação inválido.", ""},
        {"654321|08098|SAT em processamento. Tente novamente.||", Funcao::Padrao, 8098, "",
         "SAT em processamento. Tente novamente.", ""},
        {"000001|07000|0000|Cupom cancelado com sucesso + conteúdo CF-eSAT cancelado.|||" +
             QByteArray("<CFeCanc/>").toBase64() + "|20150718160000|CFe35150708723218000186599000040190000222222221|2.00||Qr==",
         Funcao::Documento, 7000, "0000", "Cupom cancelado com sucesso + conteúdo CF-eSAT cancelado.",
         "CFe35150708723218000186599000040190000222222221"},
    };
    // Each code string is read as a number (06000 becomes 6000); a reply of five fields has no
    // CCCC, so cccc is empty and the message is taken from the third field.
    for (const auto &c : casos) {
        const Resposta r = lerResposta(c.texto, c.funcao);
        EXPECT_EQ(r.codigo, c.codigo) << c.texto.constData();
        EXPECT_EQ(r.cccc, c.cccc);
        EXPECT_EQ(r.mensagem, QString::fromUtf8(c.mensagem));
        EXPECT_EQ(r.chaveConsulta, c.chave);
    }
    const Resposta r = lerResposta(venda, Funcao::Documento);
    EXPECT_EQ(r.numeroSessao, "061407");
    // xml() decodes arquivoCFeBase64.
    EXPECT_EQ(r.xml(), "<?xml version=\"1.0\"?><CFe/>");
    {
        // Base64 wrapped in lines decodes the same.
        Resposta quebrada = r;
        // A CRLF is inserted at position 8 of the Base64 text; the decoded XML must not change.
        quebrada.arquivoCFeBase64.insert(8, QStringLiteral("\r\n"));
        EXPECT_EQ(quebrada.xml(), r.xml());
    }
    // The key loses its CFe prefix, and the empty customer field keeps its place.
    EXPECT_EQ(r.qrCode(), "35150708723218000186599000040190000215133408|20150718154423|2.00||Z5nVq==");
    EXPECT_EQ(r.texto(), "06000 - Emitido com sucesso + conteúdo notas.");
    // CCCC 0000 is left out of the text, while 1999 is appended in parentheses.
    EXPECT_EQ(lerResposta("123456|06010|1999|Rejeição|||", Funcao::Documento).texto(), "06010 - Rejeição (1999)");

    // Not a reply of a SAT library: no code, the text kept.
    for (const QByteArray &lixo : {QByteArray(), QByteArray("\n"), QByteArray("erro de comunicação"),
                                   QByteArray("123|6000|x"), QByteArray("123456|0600A|x||")}) {
        const Resposta r = lerResposta(lixo, Funcao::Documento);
        EXPECT_FALSE(r.valida()) << lixo.constData();
        // The raw input is kept in bruto even when it is no reply, so it can still be shown.
        EXPECT_EQ(r.bruto, QString::fromUtf8(lixo));
    }
    // Latin-1 from a library that does not speak UTF-8.
    EXPECT_EQ(lerResposta("123456|10001|C\xf3" "digo de ativa\xe7\xe3o inv\xe1lido||", Funcao::Status).mensagem,
              QString::fromUtf8("Código de ativação inválido"));
}

TEST(SatReply, OperationalStatusAsTheTapeShowsIt)
{
    // TIPO_LAN arrives as "static" with a newline, which s.tipoLan must not keep.
    const QByteArray texto = "002541|10000|Resposta com Sucesso.|||900004019|static\n|010.000.000.108|30:40:03:19:19:40|"
                             "255.255.255.000|010.000.000.001|010.000.000.001|000.000.000.000|CONECTADO|ALTO|"
                             "1870127104|0 BYTES|20150719102047|01.00.00|00.07|"
                             "35150708723218000186599000040190000215133408|00000000000000000000000000000000000000000000|"
                             "00000000000000000000000000000000000000000000||20150719100000|20150101|20250101|2";
    const Resposta r = lerResposta(texto, Funcao::Status);
    ASSERT_EQ(r.codigo, 10000);
    ASSERT_EQ(r.campos.size(), 28);
    const StatusOperacional s = StatusOperacional::de(r);
    EXPECT_EQ(s.tipoLan, "static");
    const QStringList linhas = s.linhas();
    // Only 17 lines come from the 28 fields: LAN_MAC follows NSERIE directly. Each label is padded
    // with dots to 15 characters before ": ", and dates such as 20150719102047 are shown as
    // 19/07/2015 10:20:47.
    ASSERT_EQ(linhas.size(), 17);
    EXPECT_EQ(linhas[0], "NSERIE.........: 900004019");
    EXPECT_EQ(linhas[1], "LAN_MAC........: 30:40:03:19:19:40");
    EXPECT_EQ(linhas[4], "MT_TOTAL.......: 1870127104");
    EXPECT_EQ(linhas[5], "MT_USADA.......: 0 BYTES");
    EXPECT_EQ(linhas[6], "DH_ATUAL.......: 19/07/2015 10:20:47");
    EXPECT_EQ(linhas[12], "DH_CFe.........: ");   // none yet
    EXPECT_EQ(linhas[14], "CERT_EMISSAO...: 01/01/2015");
    // State 2 is worded as BLOQUEIO CONTRIBUINTE.
    EXPECT_EQ(linhas[16], "ESTADO_OPERACAO: BLOQUEIO CONTRIBUINTE");

    // A short reply (a failure) leaves the fields empty.
    EXPECT_TRUE(StatusOperacional::de(lerResposta("1|10001|Código inválido||", Funcao::Status)).nserie.isEmpty());
}

TEST(SatSessions, SixDigitsNeverOneOfTheLast100EvenAfterARestart)
{
    QTemporaryDir dir;
    const QString arquivo = dir.filePath("sessoes.txt");
    std::vector<int> todas;
    {
        // 150 draws fill the window of 100 and push the oldest 50 out of it.
        Sessoes s(arquivo);
        for (int i = 0; i < 150; ++i)
            todas.push_back(s.proxima());
        EXPECT_EQ(s.recentes().size(), 100u);
    }
    for (int n : todas) {
        EXPECT_GE(n, 100000);
        EXPECT_LE(n, 999999);
    }
    // A till started again knows the last 100 and gives none of them.
    Sessoes depois(arquivo);
    ASSERT_EQ(depois.recentes().size(), 100u);
    // The second Sessoes reads the file the first one left: the last 100 numbers issued, in the
    // order they were given.
    EXPECT_TRUE(std::equal(depois.recentes().begin(), depois.recentes().end(), todas.end() - 100));
    for (int i = 0; i < 100; ++i) {
        const int n = depois.proxima();
        // Still remembered at this call: the old ones not yet pushed out.
        const std::set<int> lembradas(todas.end() - 100 + i, todas.end());
        EXPECT_EQ(lembradas.count(n), 0u) << i;
    }
}

// Pending documents outlive the program; one marked again keeps only its newest session.
TEST(SatSessions, PendingDocumentsAfterARestart)
{
    QTemporaryDir dir;
    const QString arquivo = dir.filePath("sessoes.txt");
    {
        Sessoes s(arquivo);
        // venda 12 is marked twice; only its newest session, 654321, must survive, and venda 13 is
        // marked and then concluded.
        s.marcar("venda 12", 123456);
        s.marcar("cancelamento 9", 222222);
        s.marcar("venda 12", 654321);
        s.marcar("venda 13", 111111);
        s.concluir("venda 13");
    }
    Sessoes depois(arquivo);
    EXPECT_EQ(depois.pendente("venda 12"), 654321);
    EXPECT_EQ(depois.pendente("cancelamento 9"), 222222);
    EXPECT_EQ(depois.pendente("venda 13"), std::nullopt);
    EXPECT_EQ(depois.pendente("venda 1"), std::nullopt);
    depois.concluir("venda 12");
    // concluir reaches the file too: a fresh Sessoes on the same file no longer finds venda 12.
    EXPECT_EQ(Sessoes(arquivo).pendente("venda 12"), std::nullopt);
}

TEST(SatLibrary, WhatCannotBeLoadedIsWorded)
{
    // Messages are compared by prefix, since a failed load appends the loader's own text after the
    // colon.
    const struct {
        const char *arquivo;
        int modelo;
        const char *mensagem;
    } casos[] = {
        {"/nao/existe/libsat.so", 1, "Não foi possível carregar a biblioteca do SAT (/nao/existe/libsat.so): "},
        {"", 1, "Biblioteca do SAT não configurada."},
        {"libc.so.6", 1, "Não foi possível carregar a biblioteca do SAT (libc.so.6): a função ConsultarSAT não existe nela."},
        {"libc.so.6", 0, "Modelo de SAT não configurado (0)."},
        {"libc.so.6", 3, "O modelo de SAT 3 (MF-e com integrador) não é suportado neste PDV."},
    };
    for (const auto &c : casos) {
        try {
            Biblioteca b(QString::fromUtf8(c.arquivo), c.modelo);
            // Reached only if the constructor did not throw.
            ADD_FAILURE() << c.arquivo;
        } catch (const SatErro &e) {
            EXPECT_TRUE(e.mensagem().startsWith(QString::fromUtf8(c.mensagem))) << qPrintable(e.mensagem());
        }
    }
}

} // namespace
