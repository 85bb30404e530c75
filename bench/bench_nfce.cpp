// An NFC-e of 100 lines written, signed, given its QR code and checked against the schema, beside
// the bare minimum of the same work: one RSA-2048 signature of a SHA-1 digest with the same key.
//
//   bench/run-bench --benchmark_filter=Nfce

#include "platform/nfce/accesskey.h"
#include "platform/nfce/certificate.h"
#include "platform/nfce/issuer.h"
#include "support/testcert.h"

#include <benchmark/benchmark.h>

#include <openssl/evp.h>

using namespace corvane;
using namespace corvane::nfce;

namespace {

// The CNPJ here is the same one `documento` gives the emitter, so the document is signed with a
// certificate issued to its own emitter.
test::TestCertOptions opcoesCertificado()
{
    test::TestCertOptions o;
    o.cnpj = QStringLiteral("34712658000148");
    return o;
}

// Multiplies its argument by 100 before `Currency::fromUnits`; for example, c(65) passes 6500
// units.
Currency c(qint64 cents)
{
    return Currency::fromUnits(cents * 100);
}

// The product total is summed from each line's vProd, and the single cash payment equals vNF, so
// the totals stay consistent for any line count; zero lines gives an empty det list and zero
// totals.
Document documento(int linhas)
{
    Document d;
    d.ide.cUF = 35;
    d.ide.natOp = QStringLiteral("VENDA CONSUMIDOR NFC-E");
    d.ide.serie = 1;
    d.ide.nNF = 123456;
    d.ide.cNF = documentCode(987654, d.ide.nNF);
    d.ide.dhEmi = QDateTime::currentDateTimeUtc().toOffsetFromUtc(-3 * 3600);
    d.ide.cMunFG = 3550308;
    d.ide.tpAmb = 2;
    d.ide.verProc = QStringLiteral("22.05.12.2");
    d.emitter = {QStringLiteral("34712658000148"), QStringLiteral("MERCEARIA SANTA LUZIA LTDA"), QStringLiteral("SANTA LUZIA"),
                 {QStringLiteral("RUA DOS PINHEIROS"), QStringLiteral("870"), QStringLiteral("LOJA 1"), QStringLiteral("PINHEIROS"),
                  3550308, QStringLiteral("SAO PAULO"), QStringLiteral("SP"), QStringLiteral("05422001"), QStringLiteral("1138157420")},
                 QStringLiteral("147258361029"), QString(), 1};
    for (int i = 0; i < linhas; ++i) {
        Det det;
        det.cProd = QString::number(i + 1);
        det.cEAN = QStringLiteral("7891234000156");
        det.xProd = QStringLiteral("PRODUTO DE TESTE NUMERO %1").arg(i + 1);
        det.NCM = QStringLiteral("10063021");
        det.CFOP = QStringLiteral("5102");
        det.uCom = QStringLiteral("UN");
        // The quantity cycles through c(100), c(200) and c(300) as i % 3 runs 0, 1, 2.
        det.qCom = c(100 + (i % 3) * 100);
        det.vUnCom = 4.99 + i;
        // For i = 4: (499 + 400) * (1 + 4 % 3) = 899 * 2 = 1798, which is then passed to c.
        det.vProd = c(qint64((499 + i * 100) * (1 + i % 3)));
        det.icms.CSOSN = QStringLiteral("102");
        det.pis = {QStringLiteral("01"), det.vProd, c(65), c(0)};
        det.cofins = {QStringLiteral("01"), det.vProd, c(300), c(0)};
        d.total.vProd += det.vProd;
        d.det.push_back(det);
    }
    d.total.vNF = d.total.vProd;
    Payment dinheiro;
    dinheiro.vPag = d.total.vNF;
    d.pag.push_back(dinheiro);
    d.infCpl = QStringLiteral("PDV: 001 Op: 1\r\nFonte: IBPT\r\n");
    return d;
}

// Builds the test certificate and loads it from its PKCS#12 bytes; this happens once, on the first
// call to `chave()`.
struct Chave {
    Chave()
    {
        const test::TestCert t = test::makeTestCert(opcoesCertificado());
        cert = std::make_unique<Certificate>(Certificate::fromPkcs12(t.pkcs12, t.password));
    }
    std::unique_ptr<Certificate> cert;
};

Chave &chave()
{
    // The function-local static lets both benchmarks sign with one key and keeps certificate
    // generation out of every timed loop.
    static Chave k;
    return k;
}

void BM_NfceEmitir100Linhas(benchmark::State &state)
{
    // The document and settings are built once, outside the loop, so each iteration times only
    // `issue`; the counter reports the XML size from the last iteration.
    const Document d = documento(100);
    IssueSettings s;
    s.certificate = chave().cert.get();
    s.idCSC = QStringLiteral("000001");
    s.csc = QStringLiteral("0123456789ABCDEF0123456789ABCDEF0123");
    size_t bytes = 0;
    for (auto _ : state) {
        const IssuedDocument doc = issue(d, s);
        bytes = size_t(doc.xml.size());
        benchmark::DoNotOptimize(doc.xml.constData());
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_NfceEmitir100Linhas)->Unit(benchmark::kMillisecond);

// The minimum: one RSA-2048 PKCS#1 v1.5 signature over a SHA-1 digest, with the same key.
void BM_NfceAssinaturaRsaNua(benchmark::State &state)
{
    EVP_PKEY *key = chave().cert->key();
    const QByteArray data(4096, 'x');
    for (auto _ : state) {
        // A new context is created each iteration, so its setup is timed along with the signature;
        // the 512-byte buffer is larger than the 256 bytes an RSA-2048 signature needs.
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        unsigned char sig[512];
        size_t len = sizeof sig;
        EVP_DigestSignInit(ctx, nullptr, EVP_sha1(), nullptr, key);
        EVP_DigestSign(ctx, sig, &len, reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size()));
        EVP_MD_CTX_free(ctx);
        benchmark::DoNotOptimize(sig);
    }
}
BENCHMARK(BM_NfceAssinaturaRsaNua)->Unit(benchmark::kMillisecond);

} // namespace

// Supplies `main`, which parses benchmark flags such as --benchmark_filter.
BENCHMARK_MAIN();
