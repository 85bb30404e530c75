/*
 * Builds a frameless window that does not take focus: a light grey title label above a darker grey
 * status label. The labels sit inside a one-pixel black border, made by the layout's margins over
 * the black window background. The window is centred on screen each time it is shown.
 */
#include "common/ui/formstatus.h"

#include "common/ui/screen.h"

#include <QLabel>
#include <QVBoxLayout>

namespace corvane {

namespace {

QLabel *filledLabel(QWidget *parent, const QString &objectName, const QColor &background, const QColor &text, bool bold)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setAlignment(Qt::AlignCenter);
    label->setAutoFillBackground(true);
    QPalette labelPalette = label->palette();
    labelPalette.setColor(QPalette::Window, background);
    labelPalette.setColor(QPalette::WindowText, text);
    label->setPalette(labelPalette);
    QFont labelFont = label->font();
    labelFont.setPointSize(10);
    labelFont.setBold(bold);
    label->setFont(labelFont);
    return label;
}

} // namespace

TFormStatus::TFormStatus(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
{
    setWindowTitle(QStringLiteral("Comunicando com SEFAZ"));
    // With 1-pixel margins and no spacing, the two labels share the inner 479x43 pixels.
    setFixedSize(481, 45);
    // Black around the two labels is the frame.
    setAutoFillBackground(true);
    QPalette framePalette = palette();
    framePalette.setColor(QPalette::Window, Qt::black);
    setPalette(framePalette);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    lbl1 = filledLabel(this, QStringLiteral("lbl1"), QColor(192, 192, 192), Qt::white, true);
    lbl1->setText(QStringLiteral("Comunicando com SEFAZ"));
    lblStatus = filledLabel(this, QStringLiteral("lblStatus"), QColor(128, 128, 128), Qt::white, false);
    layout->addWidget(lbl1);
    layout->addWidget(lblStatus);
}

void TFormStatus::setStatus(const QString &text)
{
    lblStatus->setText(text);
    // While hidden, the text is only stored and appears at the next show.
    if (isVisible())
        lblStatus->repaint();
}

void TFormStatus::showEvent(QShowEvent *event)
{
    centerOnScreen(this);
    QDialog::showEvent(event);
}

} // namespace corvane
