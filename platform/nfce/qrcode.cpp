/*
 * Reads the state address table and builds the NFC-e QR code text. The table is loaded once from a
 * compiled-in resource and kept in a function-local static; both state lookups read it. qrCode200
 * and qrCode300 first validate the access key and take the offline case from its emission type.
 * Version 2.00 appends a SHA-1 hash of the parameters plus the CSC, while 3.00 offline appends an
 * RSA-SHA1 signature made with the certificate key. Input errors are thrown as
 * std::invalid_argument and cryptographic failures as std::runtime_error.
 */
#include "platform/nfce/qrcode.h"

#include "platform/nfce/accesskey.h"

#include <QFile>
#include <QHash>
#include <QTextStream>

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace corvane::nfce {

namespace {

// The state table (states.tsv, compiled in as a resource): one line per state, in the order of
// the header line; lines starting with '#' are comments.
QHash<QString, StateAddresses> readStates()
{
    QHash<QString, StateAddresses> states;
    QFile file(QStringLiteral(":/corvane/nfce/states.tsv"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw std::logic_error("NFC-e state table missing from the program");
    QTextStream in(&file);
    bool header = true;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        // The first non-empty line that is not a comment is the header and is skipped without
        // being checked.
        if (header) {
            header = false;
            continue;
        }
        const QStringList f = line.split(u'\t');
        if (f.size() != 7)
            throw std::logic_error("NFC-e state table: malformed line");
        // Columns in order: abbreviation, cUF, UTC offset in hours, then QR production, QR
        // homologation, key production and key homologation. A non-numeric number column reads as
        // 0.
        StateAddresses s{f[0], f[1].toInt(), f[2].toInt(), f[3], f[4], f[5], f[6]};
        // A repeated abbreviation replaces the earlier line.
        states.insert(s.uf, s);
    }
    return states;
}

const QHash<QString, StateAddresses> &states()
{
    // Read on the first call; if reading throws, the static is not set and the next call tries
    // again.
    static const QHash<QString, StateAddresses> table = readStates();
    return table;
}

// Checks the access key's shape and check digit; true when it is an offline (tpEmis 9) key.
bool offlineKey(const QString &key)
{
    if (key.size() != 44 || !key.back().isDigit() || checkDigit(QStringView(key).left(43)) != key.back().digitValue())
        throw std::invalid_argument("malformed access key");
    // Index 34 (character 35) is the key's tpEmis.
    return key[34] == u'9';
}

// The consultation address followed by exactly one "?p=".
QString withParameterMark(QString url)
{
    while (url.endsWith(u'?'))
        url.chop(1);
    return url + QStringLiteral("?p=");
}

QString twoDigitDay(int day)
{
    if (day < 1 || day > 31)
        throw std::invalid_argument("day of emission out of range");
    // For example, day 5 becomes "05".
    return QStringLiteral("%1").arg(day, 2, 10, QLatin1Char('0'));
}

QByteArray sha1(const QByteArray &data)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(data.constData(), static_cast<size_t>(data.size()), md, &size, EVP_sha1(), nullptr) != 1)
        throw std::runtime_error("SHA-1 failed");
    return QByteArray(reinterpret_cast<const char *>(md), static_cast<qsizetype>(size));
}

QByteArray signRsaSha1(EVP_PKEY *key, const QByteArray &data)
{
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    size_t size = 0;
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha1(), nullptr, key) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &size, reinterpret_cast<const unsigned char *>(data.constData()),
                       static_cast<size_t>(data.size())) != 1)
        throw std::runtime_error("QR code signature failed");
    // The first EVP_DigestSign call only reports the maximum size; this second call fills the
    // buffer, and the true length comes back in size.
    QByteArray signature(static_cast<qsizetype>(size), '\0');
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char *>(signature.data()), &size,
                       reinterpret_cast<const unsigned char *>(data.constData()),
                       static_cast<size_t>(data.size())) != 1)
        throw std::runtime_error("QR code signature failed");
    signature.resize(static_cast<qsizetype>(size));
    return signature;
}

} // namespace

std::optional<StateAddresses> stateAddresses(const QString &uf)
{
    // Matching ignores surrounding blanks and case, e.g. " sp " finds "SP".
    const auto it = states().constFind(uf.trimmed().toUpper());
    if (it == states().cend())
        return std::nullopt;
    return *it;
}

std::optional<StateAddresses> stateByCode(int cUF)
{
    // A linear scan; the first state with that cUF wins.
    for (const StateAddresses &s : states())
        if (s.cUF == cUF)
            return s;
    return std::nullopt;
}

QString qrCode200(const QrInput &in)
{
    // The key is checked before the CSC, so a malformed key is reported first.
    const bool offline = offlineKey(in.key);
    const QString csc = in.csc.trimmed();
    if (csc.isEmpty())
        throw std::invalid_argument("missing CSC");
    QString id = in.idCSC.trimmed();
    bool numeric = !id.isEmpty() && id.size() <= 6;
    for (const QChar c : id)
        numeric = numeric && c >= u'0' && c <= u'9';
    if (!numeric)
        throw std::invalid_argument("malformed CSC identifier");
    // At least one digit stays: "000001" becomes "1", and "000" becomes "0".
    while (id.size() > 1 && id.startsWith(u'0'))
        id.remove(0, 1);

    QString params = in.key + QStringLiteral("|2|") + QString::number(in.tpAmb);
    if (offline) {
        if (in.digestValue.isEmpty() || in.vNF.isEmpty())
            throw std::invalid_argument("offline QR code without digest or total");
        // The hex of the base64 text's own characters, not of the digest it encodes.
        params += u'|' + twoDigitDay(in.day) + u'|' + in.vNF + u'|' +
                  QString::fromLatin1(in.digestValue.toLatin1().toHex());
    }
    params += u'|' + id;
    // The CSC is joined to the parameters with no separator, and the hash is upper-case hex.
    const QString hash = QString::fromLatin1(sha1((params + csc).toUtf8()).toHex().toUpper());
    return withParameterMark(in.url) + params + u'|' + hash;
}

QString qrCode300(const QrInput &in)
{
    const bool offline = offlineKey(in.key);
    QString params = in.key + QStringLiteral("|3|") + QString::number(in.tpAmb);
    if (offline) {
        if (!in.key_)
            throw std::invalid_argument("offline QR code without the certificate's key");
        if (in.vNF.isEmpty())
            throw std::invalid_argument("offline QR code without total");
        params += u'|' + twoDigitDay(in.day) + u'|' + in.vNF + u'|' +
                  (in.tpIdDest > 0 ? QString::number(in.tpIdDest) : QString()) + u'|' + in.idDest;
        // The signature covers every parameter before it, in UTF-8, and is appended in base64.
        params += u'|' + QString::fromLatin1(signRsaSha1(in.key_, params.toUtf8()).toBase64());
    }
    return withParameterMark(in.url) + params;
}

} // namespace corvane::nfce
