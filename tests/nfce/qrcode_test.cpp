// The NFC-e QR code against vectors computed apart from this code, and the state table against
// the IBGE state codes the database installs.

#include "platform/nfce/qrcode.h"

#include <QFile>
#include <QRegularExpression>
#include <QTextStream>

#include <openssl/evp.h>

#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

using namespace corvane::nfce;

namespace {

// Builds a valid online input and an offline input derived from it, then checks qrCode200 and
// qrCode300 against fixed expected strings, a regular expression for the accepted shape, and an
// RSA signature verified with OpenSSL. The error cases each change one field of a valid input, so
// each throw can be traced to that field. The last test reads the state table from uf.tsv in the
// source tree and checks every row against stateAddresses. Adding or renaming a state in either
// place breaks it.
const QString kCsc = QStringLiteral("0123456789ABCDEF0123456789ABCDEF0123");
const QString kUrl = QStringLiteral("https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode");

// The key's last digit must be a correct check digit, since a later case makes the key invalid
// just by changing index 43. Any replacement key must keep a valid one.
QrInput online()
{
    QrInput in;
    in.key = QStringLiteral("35240511222333000181650010000012341876543215");
    in.tpAmb = 2;
    in.url = kUrl;
    in.idCSC = QStringLiteral("000001");
    in.csc = kCsc;
    return in;
}

// Starting from online() keeps the address, environment and CSC fields the same. Only the key and
// the fields the offline form adds are set here.
QrInput offline()
{
    QrInput in = online();
    in.key = QStringLiteral("35240511222333000181650010000012359135724681");
    in.day = 15;
    in.vNF = QStringLiteral("10.50");
    in.digestValue = QStringLiteral("xNKOGk/YS80r3tCJMgSYwRdv5uc=");
    return in;
}

TEST(QrCode, Version200OnlineAndOfflineVectors)
{
    // Online 2.00 parameters are key, version 2, tpAmb, the identifier without its leading zeros
    // (000001 becomes 1), then 40 upper-case hex characters of hash.
    EXPECT_EQ(qrCode200(online()), kUrl + "?p=35240511222333000181650010000012341876543215|2|2|1|"
                                          "7381994AFC7FAB86FC3F97FFC6C7BBE76169E666");
    const QString text = qrCode200(offline());
    // The offline form adds day, vNF and the digest value written as hex of its Base64 text. The
    // 28 characters of digestValue give the 56 hex digits seen here.
    EXPECT_EQ(text, kUrl + "?p=35240511222333000181650010000012359135724681|2|2|15|10.50|"
                           "784e4b4f476b2f59533830723374434a4d675359775264763575633d|1|"
                           "6F282C15FBD5FDD928BB8B4ECA5ABB2E46EB5B68");
    // The shape the schema accepts: the digest's 56 lower-case hex, the identifier without its
    // zeros, 40 upper-case hex of hash.
    static const QRegularExpression shape(QStringLiteral(
        R"(^https?://[^?]*\?p=\d{44}\|2\|[12]\|\d{2}\|[0-9.]+\|[0-9a-f]{56}\|(0|[1-9]\d{0,5})\|[0-9A-F]{40}$)"));
    EXPECT_TRUE(shape.match(text).hasMatch()) << qPrintable(text);
}

TEST(QrCode, AddressGetsExactlyOneParameterMark)
{
    // The addresses end with no, one and two '?' characters. Both versions must still put exactly
    // one mark before p=, so trailing marks in the configured address must not reach the result.
    for (const char *url : {"https://x.gov.br/qrcode", "https://x.gov.br/qrcode?", "https://x.gov.br/qrcode??"}) {
        SCOPED_TRACE(url);
        QrInput in = online();
        in.url = QString::fromLatin1(url);
        for (const QString &text : {qrCode200(in), qrCode300(in)}) {
            EXPECT_TRUE(text.startsWith("https://x.gov.br/qrcode?p=3524")) << qPrintable(text);
            EXPECT_EQ(text.count(u'?'), 1);
        }
    }
}

TEST(QrCode, CscIdentifierAndInputErrors)
{
    struct Case {
        const char *idCSC;
        const char *param;   // what the QR code carries, nullptr: refused
    };
    // Identifiers are trimmed and lose their leading zeros, and 000000 stays 0. An empty,
    // non-numeric or seven-digit identifier throws.
    const Case cases[] = {{"000001", "1"}, {"1", "1"}, {"000120", "120"}, {"000000", "0"}, {" 2 ", "2"},
                          {"", nullptr}, {"1a", nullptr}, {"1234567", nullptr}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.idCSC);
        QrInput in = online();
        in.idCSC = QString::fromLatin1(c.idCSC);
        if (!c.param) {
            EXPECT_THROW(qrCode200(in), std::invalid_argument);
            continue;
        }
        // section(u'|', 3, 3) takes the fourth field. In the online form that is the identifier:
        // key|2|tpAmb|id|hash.
        EXPECT_EQ(qrCode200(in).section(u'|', 3, 3), QString::fromLatin1(c.param));
    }

    QrInput in = online();
    // A CSC made only of spaces counts as missing.
    in.csc = QStringLiteral("  ");
    EXPECT_THROW(qrCode200(in), std::invalid_argument);
    in = online();
    in.key[43] = u'6';   // check digit off by one
    EXPECT_THROW(qrCode200(in), std::invalid_argument);
    // qrCode300 checks the key's check digit too, even though it needs no CSC.
    EXPECT_THROW(qrCode300(in), std::invalid_argument);
    in = offline();
    in.digestValue.clear();
    EXPECT_THROW(qrCode200(in), std::invalid_argument);
    in = offline();
    // Day 0 is outside the range the offline form accepts.
    in.day = 0;
    EXPECT_THROW(qrCode200(in), std::invalid_argument);
    // offline() sets no key_, so the signed 3.00 offline form cannot be built and throws the same
    // exception type as bad input.
    EXPECT_THROW(qrCode300(offline()), std::invalid_argument);   // no key to sign with
}

TEST(QrCode, Version300OnlineAndSignedOffline)
{
    // The online 3.00 form carries only key, version 3 and tpAmb, with no identifier and no hash.
    EXPECT_EQ(qrCode300(online()), kUrl + "?p=35240511222333000181650010000012341876543215|3|2");

    using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
    // A 2048-bit RSA key gives a 256-byte signature, which the size check below relies on.
    const PKey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{2048}), EVP_PKEY_free);
    ASSERT_TRUE(key);
    struct Case {
        int tpIdDest;
        const char *idDest;
        const char *params;
    };
    // With tpIdDest 0 both the destination type and id are empty, leaving two empty fields. Type 3
    // has a type but no id.
    const Case cases[] = {{0, "", "35240511222333000181650010000012359135724681|3|2|15|10.50||"},
                          {2, "12345678909", "35240511222333000181650010000012359135724681|3|2|15|10.50|2|12345678909"},
                          {3, "", "35240511222333000181650010000012359135724681|3|2|15|10.50|3|"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.params);
        QrInput in = offline();
        in.csc.clear();   // 3.00 needs no CSC
        in.tpIdDest = c.tpIdDest;
        in.idDest = QString::fromLatin1(c.idDest);
        in.key_ = key.get();
        const QString text = qrCode300(in);
        // Everything after this prefix, which ends with the last '|', is the Base64 signature.
        const QString prefix = kUrl + "?p=" + c.params + "|";
        ASSERT_TRUE(text.startsWith(prefix)) << qPrintable(text);

        // The signature is RSA with SHA-1 over the parameters, and verifies with the public key.
        const QByteArray signature = QByteArray::fromBase64(text.mid(prefix.size()).toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        ASSERT_EQ(signature.size(), 256);
        // The signed bytes are only the parameters, without the address and without the trailing
        // '|'.
        const QByteArray signedText = QByteArray(c.params);
        const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        ASSERT_EQ(EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha1(), nullptr, key.get()), 1);
        EXPECT_EQ(EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                                   static_cast<size_t>(signature.size()),
                                   reinterpret_cast<const unsigned char *>(signedText.constData()),
                                   static_cast<size_t>(signedText.size())),
                  1);
    }
}

TEST(StateAddresses, EveryStateHasItsAddressesAndIbgeCode)
{
    QFile uf(QStringLiteral(CORVANE_SOURCE_DIR "/database/data/uf.tsv"));
    ASSERT_TRUE(uf.open(QIODevice::ReadOnly | QIODevice::Text));
    QTextStream in(&uf);
    in.readLine();   // header
    int count = 0;
    while (!in.atEnd()) {
        const QStringList f = in.readLine().split(u'\t');
        // Lines with fewer than two tab-separated fields, such as a blank last line, are skipped
        // and not counted.
        if (f.size() < 2)
            continue;
        SCOPED_TRACE(qPrintable(f[1]));
        ++count;
        // The lookup gets the lower-case code while uf must come back upper-case, so
        // stateAddresses has to ignore case.
        const std::optional<StateAddresses> s = stateAddresses(f[1].toLower());
        ASSERT_TRUE(s);
        EXPECT_EQ(s->uf, f[1]);
        EXPECT_EQ(s->cUF, f[0].toInt());
        // Offsets can only be -3, -4 or -5 hours. The checks after the loop pin one state to each
        // of them.
        EXPECT_TRUE(s->utcOffsetHours >= -5 && s->utcOffsetHours <= -3);
        for (const QString &url : {s->qrProduction, s->qrHomologation})
            EXPECT_TRUE(url.startsWith("http://") || url.startsWith("https://")) << qPrintable(url);
        for (const QString &url : {s->qrProduction, s->qrHomologation, s->keyProduction, s->keyHomologation}) {
            EXPECT_FALSE(url.contains(u'?')) << qPrintable(url);
            EXPECT_FALSE(url.contains(u' ')) << qPrintable(url);
        }
        for (const QString &url : {s->keyProduction, s->keyHomologation})   // urlChave: 21 to 85 characters
            EXPECT_TRUE(url.size() >= 21 && url.size() <= 85) << qPrintable(url);
    }
    // 27 rows: the 26 states and the Federal District.
    EXPECT_EQ(count, 27);
    EXPECT_EQ(stateAddresses("SP")->utcOffsetHours, -3);
    EXPECT_EQ(stateAddresses("AM")->utcOffsetHours, -4);
    EXPECT_EQ(stateAddresses("AC")->utcOffsetHours, -5);
    // Unknown and empty codes give no value rather than throwing.
    EXPECT_FALSE(stateAddresses("EX"));
    EXPECT_FALSE(stateAddresses(""));
}

} // namespace
