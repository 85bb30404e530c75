// The general menu's certificate choice on a copy of the demo shop: the label of the settings
// tab, the choice dialog opened by the button, and an empty store.

#include "common/db/sqlhelpers.h"
#include "pos/cash/formcertificado.h"
#include "pos/cash/formmenugeral.h"
#include "modal.h"
#include "qtapp.h"
#include "support/postest.h"
#include "support/testcert.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTabWidget>

using namespace corvane;
using namespace corvane::pos;

namespace {

// Each test gets a certificate folder under the fixture's directory and fills it through install.
class MenuCertificate : public test::PosTest {
protected:
    // Builds a test certificate expiring at the given ISO time, imports it into the data module's
    // certificate folder and returns what the store reports about it.
    nfce::CertificateInfo install(const char *validUntil)
    {
        test::TestCertOptions o;
        o.notAfter = QDateTime::fromString(QString::fromLatin1(validUntil), Qt::ISODate);
        const test::TestCert tc = test::makeTestCert(o);
        return nfce::CertificateStore(dm->nfce.pastaCertificados).import(tc.pkcs12, tc.password);
    }
    // Finds the settings tab by its text rather than its index, so the test does not depend on tab
    // order.
    void showSettings(TFormMenuGeral &menu)
    {
        menu.show();
        for (int i = 0; i < menu.PageControl->count(); ++i)
            if (menu.PageControl->tabText(i) == u"Configurações")
                menu.PageControl->setCurrentIndex(i);
    }
};

// The label follows the serial in use, the button lists the store, and the chosen serial goes into
// the PDV record.
TEST_F(MenuCertificate, TheButtonChoosesFromTheStoreAndTheLabelShowsTheExpiry)
{
    dm->nfce.pastaCertificados = dir.filePath("certificados");
    const nfce::CertificateInfo later = install("2031-06-15T12:00:00Z");
    const nfce::CertificateInfo sooner = install("2029-03-10T12:00:00Z");
    // The serial is stored lower-cased, yet the label still finds the 2031 certificate. The match
    // does not depend on letter case.
    db::ExecutaQuery("update pdv set pdvcertnumserie = :0", later.serial.toLower());

    TFormMenuGeral menu(principal->till());
    showSettings(menu);
    // The widgets are looked up by object name; the ASSERT stops the test if any is missing.
    auto *label = menu.findChild<QLabel *>("LabelCertificado");
    auto *edit = menu.findChild<QLineEdit *>("Edit_pdvcertnumserie");
    auto *button = menu.findChild<QPushButton *>("bbCertificado");
    ASSERT_TRUE(label && edit && button);
    EXPECT_EQ(label->text(), "Certificado (válido até 15/06/2031)");

    driveModal<TFormCertificado>([&] { button->click(); },
                                 [&](TFormCertificado &form) {
                                     // Both certificates are listed with the sooner expiry in row
                                     // 0. The one in use, row 1, starts chosen.
                                     ASSERT_EQ(form.GridCertificados->rowCount(), 2);
                                     EXPECT_EQ(form.GridCertificados->item(0, 2)->text(), sooner.serial);
                                     EXPECT_EQ(form.GridCertificados->item(0, 3)->text(), "10/03/2029");
                                     EXPECT_EQ(form.escolhido(), 1);   // the one in use
                                     // Up moves to row 0, and Return picks the certificate
                                     // expiring in 2029.
                                     type(Qt::Key_Up);
                                     type(Qt::Key_Return);
                                 });
    EXPECT_EQ(edit->text(), sooner.serial);
    EXPECT_EQ(label->text(), "Certificado (válido até 10/03/2029)");
    // Choosing only puts the PDV record into edit with the new serial; nothing is posted.
    EXPECT_EQ(dm->FDQueryPDV.state(), db::Dataset::State::Edit);
    EXPECT_EQ(dm->FDQueryPDV.field("pdvcertnumserie").toString(), sooner.serial);
    EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.messages.join(u'|').toStdString();

    // An empty store says how to fill it and opens no dialog.
    for (const QString &f : QDir(dm->nfce.pastaCertificados).entryList(QDir::Files))
        QFile::remove(QDir(dm->nfce.pastaCertificados).filePath(f));
    // Clicked with every file of the store removed.
    button->click();
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_TRUE(prompts.messages[0].startsWith("Nenhum certificado instalado")) << prompts.messages[0].toStdString();
    // The earlier choice is kept.
    EXPECT_EQ(edit->text(), sooner.serial);
}

} // namespace
