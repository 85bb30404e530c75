// The TEF client's windows as the program opens them (WidgetTefPrompts), driven by real keys
// and clicks: the option menu, the data entry, the timed message and the QR code.

#include "modal.h"
#include "platform/escpos/qr.h"
#include "pos/app/widgettefprompts.h"
#include "pos/payment/formexibemensagem.h"
#include "pos/payment/formmenutef.h"
#include "pos/payment/formobtemcampo.h"
#include "pos/payment/formqrcode.h"
#include "pos/payment/tefjanelas.h"
#include "qtapp.h"
#include "strictprompter.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

using namespace corvane;
using namespace corvane::pos;

namespace {

// Three options whose texts begin with the digits 1, 2 and 3, so typing one of those digits can
// match an option and any other digit matches none.
const QStringList kOpcoes = {"1 - CREDITO", "2 - DEBITO", "3 - VOUCHER"};

} // namespace

TEST(FormMenuTEF, ShortcutDigitChoosesAtOnceOtherwiseOnlyMoves)
{
    // Each case passes preselecionado and atalho to menuTef, checks the row shown first and the
    // row after the digits, then presses fim. resultado is the index menuTef returns, or nullopt
    // when it is cancelled.
    struct Case {
        const char *nome;
        bool atalho;
        int preselecionado;
        int selecionadoAoMostrar;
        QString digitos;
        int selecionadoDepois;     // -1: the digits closed the menu
        Qt::Key fim;               // pressed when the menu is still open
        std::optional<int> resultado;
    };
    const QList<Case> cases = {
        {"shortcut closes with its option", true, 0, 0, "2", -1, Qt::Key_Return, 1},
        {"without shortcut the digit moves", false, 0, 0, "2", 1, Qt::Key_Return, 1},
        {"shortcut without an option for the digit", true, 1, 1, "9", 1, Qt::Key_Return, 1},
        {"preselected option", false, 2, 2, "", 2, Qt::Key_Enter, 2},
        {"preselection beyond the options", false, 7, 0, "", 0, Qt::Key_Return, 0},
        {"Esc cancels", false, 0, 0, "3", 2, Qt::Key_Escape, std::nullopt},
    };
    WidgetTefPrompts prompts;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.nome);
        // Starts at a value no case expects, so a call that never assigns its result fails the
        // comparison below.
        std::optional<int> resultado = -99;
        driveModal<TFormMenuTEF>([&] { resultado = prompts.menuTef("Escolha", kOpcoes, c.preselecionado, c.atalho); },
                                 [&](TFormMenuTEF &d) {
                                     EXPECT_EQ(d.windowTitle(), QStringLiteral("Selecione uma opção"));
                                     EXPECT_EQ(d.pTitulo->text(), QStringLiteral("Escolha"));
                                     EXPECT_FALSE(d.btVoltar->isVisible());
                                     // The list holds the focus on showing, so the typed digits
                                     // and the closing key go to it and not to a button.
                                     ASSERT_EQ(QApplication::focusWidget(), d.lbOpcoes);
                                     EXPECT_EQ(d.lbOpcoes->currentRow(), c.selecionadoAoMostrar);
                                     type(c.digitos);
                                     // When the shortcut's digit closes the menu, fim is never
                                     // pressed and the result is that option's index: with "2" it
                                     // is 1.
                                     if (c.selecionadoDepois < 0) {
                                         EXPECT_FALSE(d.isVisible());
                                         return;
                                     }
                                     ASSERT_TRUE(d.isVisible());
                                     EXPECT_EQ(d.lbOpcoes->currentRow(), c.selecionadoDepois);
                                     type(c.fim);
                                 });
        EXPECT_EQ(resultado, c.resultado);
    }
    // No options give nullopt. No dialog is driven here, so this call has to return without
    // waiting on one.
    EXPECT_EQ(prompts.menuTef("Escolha", {}, 0, false), std::nullopt);
}

TEST(FormMenuTEF, DigitPicksTheFirstOptionBeginningWithIt)
{
    // "10 - C" and "11 - D" also begin with '1', yet '1' gives index 0: the first match in list
    // order wins. A digit with no option, a letter and a space give -1.
    const QStringList opcoes = {"1 - A", "2 - B", "10 - C", "11 - D"};
    struct Case {
        QChar tecla;
        int indice;
    };
    for (const Case &c : {Case{u'1', 0}, Case{u'2', 1}, Case{u'3', -1}, Case{u'A', -1}, Case{u' ', -1}}) {
        SCOPED_TRACE(QString(c.tecla).toStdString());
        EXPECT_EQ(opcaoDoAtalho(opcoes, c.tecla), c.indice);
    }
}

TEST(FormMenuTEF, VoltarAnswersRetryAndTheDetailShowsOnlyWithText)
{
    // Built directly rather than through menuTef, which hides Voltar (see the first test), so
    // Voltar can be clicked here.
    TFormMenuTEF menu("Escolha", kOpcoes);
    menu.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    // With no detail text the detail pane stays hidden and the list takes the width less 20
    // pixels, in a bold 19-pixel font with rows 24 pixels high.
    EXPECT_FALSE(menu.mOpcao->isVisible());
    EXPECT_EQ(menu.lbOpcoes->width(), menu.width() - 20);
    EXPECT_EQ(menu.lbOpcoes->font().pixelSize(), 19);
    EXPECT_TRUE(menu.lbOpcoes->font().bold());
    EXPECT_EQ(menu.lbOpcoes->visualItemRect(menu.lbOpcoes->item(1)).height(), 24);
    menu.hide();

    menu.mOpcao->setPlainText("Parcelas: 3\nValor: 10,00");
    menu.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    EXPECT_TRUE(menu.mOpcao->isVisible());
    // Once mOpcao has text, the same menu shown again gives it half the width less 10 pixels,
    // placed to the right of the list.
    EXPECT_EQ(menu.mOpcao->width(), menu.width() / 2 - 10);
    EXPECT_GT(menu.mOpcao->x(), menu.lbOpcoes->x() + menu.lbOpcoes->width());
    menu.hide();

    driveModal<TFormMenuTEF>([&] { EXPECT_EQ(menu.exec(), mrRetry); },
                             [](TFormMenuTEF &d) { QTest::mouseClick(d.btVoltar, Qt::LeftButton); });
}

TEST(FormObtemCampo, KeysGoThroughTheFieldAndOkChecksTheLength)
{
    WidgetTefPrompts prompts;
    // The scripted prompter takes the message texts and hands out the answers queued in answers;
    // the final check that answers is empty shows that each queued answer was used.
    StrictPrompter script;

    CampoTef valor;
    valor.titulo = "VALOR DA COMPRA";
    valor.tipo = TipoCampo::tcoCurrency;
    QString resposta;
    bool ok = false;
    driveModal<TFormObtemCampo>([&] { ok = prompts.obtemCampo(valor, resposta); },
                                [&](TFormObtemCampo &d) {
                                    EXPECT_EQ(d.windowTitle(), QStringLiteral("Entre com a Informação"));
                                    EXPECT_EQ(d.lTitulo->text(), valor.titulo);
                                    EXPECT_FALSE(d.btVoltar->isVisible());
                                    ASSERT_EQ(QApplication::focusWidget(), d.edtResposta);
                                    // A currency field starts at "R$ 0,00" with nothing selected,
                                    // so typing adds to the value. In "12a34" the letter is
                                    // dropped and the four digits give 12,34.
                                    EXPECT_EQ(d.edtResposta->text(), QStringLiteral("R$ 0,00"));
                                    EXPECT_FALSE(d.edtResposta->hasSelectedText());
                                    type(QStringLiteral("12a34"));
                                    EXPECT_EQ(d.edtResposta->text(), QStringLiteral("R$ 12,34"));
                                    // Position 8 is the end of "R$ 12,34". Backspace then 5 turn
                                    // 12,34 into 12,35, which comes back as "12.35": a dot for the
                                    // decimals and no currency sign.
                                    EXPECT_EQ(d.edtResposta->cursorPosition(), 8);
                                    type(Qt::Key_Backspace);
                                    type(Qt::Key_5);
                                    type(Qt::Key_Return);
                                });
    EXPECT_TRUE(ok);
    EXPECT_EQ(resposta, QStringLiteral("12.35"));

    CampoTef codigo;
    codigo.tipo = TipoCampo::tcoAlfa;
    codigo.tamanhoMinimo = 3;
    driveModal<TFormObtemCampo>([&] { ok = prompts.obtemCampo(codigo, resposta); },
                                [&](TFormObtemCampo &d) {
                                    // An alpha field drops digits and shows letters upper case, so
                                    // "a1b" gives "AB", one short of tamanhoMinimo.
                                    type(QStringLiteral("a1b"));
                                    EXPECT_EQ(d.edtResposta->text(), QStringLiteral("AB"));
                                    // Return on a too-short value does nothing: no message, and
                                    // the dialog stays open.
                                    type(Qt::Key_Return);   // swallowed: no message, still open
                                    ASSERT_TRUE(d.isVisible());
                                    script.answers = {mrOk};
                                    // OK on the same value shows the minimum-length message
                                    // through the prompter. The dialog stays open once the queued
                                    // mrOk closes that message.
                                    QTest::mouseClick(d.btOK, Qt::LeftButton);
                                    ASSERT_TRUE(d.isVisible());
                                    EXPECT_EQ(script.texts, QStringList{"O Tamanho Mínimo para este campo e: 3"});
                                    // The click moved the focus to OK; the field needs it back
                                    // before more can be typed.
                                    d.edtResposta->setFocus();
                                    type(QStringLiteral("c"));
                                    type(Qt::Key_Return);
                                });
    EXPECT_TRUE(ok);
    EXPECT_EQ(resposta, QStringLiteral("ABC"));

    CampoTef senha;
    senha.tipo = TipoCampo::tcoNumeric;
    senha.ocultar = true;
    driveModal<TFormObtemCampo>([&] { ok = prompts.obtemCampo(senha, resposta); },
                                [&](TFormObtemCampo &d) {
                                    // A hidden numeric field shows one asterisk per digit. Escape
                                    // makes obtemCampo return false, but the typed digits still
                                    // reach resposta.
                                    type(QStringLiteral("1234"));
                                    EXPECT_EQ(d.edtResposta->displayText(), QStringLiteral("****"));
                                    type(Qt::Key_Escape);
                                });
    EXPECT_FALSE(ok);
    EXPECT_EQ(resposta, QStringLiteral("1234"));   // given back on cancel too

    CampoTef leitura;
    leitura.valorInicial = "VISA";
    // A read-only field keeps its initial value. Built directly, its dialog shows Voltar, and a
    // click on Voltar ends exec with mrRetry.
    leitura.somenteLeitura = true;
    TFormObtemCampo form(leitura);
    EXPECT_TRUE(form.edtResposta->isReadOnly());
    EXPECT_EQ(form.edtResposta->text(), QStringLiteral("VISA"));
    driveModal<TFormObtemCampo>([&] { EXPECT_EQ(form.exec(), mrRetry); },
                                [](TFormObtemCampo &d) { QTest::mouseClick(d.btVoltar, Qt::LeftButton); });
    EXPECT_TRUE(script.answers.empty());
}

TEST(FormExibeMensagem, CountsDownAndClosesItself)
{
    // 3000 ms shows as "OK (3)". Each timer tick takes one off the count, so the interval is
    // shortened to 300 ms. With the count run out the dialog closes by itself with mrOk.
    TFormExibeMensagem form("APROVADA", 3000);
    form.tmContagem->setInterval(300);   // the seconds, quicker
    int resultado = -1;
    driveModal<TFormExibeMensagem>([&] { resultado = form.exec(); },
                                   [&](TFormExibeMensagem &d) {
                                       EXPECT_EQ(d.lMensagem->text(), QStringLiteral("APROVADA"));
                                       EXPECT_EQ(d.btOK->text(), QStringLiteral("OK (3)"));
                                       EXPECT_TRUE(QTest::qWaitFor([&] { return d.btOK->text() == "OK (2)"; }));
                                       EXPECT_TRUE(QTest::qWaitFor([&] { return d.btOK->text() == "OK (1)"; }));
                                   });
    EXPECT_EQ(resultado, mrOk);
}

TEST(FormExibeMensagem, ClickOrKeyStopsTheCountdown)
{
    struct Case {
        const char *nome;
        std::function<void(TFormExibeMensagem &)> interromper;
    };
    const QList<Case> cases = {
        {"click on the message", [](TFormExibeMensagem &d) { QTest::mouseClick(d.lMensagem, Qt::LeftButton); }},
        {"click on the window", [](TFormExibeMensagem &d) { QTest::mouseClick(&d, Qt::LeftButton, {}, QPoint(3, 3)); }},
        {"key on the button", [](TFormExibeMensagem &d) { QTest::keyClick(d.btOK, Qt::Key_Shift); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.nome);
        TFormExibeMensagem form("INSIRA O CARTAO", 3000);
        int resultado = -1;
        driveModal<TFormExibeMensagem>([&] { resultado = form.exec(); },
                                       [&](TFormExibeMensagem &d) {
                                           ASSERT_TRUE(d.contando());
                                           c.interromper(d);
                                           EXPECT_FALSE(d.contando());
                                           EXPECT_EQ(d.btOK->text(), QStringLiteral("OK"));
                                           EXPECT_TRUE(d.isVisible());
                                           d.btOK->setFocus();
                                           type(Qt::Key_Return);
                                       });
        EXPECT_EQ(resultado, mrOk);
    }

    WidgetTefPrompts prompts;
    // With a time of 0 there is no countdown at all: the button reads "OK" from the start.
    driveModal<TFormExibeMensagem>([&] { prompts.exibeMensagem("SEM TEMPO", 0); },
                                   [](TFormExibeMensagem &d) {
                                       EXPECT_FALSE(d.contando());
                                       EXPECT_EQ(d.btOK->text(), QStringLiteral("OK"));
                                       type(Qt::Key_Return);
                                   });
}

TEST(FormExibeMensagem, SecondsLeftCountAStartedSecondWhole)
{
    struct Case {
        int tempoMs, tiques, restantes;
    };
    // The cases fit this rule: remaining milliseconds are tempoMs less 1000 per tick, rounded up
    // to whole seconds and never below 0. So 2500 gives 3 and 400 gives 1, while 400 with one tick
    // gives 0, as does 3000 with five ticks.
    for (const Case &c : {Case{3000, 0, 3}, Case{3000, 2, 1}, Case{3000, 3, 0}, Case{3000, 5, 0}, Case{2500, 0, 3},
                          Case{400, 0, 1}, Case{400, 1, 0}, Case{1, 0, 1}}) {
        SCOPED_TRACE(std::to_string(c.tempoMs) + " ms, " + std::to_string(c.tiques));
        EXPECT_EQ(segundosRestantes(c.tempoMs, c.tiques), c.restantes);
    }
}

TEST(TefWindows, GrowByOneLinePerLineBreak)
{
    const QString umaLinha = "A";
    // CR, CRLF and LF each break one line, so this text is four lines. It grows each window by
    // three of its label's font heights and shows with LF breaks only.
    const QString quatroLinhas = "A\rB\r\nC\nD";
    // Takes a factory for the window and an accessor for its text label, so the same check runs on
    // all three window types.
    auto alturas = [&](auto criar, auto rotulo) {
        auto um = criar(umaLinha);
        auto quatro = criar(quatroLinhas);
        EXPECT_EQ(quatro->height() - um->height(), 3 * rotulo(*um)->fontMetrics().height());
        EXPECT_EQ(rotulo(*quatro)->text(), QStringLiteral("A\nB\nC\nD"));
    };
    alturas([](const QString &t) { return std::make_unique<TFormMenuTEF>(t, kOpcoes); },
            [](TFormMenuTEF &f) { return f.pTitulo; });
    alturas([](const QString &t) { CampoTef c; c.titulo = t; return std::make_unique<TFormObtemCampo>(c); },
            [](TFormObtemCampo &f) { return f.lTitulo; });
    alturas([](const QString &t) { return std::make_unique<TFormExibeMensagem>(t, 0); },
            [](TFormExibeMensagem &f) { return f.lMensagem; });
}

TEST(FormQrCode, ShowsWithoutBlockingAndEscClosesIt)
{
    const QImage codigo = escpos::qrImage(escpos::encodeQr("00020101021226870014br.gov.bcb.pix", 1), 1, 2);
    WidgetTefPrompts prompts;
    // Holding the window in a QPointer lets the test see when it is deleted, since the pointer
    // then becomes null.
    prompts.exibirQRCode(codigo);   // returns at once: the client goes on waiting
    QPointer<TFormQrCode> form = prompts.qrCode();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    EXPECT_EQ(form->windowModality(), Qt::ApplicationModal);
    EXPECT_TRUE(form->windowFlags() & Qt::FramelessWindowHint);
    // A fixed frameless 463x240 window; the panel fills the window and the image label fills the
    // panel.
    EXPECT_EQ(form->size(), QSize(463, 240));
    EXPECT_EQ(form->pQRCode->geometry(), form->rect());
    EXPECT_EQ(form->imgQRCode->geometry(), form->pQRCode->rect());

    // Enlarged to the window's height, square, and only black and white: no smoothing.
    const QImage mostrada = form->imgQRCode->pixmap().toImage();
    // The code is scaled to the window's 240-pixel height and kept square. Masking off alpha with
    // 0xFFFFFF, every pixel must be pure black or pure white, which any smoothed edge would break.
    EXPECT_EQ(mostrada.size(), QSize(240, 240));
    bool soPretoEBranco = true;
    for (int y = 0; y < mostrada.height(); ++y)
        for (int x = 0; x < mostrada.width(); ++x) {
            const QRgb p = mostrada.pixel(x, y) & 0xFFFFFF;
            soPretoEBranco = soPretoEBranco && (p == 0 || p == 0xFFFFFF);
        }
    EXPECT_TRUE(soPretoEBranco);

    // Ctrl+Esc leaves the window open; only a plain Esc closes it.
    QTest::keyClick(form, Qt::Key_Escape, Qt::ControlModifier);
    EXPECT_TRUE(form->isVisible());
    QTest::keyClick(form, Qt::Key_Escape);
    EXPECT_EQ(prompts.qrCode(), nullptr);
    // prompts.qrCode() is already null after Esc. The window is deleted only once the deferred
    // deletions are processed, which the QPointer then shows.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull()) << "closing releases the window";

    prompts.exibirQRCode(codigo);
    form = prompts.qrCode();
    ASSERT_NE(form, nullptr);
    // ocultarQRCode closes and releases the window the same way as Esc. A second call finds
    // nothing open and does nothing.
    prompts.ocultarQRCode();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());
    prompts.ocultarQRCode();   // nothing open: nothing to do
}
