// The sale screen and the general menu at the screen sizes of the shops' tills, 1366x768 and
// 1920x1080: the tape shows its 48 columns, the value boxes their widest values and the display
// panel a long product name, with no scroll bar, no cut text and no tape that loses its newest
// line; the menu's settings fit the screen.

#include "common/db/sqlhelpers.h"
#include "pos/cash/formmenugeral.h"
#include "pos/sale/formprincipal.h"
#include "pos/till/datamodule.h"
#include "pos/till/funcao.h"
#include "pos/till/till.h"
#include "qtapp.h"
#include "support/pgtest.h"
#include "support/recordingview.h"
#include "support/scriptedprompter.h"

#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyleOptionFrame>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>

using namespace corvane;
using pos::TFormPrincipal;

namespace {

const QSize kScreens[] = {{1366, 768}, {1920, 1080}};

std::string sizeName(QSize size)
{
    return std::to_string(size.width()) + "x" + std::to_string(size.height());
}

// The width a line edit gives its text: inside its frame and padding, less the 2 pixels it
// keeps on each side.
QRect textArea(const QLineEdit *e)
{
    QStyleOptionFrame opt;
    opt.initFrom(e);
    opt.rect = e->rect();
    opt.lineWidth = e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e) : 0;
    opt.midLineWidth = 0;
    opt.state |= QStyle::State_Sunken;
    if (e->isReadOnly())
        opt.state |= QStyle::State_ReadOnly;
    const QMargins m = e->textMargins();
    return e->style()
        ->subElementRect(QStyle::SE_LineEditContents, &opt, e)
        .adjusted(m.left() + 2, m.top(), -m.right() - 2, -m.bottom());
}

class ScreenSizes : public corvane::test::DemoPgTest {
protected:
    void SetUp() override
    {
        db::ExecutaQuery("delete from abertura; update estado set estdes = 'LIVRE'");
        pos::CodigoOperadLogado = 0;
        dm = std::make_unique<pos::TDM>(dir.path());
        till = std::make_unique<pos::Till>(*dm);
        dm->FDDBCorvane.open(database().settings());
    }
    void openCash()
    {
        db::ExecutaQuery("insert into abertura (abertinihorario, abertoperadcod) select now(), usucod from usu "
                         "where usuusuario = 'CAIXA'");
    }
    // The sale screen filling a screen, once the start-up has shown panelText (CAIXA logs in).
    std::unique_ptr<TFormPrincipal> screenForm(QSize size, const QString &panelText)
    {
        prompts.logins = {{"CAIXA", "1234"}};
        auto form = std::make_unique<TFormPrincipal>(*till);
        form->resize(size);
        form->show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return get<QLabel>(*form, "MemoPainel")->text() == panelText; }, 5000))
            << get<QLabel>(*form, "MemoPainel")->text().toStdString();
        form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
        return form;
    }
    template <class W> static W *get(QWidget &form, const char *name)
    {
        W *w = form.findChild<W *>(QLatin1String(name));
        if (!w)
            ADD_FAILURE() << "no " << name;
        return w;
    }

    QTemporaryDir dir;
    corvane::test::ScriptedPrompter prompts;
    std::unique_ptr<pos::TDM> dm;
    std::unique_ptr<pos::Till> till;
};

// The widest lines of the tape, the bold ones included, show whole, each on one line, with no
// horizontal scroll bar, in a font no smaller than the tape's 16 pixels; the end-of-sale
// summary too. The value boxes show 12-character values whole.
TEST_F(ScreenSizes, TapeAndValueBoxesShowTheWidestTextWhole)
{
    using Campo = pos::PrincipalView::Campo;
    for (QSize size : kScreens) {
        SCOPED_TRACE(sizeName(size));
        auto form = screenForm(size, "CAIXA FECHADO");
        auto *tape = get<QTextEdit>(*form, "MemoBobina");
        form->appendBobinaNegrito(QString(48, u'-'));
        form->appendBobinaNegrito("QTD.UN.VL_UNIT(R$)      ST       VL_ITEM(R$)");
        form->appendBobina("0001 7891234000606 CAFE TORRADO E MOIDO TRADICIO");
        form->appendBobina("3,0000UN X 27,90         0            83,70g");
        form->appendBobina("1.234,0000UN X 5,49       0         6.774,66g");
        form->appendBobina(QString(48, u'-'));
        form->appendBobinaResumo("TOTAL: 9.999.999,99", false);
        form->appendBobinaResumo("TROCO: 1.234.567,89", true);
        QCoreApplication::processEvents();

        EXPECT_GE(QFontInfo(tape->font()).pixelSize(), 16);
        EXPECT_EQ(tape->horizontalScrollBar()->maximum(), 0);
        EXPECT_FALSE(tape->horizontalScrollBar()->isVisible());
        for (QTextBlock b = tape->document()->begin(); b.isValid(); b = b.next())
            EXPECT_EQ(b.layout()->lineCount(), 1) << b.text().toStdString();

        for (const QString value : {"1.234.567,89", "9.999,999"}) {
            for (Campo c : {Campo::Volume, Campo::Qtde, Campo::VlUnit, Campo::SubTotal, Campo::Total})
                form->setCampo(c, value);
            QCoreApplication::processEvents();
            for (const char *box : {"EditVolume", "EditQtde", "EditVlUnit", "EditSubTotal", "EditTotal"}) {
                auto *e = get<QLineEdit>(*form, box);
                const QFontMetrics fm(e->font());
                const QRect area = textArea(e);
                EXPECT_LE(fm.horizontalAdvance(e->text()), area.width()) << box << " " << value.toStdString();
                EXPECT_LE(fm.height(), area.height()) << box;
            }
        }
    }
}

// A product name of 120 characters takes at most two lines of the display panel, which keeps
// its height, and the tape still shows its newest line.
TEST_F(ScreenSizes, LongProductNameKeepsTheNewestTapeLineInView)
{
    const QString longName =
        QString("BISCOITO RECHEADO SABOR CHOCOLATE COM AVELA E COBERTURA CROCANTE DE CACAU EMBALAGEM FAMILIA ")
            .repeated(2)
            .left(120);
    db::ExecutaQuery("update pro set prodes = :0 where procod = 21", longName);
    openCash();
    for (QSize size : kScreens) {
        SCOPED_TRACE(sizeName(size));
        db::ExecutaQuery("update estado set estdes = 'LIVRE'"); // a new receipt at each size
        auto form = screenForm(size, "CAIXA LIVRE");
        auto *painel = get<QLabel>(*form, "MemoPainel");
        auto *mens = get<QLineEdit>(*form, "EditMens");
        auto *tape = get<QTextEdit>(*form, "MemoBobina");
        const int panelHeight = painel->height();

        // Enough short lines to fill the tape, then the long name.
        for (const char *code : {"1", "1", "1", "1", "1", "1", "1", "1", "1", "1", "1", "1", "21"}) {
            QTest::keyClicks(mens, code);
            QTest::keyClick(mens, Qt::Key_Return);
        }
        QCoreApplication::processEvents();
        ASSERT_EQ(painel->text(), longName);

        EXPECT_EQ(painel->height(), panelHeight);
        const QFontMetrics fm(painel->font());
        const QRect area = painel->contentsRect();
        const QRect textRect = fm.boundingRect(area, Qt::AlignCenter | Qt::TextWordWrap, longName);
        EXPECT_LE(textRect.height(), 2 * fm.lineSpacing());
        EXPECT_LE(textRect.height(), area.height());
        EXPECT_LE(textRect.width(), area.width());

        QScrollBar *scrollBar = tape->verticalScrollBar();
        ASSERT_GT(scrollBar->maximum(), 0) << "the tape should hold more lines than it shows";
        EXPECT_EQ(scrollBar->value(), scrollBar->maximum());
        QTextCursor end(tape->document());
        end.movePosition(QTextCursor::End);
        EXPECT_LE(tape->cursorRect(end).bottom(), tape->viewport()->height());
        EXPECT_TRUE(tape->toPlainText().endsWith("2,99g")); // the long-named product's line
    }
}

// The settings tab of the general menu fits each screen, title bar included, with every control
// inside the tab and no scroll bar.
TEST_F(ScreenSizes, MenuSettingsFitTheScreen)
{
    corvane::test::RecordingView view;
    pos::Principal principal(*till, view);
    for (QSize size : kScreens) {
        SCOPED_TRACE(sizeName(size));
        pos::TFormMenuGeral menu(principal.till());
        menu.ajustarATela(QRect(QPoint(0, 0), size));
        menu.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
        const int tab = [&] {
            for (int i = 0; i < menu.PageControl->count(); ++i)
                if (menu.PageControl->tabText(i) == u"Configurações")
                    return i;
            return -1;
        }();
        ASSERT_GE(tab, 0);
        menu.PageControl->setCurrentIndex(tab);
        QCoreApplication::processEvents();

        constexpr int titleBar = 32;
        EXPECT_LE(menu.width(), size.width());
        EXPECT_LE(menu.height() + titleBar, size.height());
        QWidget *page = menu.PageControl->currentWidget();
        for (QWidget *w : page->findChildren<QWidget *>()) {
            if (!w->isVisible())
                continue;
            const QRect placed(w->mapTo(page, QPoint(0, 0)), w->size());
            EXPECT_TRUE(page->rect().contains(placed))
                << w->metaObject()->className() << " " << w->objectName().toStdString();
            EXPECT_FALSE(qobject_cast<QScrollBar *>(w)) << "scroll bar in the settings";
        }
    }
}

} // namespace
