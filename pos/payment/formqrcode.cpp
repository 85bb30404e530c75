/*
 * Shows a QR image in a frameless window of fixed size, centred on the screen, with a white panel
 * behind the image. The image is scaled into the label each time the window is shown. Esc without
 * Ctrl or Alt closes the window, and WA_DeleteOnClose then deletes it.
 */
#include "pos/payment/formqrcode.h"

#include "common/ui/screen.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

namespace corvane::pos {

namespace {

constexpr int kLargura = 463;
constexpr int kAltura = 240;

} // namespace

TFormQrCode::TFormQrCode(const QImage &imagem, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), imagem_(imagem)
{
    // After close the object is deleted, so the caller must not use its pointer again.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::ApplicationModal);
    setFixedSize(kLargura, kAltura);

    pQRCode = new QFrame(this);
    pQRCode->setObjectName(QStringLiteral("pQRCode"));
    pQRCode->setAutoFillBackground(true);
    // The white panel fills the sides the square image leaves in the wider window.
    QPalette branco = pQRCode->palette();
    branco.setColor(QPalette::Window, Qt::white);
    pQRCode->setPalette(branco);

    imgQRCode = new QLabel(pQRCode);
    imgQRCode->setObjectName(QStringLiteral("imgQRCode"));
    imgQRCode->setAlignment(Qt::AlignCenter);

    auto *painel = new QVBoxLayout(pQRCode);
    painel->setContentsMargins(0, 0, 0, 0);
    painel->addWidget(imgQRCode);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pQRCode);
}

void TFormQrCode::showEvent(QShowEvent *event)
{
    // Enlarged without smoothing: each module stays a block of one colour.
    if (!imagem_.isNull())
        imgQRCode->setPixmap(QPixmap::fromImage(
            imagem_.scaled(imgQRCode->size(), Qt::KeepAspectRatio, Qt::FastTransformation)));
    centerOnScreen(this);
    QDialog::showEvent(event);
}

void TFormQrCode::keyPressEvent(QKeyEvent *event)
{
    // Any other key, or Esc with Ctrl or Alt, goes to QDialog's own handling.
    if (event->key() == Qt::Key_Escape && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace corvane::pos
