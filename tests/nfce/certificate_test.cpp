// Signing certificates: PKCS#12 files as issuers deliver them (current and legacy encryption,
// with the authority's certificate beside), the store that keeps them for the till, and
// tools/cert-import run as a shop runs it.

#include "platform/nfce/certificate.h"
#include "support/qtprint.h"
#include "support/testcert.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <openssl/x509.h>
#include <sys/stat.h>

using namespace corvane::nfce;
using corvane::test::makeTestCert;
using corvane::test::TestCert;
using corvane::test::TestCertOptions;

namespace {

// The message that load() must carry whenever no usable certificate answers the serial, whether
// the file is missing or damaged.
const QString kSemChaves = QStringLiteral("o conjunto de chaves não está definido");

// Returns the what() text of the CertificateError that f throws. If f returns normally, it records
// a failure and gives an empty string, so any contains() check on the result also fails. Other
// exception types pass through.
QString messageOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const CertificateError &e) {
        return QString::fromUtf8(e.what());
    }
    ADD_FAILURE() << "no CertificateError";
    return {};
}

// Keeps the setuid, setgid and sticky bits along with the permissions, so 0700 compares exactly. A
// failed stat leaves st zeroed and gives 0.
int modeOf(const QString &path)
{
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return int(st.st_mode & 07777);
}

// ASSERT_TRUE here only returns from this helper, so the calling test goes on with the file
// unwritten.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

// An unreadable or missing file gives an empty array rather than an error.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The strings passed in end in Z, so toUTC only sets the time spec to UTC and leaves the instant
// unchanged.
QDateTime utc(const char *iso) { return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toUTC(); }

// With chain set, the PKCS#12 also holds the authority's certificate, so the checks below show
// which of the two certificates fromPkcs12 keeps.
TEST(Certificate, OpensCurrentAndLegacyFilesKeepingOnlyTheEndEntity)
{
    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy" : "current");
        TestCertOptions o;
        o.legacy = legacy;
        o.chain = true;
        o.notBefore = utc("2025-06-15T12:00:00Z");
        o.notAfter = utc("2031-06-15T12:00:00Z");
        const TestCert tc = makeTestCert(o);

        const Certificate c = Certificate::fromPkcs12(tc.pkcs12, tc.password);
        EXPECT_EQ(c.der(), tc.der);   // the end-entity certificate, not the authority's
        EXPECT_NE(c.der(), tc.caDer);
        // X509_check_private_key returns 1 only when the key's public half matches the
        // certificate.
        EXPECT_EQ(X509_check_private_key(c.x509(), c.key()), 1);
        const CertificateInfo info = c.info();
        EXPECT_EQ(info.subject, "LOJA TESTE LTDA");
        EXPECT_EQ(info.cnpj, "11222333000181");
        EXPECT_EQ(info.serial, tc.serial);
        EXPECT_EQ(info.notBefore, o.notBefore);
        EXPECT_EQ(info.notAfter, o.notAfter);
        EXPECT_EQ(info.notAfter.timeSpec(), Qt::UTC);
    }
}

// CnpjIn chooses where makeTestCert writes the CNPJ. The expected subject and CNPJ show how the
// reader treats each place.
TEST(Certificate, ReadsTheCnpjWhereIssuersWriteIt)
{
    using In = TestCertOptions::CnpjIn;
    const struct {
        In in;
        const char *cnpj, *subject, *expected;
    } cases[] = {
        {In::OctetString, "11222333000181", "LOJA TESTE LTDA", "11222333000181"},
        {In::PrintableString, "11222333000181", "LOJA TESTE LTDA", "11222333000181"},
        {In::OctetString, "12ABC34501DE35", "LOJA TESTE LTDA", "12ABC34501DE35"},   // alphanumeric CNPJ
        {In::CommonName, "11222333000181", "LOJA TESTE LTDA:11222333000181", "11222333000181"},
        {In::None, "11222333000181", "LOJA TESTE LTDA", ""},
    };
    for (const auto &k : cases) {
        // The enum is printed as its integer so each trace names its case.
        SCOPED_TRACE(k.subject + std::string(" ") + k.cnpj + " " + std::to_string(int(k.in)));
        TestCertOptions o;
        o.cnpjIn = k.in;
        o.cnpj = QString::fromLatin1(k.cnpj);
        const TestCert tc = makeTestCert(o);
        const CertificateInfo info = Certificate::fromPkcs12(tc.pkcs12, tc.password).info();
        EXPECT_EQ(info.subject, QString::fromLatin1(k.subject));
        EXPECT_EQ(info.cnpj, QString::fromLatin1(k.expected));
    }
}

TEST(Certificate, RefusesWhatCannotSignWithoutShowingThePassword)
{
    using Key = TestCertOptions::Key;
    // Builds a test certificate with the chosen encryption and key option: Matching, None or
    // Other.
    const auto make = [](bool legacy, Key key) {
        TestCertOptions o;
        o.legacy = legacy;
        o.key = key;
        return makeTestCert(o);
    };
    const TestCert current = make(false, Key::Matching);
    const TestCert legacy = make(true, Key::Matching);
    // Used only as a wrong password, and checked below never to appear in any message.
    const QByteArray kWrong = "senha-errada-123";
    const struct {
        const char *what;
        QByteArray pkcs12, password;
        const char *message;
    } cases[] = {
        {"wrong password", current.pkcs12, kWrong, "Senha do certificado incorreta"},
        {"wrong password, legacy file", legacy.pkcs12, kWrong, "Senha do certificado incorreta"},
        {"no password for a protected file", current.pkcs12, {}, "Senha do certificado incorreta"},
        {"not a PKCS#12 file", current.der, current.password, "não é um certificado PKCS#12"},
        {"cut short", current.pkcs12.left(current.pkcs12.size() / 2), current.password, "não é um certificado PKCS#12"},
        {"no private key", make(false, Key::None).pkcs12, current.password, "não contém a chave privada"},
        {"someone else's key", make(true, Key::Other).pkcs12, current.password, "não corresponde ao certificado"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        // fromPkcs12 must throw for every row. messageOf turns a missing throw into a failure.
        const QString message = messageOf([&] { Certificate::fromPkcs12(k.pkcs12, k.password); });
        EXPECT_TRUE(message.contains(QString::fromUtf8(k.message))) << message.toStdString();
        // Neither the right password nor the wrong one may appear in the message, whichever case
        // failed.
        EXPECT_FALSE(message.contains(QString::fromUtf8(current.password))) << message.toStdString();
        EXPECT_FALSE(message.contains(QString::fromUtf8(kWrong))) << message.toStdString();
    }
}

// Each test gets a fresh temporary directory that is removed afterwards. folder() points several
// levels down inside it, at directories that do not exist yet, so import must create them.
class Store : public ::testing::Test {
protected:
    QString folder() const { return tmp.filePath(QStringLiteral("dados/CorvanePDV/certificados")); }
    // Makes a certificate from the options and imports it with its own password through a fresh
    // store on the same folder.
    CertificateInfo import(const TestCertOptions &o)
    {
        const TestCert tc = makeTestCert(o);
        return CertificateStore(folder()).import(tc.pkcs12, tc.password);
    }
    QTemporaryDir tmp;
};

TEST_F(Store, KeepsTheKeyForItsOwnerOnlyWithoutThePassword)
{
    // Whatever the umask, neither the folder nor the file is ever open to others.
    const mode_t umaskBefore = ::umask(0);
    TestCertOptions o;
    o.legacy = true;
    o.chain = true;
    const TestCert tc = makeTestCert(o);
    const CertificateStore store(folder());
    const CertificateInfo info = store.import(tc.pkcs12, tc.password);
    ::umask(umaskBefore);

    EXPECT_EQ(modeOf(folder()), 0700);
    // The stored file is named by the certificate's serial plus .p12.
    EXPECT_EQ(info.file, QDir(folder()).filePath(tc.serial + ".p12"));
    // Hidden entries are listed too, so a leftover dot-file from writing would show up here.
    EXPECT_EQ(QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{tc.serial + ".p12"});   // no temporary file left behind
    EXPECT_EQ(modeOf(info.file), 0600);
    const QByteArray stored = readFile(info.file);
    EXPECT_FALSE(stored.contains(tc.password));
    QByteArray bmp;   // the password as PKCS#12 feeds it to its key derivation
    for (const char c : tc.password)
        bmp.append('\0').append(c);
    // The loop above puts a zero byte before each password byte, which is the big-endian two-byte
    // form. The stored file must not hold the password in that form either.
    EXPECT_FALSE(stored.contains(bmp));
    // Opened with an empty password: the stored copy no longer needs the shop's password.
    const Certificate reopened = Certificate::fromPkcs12(stored, {});
    EXPECT_EQ(reopened.der(), tc.der);

    // Current algorithms, readable by the openssl tool with an empty password.
    QProcess openssl;
    // Runs the system openssl tool on the stored file. -passin pass: supplies the empty password
    // and -noout keeps keys out of the report.
    openssl.start(QStringLiteral("openssl"), {QStringLiteral("pkcs12"), QStringLiteral("-in"), info.file,
                                              QStringLiteral("-info"), QStringLiteral("-noout"), QStringLiteral("-passin"),
                                              QStringLiteral("pass:")});
    ASSERT_TRUE(openssl.waitForFinished(30000));
    const QString report = QString::fromUtf8(openssl.readAllStandardOutput() + openssl.readAllStandardError());
    EXPECT_EQ(openssl.exitCode(), 0) << report.toStdString();
    EXPECT_TRUE(report.contains("MAC: sha256")) << report.toStdString();
    // Both encrypted entries in the file must report PBES2 with AES-256-CBC and an HMAC-SHA256
    // PRF.
    EXPECT_EQ(report.count("PBES2, PBKDF2, AES-256-CBC"), 2) << report.toStdString();
    EXPECT_EQ(report.count("PRF hmacWithSHA256"), 2) << report.toStdString();
    EXPECT_FALSE(report.contains("RC2") || report.contains("3DES") || report.contains("TripleDES")) << report.toStdString();

    // A folder left open to others is closed again; importing the same certificate replaces it.
    ASSERT_EQ(::chmod(QFile::encodeName(folder()).constData(), 0755), 0);
    store.import(tc.pkcs12, tc.password);
    EXPECT_EQ(modeOf(folder()), 0700);
    // The second import of the same serial writes the same name, so the folder still holds one
    // file.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(Store, ListsSoonestExpiryFirstSkippingWhatItCannotRead)
{
    // All three certificates share a notBefore and differ only in notAfter, so notAfter alone sets
    // the order.
    const auto valid = [](const char *until) {
        TestCertOptions o;
        o.notBefore = utc("2020-01-01T00:00:00Z");
        o.notAfter = utc(until);
        return o;
    };
    // Imported out of expiry order, so the sorted list cannot come from import order.
    const CertificateInfo later = import(valid("2032-01-01T00:00:00Z"));
    const CertificateInfo expired = import(valid("2021-01-01T00:00:00Z"));
    const CertificateInfo sooner = import(valid("2030-01-01T00:00:00Z"));
    // A file still under its password, a damaged one and one that is not a certificate.
    const TestCert locked = makeTestCert();
    writeFile(QDir(folder()).filePath("com-senha.p12"), locked.pkcs12);
    writeFile(QDir(folder()).filePath("danificado.p12"), QByteArray(300, 'x'));
    writeFile(QDir(folder()).filePath("notas.txt"), "x");

    const std::vector<CertificateInfo> listed = CertificateStore(folder()).list();
    // Only the three imported files count. The locked, damaged and non-.p12 files are skipped
    // without an exception.
    ASSERT_EQ(listed.size(), 3u);
    // The expired certificate is listed first rather than left out.
    EXPECT_EQ(listed[0].serial, expired.serial);
    EXPECT_EQ(listed[1].serial, sooner.serial);
    EXPECT_EQ(listed[2].serial, later.serial);
    EXPECT_EQ(listed[1].file, sooner.file);
    EXPECT_EQ(listed[1].cnpj, "11222333000181");
    EXPECT_EQ(listed[1].notAfter, utc("2030-01-01T00:00:00Z"));

    // A folder that does not exist gives an empty list instead of an error.
    EXPECT_TRUE(CertificateStore(tmp.filePath("nao-existe")).list().empty());
}

TEST_F(Store, LoadsBySerialAsPeopleTypeIt)
{
    TestCertOptions o;
    // The serial starts with a zero nibble, so any leading-zero handling is tested on both the
    // printed and the typed side.
    o.serial = QByteArray::fromHex("0A1B2C3D4E5F");   // printed with a leading zero
    o.notAfter = utc("2022-01-01T00:00:00Z");          // expired: still shown and loaded
    o.notBefore = utc("2020-01-01T00:00:00Z");
    const CertificateInfo stored = import(o);
    import(TestCertOptions());
    ASSERT_EQ(stored.serial, "0A1B2C3D4E5F");
    const CertificateStore store(folder());
    // Case, colons, spaces, a dropped leading zero and extra leading zeros all resolve to the same
    // stored serial.
    for (const char *typed : {"0A1B2C3D4E5F", "0a:1b:2c:3d:4e:5f", "a1b2c3d4e5f", " 0A 1B 2C 3D 4E 5F ", "000a1b2c3d4e5f"}) {
        SCOPED_TRACE(typed);
        EXPECT_EQ(store.load(QString::fromLatin1(typed)).info().serial, stored.serial);
    }

    // A prefix of the serial, an empty string and another serial all fail. A prefix is not enough
    // to match.
    for (const char *missing : {"0A1B2C3D4E", "", "FF"}) {
        SCOPED_TRACE(missing);
        const QString message = messageOf([&] { store.load(QString::fromLatin1(missing)); });
        EXPECT_TRUE(message.contains(kSemChaves)) << message.toStdString();
    }
    EXPECT_TRUE(messageOf([&] { CertificateStore(tmp.filePath("nao-existe")).load("0A1B2C3D4E5F"); }).contains(kSemChaves));

    // A damaged file under the serial's name is told apart from a missing one.
    writeFile(stored.file, "lixo");
    const QString message = messageOf([&] { store.load("0a:1b:2c:3d:4e:5f"); });
    EXPECT_TRUE(message.contains(kSemChaves)) << message.toStdString();
    // The damaged-file message keeps the common "not defined" part and adds that the file is
    // unusable.
    EXPECT_TRUE(message.contains("inutilizável")) << message.toStdString();
}

TEST(CertificateStoreFolder, DefaultFolderIsSharedByTheTillAndTheTool)
{
    // Saves both variables first. A null value means the variable was unset, so the loop below
    // unsets it again instead of setting it empty.
    const QByteArray store = qgetenv("CORVANE_CERT_STORE"), data = qgetenv("XDG_DATA_HOME");
    qunsetenv("CORVANE_CERT_STORE");
    qputenv("XDG_DATA_HOME", "/tmp/dados-xdg");
    // With only XDG_DATA_HOME set, the folder is CorvanePDV/certificados under it.
    EXPECT_EQ(CertificateStore::defaultFolder(), "/tmp/dados-xdg/CorvanePDV/certificados");
    qputenv("CORVANE_CERT_STORE", "/srv/pdv/certificados");
    // CORVANE_CERT_STORE takes precedence over XDG_DATA_HOME when both are set.
    EXPECT_EQ(CertificateStore::defaultFolder(), "/srv/pdv/certificados");
    for (const auto &[name, value] : {std::pair{"CORVANE_CERT_STORE", store}, std::pair{"XDG_DATA_HOME", data}}) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
}

// tools/cert-import with the password on stdin, as a script runs it.
struct ToolRun {
    // Stays -1 when the tool did not exit normally, for example when it crashed.
    int exitCode = -1;
    QString output;
};

// The path of the tool comes from the CORVANE_CERT_IMPORT macro. Closing the write channel after
// the stdin text lets the tool see end of input after the password.
ToolRun certImport(const QStringList &args, const QByteArray &stdinText, const QProcessEnvironment &env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(CORVANE_CERT_IMPORT), args);
    p.write(stdinText);
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(30000));
    // Standard output and standard error are joined, so the checks see everything the tool
    // printed.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())};
}

TEST(CertImport, StoresTheCertificateTypedWithItsPassword)
{
    QTemporaryDir tmp;
    TestCertOptions o;
    o.legacy = true;
    o.chain = true;
    o.notAfter = utc("2031-06-15T12:00:00Z");
    const TestCert tc = makeTestCert(o);
    const QString pfx = tmp.filePath("loja.pfx");
    writeFile(pfx, tc.pkcs12);
    const QString folder = tmp.filePath("certificados");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CORVANE_CERT_STORE"), folder);   // the default the till also uses

    // A wrong password gives a nonzero exit and the password error, never echoes the password, and
    // must not create the store folder.
    const ToolRun wrong = certImport({pfx}, "outra-senha\n", env);
    EXPECT_NE(wrong.exitCode, 0);
    EXPECT_TRUE(wrong.output.contains("Senha do certificado incorreta")) << wrong.output.toStdString();
    EXPECT_FALSE(wrong.output.contains("outra-senha"));
    EXPECT_FALSE(QFileInfo::exists(folder));

    const ToolRun ok = certImport({pfx}, tc.password + "\n", env);
    ASSERT_EQ(ok.exitCode, 0) << ok.output.toStdString();
    EXPECT_FALSE(ok.output.contains(QString::fromUtf8(tc.password)));
    // The tool's report must show the serial, the CNPJ, the subject, the expiry as dd/MM/yyyy and
    // the folder used.
    for (const QString &shown : {tc.serial, tc.cnpj, QStringLiteral("LOJA TESTE LTDA"), QStringLiteral("15/06/2031"), folder})
        EXPECT_TRUE(ok.output.contains(shown)) << shown.toStdString() << "\n" << ok.output.toStdString();
    // Loading by the serial from a new store reads back the same certificate, so the tool and the
    // till share one file layout.
    EXPECT_EQ(CertificateStore(folder).load(tc.serial).der(), tc.der);

    // --store wins over the environment.
    const QString other = tmp.filePath("outra-pasta");
    ASSERT_EQ(certImport({pfx, "--store", other}, tc.password, env).exitCode, 0);   // no newline at the end
    EXPECT_EQ(CertificateStore(other).list().size(), 1u);

    // No arguments give exit code 2. A failed import, as in the next test, gives 1.
    EXPECT_EQ(certImport({}, {}, env).exitCode, 2);
}

TEST(CertImport, SaysSoWhenTheLegacyModuleIsMissing)
{
    QTemporaryDir tmp;
    TestCertOptions o;
    o.legacy = true;
    const TestCert tc = makeTestCert(o);
    const QString pfx = tmp.filePath("antigo.pfx");
    writeFile(pfx, tc.pkcs12);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Pointing OPENSSL_MODULES at a folder that does not exist keeps OpenSSL from loading its
    // legacy provider, which the legacy-encrypted file needs.
    env.insert(QStringLiteral("OPENSSL_MODULES"), tmp.filePath("sem-modulos"));
    const ToolRun run = certImport({pfx, "--store", tmp.filePath("certificados")}, tc.password + "\n", env);
    // Exit code 1 and a message naming the legacy module, without the password.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.output.contains("legacy")) << run.output.toStdString();
    EXPECT_FALSE(run.output.contains(QString::fromUtf8(tc.password)));
}

} // namespace
