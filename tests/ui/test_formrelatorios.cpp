// Storekeep's report windows: what "&Imprimir" hands to the report launcher.

#include "backoffice/forms/formrelatorios.h"
#include "qtapp.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::storekeep;

namespace {

// Records what the window hands to its launcher: the report file and parameter list of the latest
// launch, and how many launches there were. The hook from gancho captures this object, so the
// Lancamentos must live as long as the window may still call it; each call overwrites relatorio
// and parametros.
struct Lancamentos {
    QString relatorio;
    QStringList parametros;
    int vezes = 0;
    std::function<void(TRelatorioVisualizador &)> gancho()
    {
        return [this](TRelatorioVisualizador &r) {
            relatorio = r.arquivo();
            parametros = r.parametros();
            ++vezes;
        };
    }
};

TEST(StorekeepReports, AccumulatedSalesPassDatesAndThePresentationPicked)
{
    TFormRelVendasAcu w;
    Lancamentos l;
    w.lancar = l.gancho();
    w.show();
    EXPECT_EQ(w.windowTitle(), "Relatório - Vendas Acumuladas");
    EXPECT_EQ(w.DTPDe->date(), QDate::currentDate());
    EXPECT_EQ(w.DTPAte->date(), QDate::currentDate());
    EXPECT_EQ(w.ComboBoxApr->currentText(), "Data");
    EXPECT_EQ(w.ComboBoxApr->count(), 5);

    // Printing at once passes -1 although "Data" shows; a "from" after the "to" goes as it is,
    // and never the time of day.
    w.DTPDe->setDateTime(QDateTime(QDate(2024, 5, 31), QTime(23, 59, 58)));
    // The "to" date is a month before the "from" date and both carry a time of day; the expected
    // parameters keep that order and show the dates alone, as yyyy-MM-dd.
    w.DTPAte->setDateTime(QDateTime(QDate(2024, 5, 1), QTime(0, 0, 1)));
    QTest::mouseClick(w.bbSelecionar, Qt::LeftButton);
    EXPECT_EQ(l.relatorio, "pdv_venda_acumulada_80mm");
    // The combo already shows "Data", yet an untouched combo is expected to send -1, not an index.
    EXPECT_EQ(l.parametros, (QStringList{"P_DTDE=2024-05-31", "P_DTATE=2024-05-01", "P_APR=-1"}));

    // Picking "Operador" with the keyboard; the window stays open and prints again.
    w.ComboBoxApr->setFocus();
    // Three Down presses from row 0 reach row 3, "Operador", and P_APR then carries that 3.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(w.ComboBoxApr, Qt::Key_Down);
    EXPECT_EQ(w.ComboBoxApr->currentText(), "Operador");
    QTest::mouseClick(w.bbSelecionar, Qt::LeftButton);
    EXPECT_EQ(l.parametros.value(2), "P_APR=3");
    EXPECT_EQ(l.vezes, 2);
    EXPECT_TRUE(w.isVisible());

    // Escape only hides the window; the test still owns it on the stack.
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_FALSE(w.isVisible());
}

TEST(StorekeepReports, AbcCurvePassesThePeriodOnly)
{
    TFormRelABCPro w;
    Lancamentos l;
    w.lancar = l.gancho();
    w.show();
    EXPECT_EQ(w.windowTitle(), "Relatório - Curva ABC Produto");
    w.DTPDe->setDate(QDate(2024, 1, 1));
    w.DTPAte->setDate(QDate(2024, 12, 31));
    QTest::mouseClick(w.bbSelecionar, Qt::LeftButton);
    EXPECT_EQ(l.relatorio, "pdv_curva_abc_80mm");
    EXPECT_EQ(l.parametros, (QStringList{"P_DTDE=2024-01-01", "P_DTATE=2024-12-31"}));
}

} // namespace
