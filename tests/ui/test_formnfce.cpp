// The electronic documents screen as shown: the list coloured by status, the action button
// following the current row (hidden on a denied document) and Esc closing it.

#include "pos/fiscal/formnfce.h"
#include "support/nfcetest.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

using namespace corvane;
using corvane::db::ExecutaQuery;
using corvane::db::Value;

namespace {

using FormNFCe = test::NfceTest;

TEST_F(FormNFCe, ListColouredByStatusAndTheActionFollowsTheRow)
{
    const std::vector<std::pair<const char *, QColor>> linhas = {
        {"REJEITADO", QColor(128, 128, 0)}, {"DENEGADO", QColor(255, 0, 0)}, {"AUTORIZADO", QColor(0, 128, 0)},
        {nullptr, QColor(255, 128, 0)},     {"CONTINGENCIA", QColor()}};
    int n = 10;
    for (const auto &[s, c] : linhas) {
        const int cup = cupom({{"", "1", "10", "10"}}, {{"DINHEIRO", "10"}}, false, QStringLiteral("NAO OBTIDO"), n--);
        ExecutaQuery("update cupom set cupsefazsituacao = :0 where cupcod = :1", {s ? Value(QString::fromLatin1(s)) : Value(), Value(cup)});
    }
    pos::TFormNFCe form(*till);
    form.show();
    EXPECT_EQ(form.DBGrid1->rowCount(), 0);   // empty until the first selection
    for (QCheckBox *c : {form.CBNaoEnviado, form.CBRejeitado, form.cbContingencia})
        c->setChecked(false);   // every status
    QTest::mouseClick(form.bbSelecionar, Qt::LeftButton);
    ASSERT_EQ(form.DBGrid1->rowCount(), 5);
    EXPECT_EQ(form.DBGrid1->horizontalHeaderItem(6)->text(), "Situação");
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const QColor esperada = linhas[static_cast<std::size_t>(i)].second;
        const QBrush fonte = form.DBGrid1->item(i, 0)->foreground();
        if (esperada.isValid())
            EXPECT_EQ(fonte.color(), esperada);
        else
            EXPECT_EQ(fonte.style(), Qt::NoBrush);
    }
    EXPECT_EQ(form.bbAcao->text(), "&Reenviar");
    form.DBGrid1->setCurrentCell(1, 0);
    EXPECT_FALSE(form.bbAcao->isVisible());
    form.DBGrid1->setCurrentCell(2, 0);
    EXPECT_TRUE(form.bbAcao->isVisible());
    EXPECT_EQ(form.bbAcao->text(), "&Reimprimir");

    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_FALSE(form.isVisible());
}

// "&Enviar" and "&Exportar" share Alt+E: it sends, every time, while the action says "&Enviar".
TEST_F(FormNFCe, AltESendsTheCurrentRow)
{
    const int cup = cupom({{"", "1", "10", "10"}}, {{"DINHEIRO", "10"}});
    ExecutaQuery("update cupom set cupsefazsituacao = 'NAO ENVIADO' where cupcod = :0", Value(cup));
    pos::TFormNFCe form(*till);
    form.show();
    QTest::mouseClick(form.bbSelecionar, Qt::LeftButton);
    ASSERT_EQ(form.bbAcao->text(), "&Enviar");
    QSignalSpy enviar(form.bbAcao, &QPushButton::clicked), exportar(form.bbExportar, &QPushButton::clicked);
    for (int i = 0; i < 2; ++i) {
        QTest::keyClick(&form, Qt::Key_E, Qt::AltModifier);
        QTRY_COMPARE(enviar.count(), i + 1);
    }
    EXPECT_EQ(exportar.count(), 0);
    // No authority here: the document went out in contingency.
    EXPECT_EQ(db::EncontraValor("select cupsefazsituacao from cupom where cupcod = :0", cup).toString(), "CONTINGENCIA");
}

} // namespace
