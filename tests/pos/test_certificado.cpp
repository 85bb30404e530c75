// The signing certificate of the general menu's settings on a copy of the demo shop: the
// certificates of the till's store, the label with their expiry and the choice written into
// pdvcertnumserie.

#include "common/db/sqlhelpers.h"
#include "pos/cash/menugeral.h"
#include "support/postest.h"
#include "support/testcert.h"

using namespace corvane;
using namespace corvane::pos;

namespace {

class TillCertificate : public test::PosTest {
protected:
    void SetUp() override
    {
        PosTest::SetUp();
        dm->nfce.pastaCertificados = dir.filePath("certificados");
    }
    nfce::CertificateInfo instalar(const char *validoAte, const char *cnpj)
    {
        test::TestCertOptions o;
        o.notAfter = QDateTime::fromString(QString::fromLatin1(validoAte), Qt::ISODate);
        o.cnpj = QString::fromLatin1(cnpj);
        const test::TestCert tc = test::makeTestCert(o);
        return nfce::CertificateStore(dm->nfce.pastaCertificados).import(tc.pkcs12, tc.password);
    }
};

TEST_F(TillCertificate, ListedLabelledAndChosenFromTheTillsStore)
{
    MenuGeral menu(principal->till());
    EXPECT_TRUE(menu.certificadosInstalados().empty());
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_TRUE(prompts.messages[0].startsWith("Nenhum certificado instalado em " + dm->nfce.pastaCertificados))
        << prompts.messages[0].toStdString();
    EXPECT_TRUE(prompts.messages[0].contains("tools/cert-import"));

    const nfce::CertificateInfo depois = instalar("2031-06-15T12:00:00Z", "11222333000181");
    const nfce::CertificateInfo antes = instalar("2029-03-10T12:00:00Z", "44555666000172");
    const std::vector<nfce::CertificateInfo> lista = menu.certificadosInstalados();
    ASSERT_EQ(lista.size(), 2u);
    EXPECT_EQ(MenuGeral::colunasCertificado(lista[0]),
              (QStringList{"LOJA TESTE LTDA", "44555666000172", antes.serial, "10/03/2029"}));
    EXPECT_EQ(lista[1].serial, depois.serial);
    EXPECT_EQ(prompts.messages.size(), 1);

    // The label of the serial in the settings, however it was typed; one the store lacks is plain.
    QString digitado = depois.serial.toLower();
    for (int i = digitado.size() - 2; i > 0; i -= 2)
        digitado.insert(i, u':');
    EXPECT_EQ(menu.rotuloCertificadoAtual(digitado), "Certificado (válido até 15/06/2031)");
    EXPECT_EQ(menu.rotuloCertificadoAtual("0123456789ABCDEF"), "Certificado");
    EXPECT_EQ(menu.rotuloCertificadoAtual(""), "Certificado");
    EXPECT_EQ(MenuGeral::rotuloCertificado(antes), "Certificado (válido até 10/03/2029)");

    // The choice goes into the till row, saved by the settings' Save.
    auto &pdv = dm->FDQueryPDV;
    pdv.open();
    menu.escolherCertificado(lista[1]);
    EXPECT_EQ(pdv.state(), db::Dataset::State::Edit);
    pdv.post();
    EXPECT_EQ(db::EncontraValor("select pdvcertnumserie from pdv where pdvcod = :0", pdv.field("pdvcod")).toString(),
              depois.serial);
}

TEST_F(TillCertificate, WithoutAFolderTheStoresDefault)
{
    dm->nfce.pastaCertificados.clear();
    const QByteArray antes = qgetenv("CORVANE_CERT_STORE");
    qputenv("CORVANE_CERT_STORE", dir.filePath("padrao").toUtf8());
    EXPECT_EQ(MenuGeral(principal->till()).certificados().folder(), dir.filePath("padrao"));
    if (antes.isNull())
        qunsetenv("CORVANE_CERT_STORE");
    else
        qputenv("CORVANE_CERT_STORE", antes);
}

} // namespace
