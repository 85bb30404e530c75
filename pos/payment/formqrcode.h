#pragma once
// The QR code of a wallet payment, shown over the sale screen while the TEF client waits for
// it to be paid. The window blocks the other windows but not its caller: show it with show()
// and it closes on Esc or close(), releasing itself.

#include <QDialog>
#include <QImage>

class QFrame;
class QLabel;

namespace corvane::pos {

class TFormQrCode : public QDialog {
    Q_OBJECT
public:
    // imagem: one pixel per module; it is enlarged to fill the window, keeping its proportions
    // and its sharp edges.
    explicit TFormQrCode(const QImage &imagem, QWidget *parent = nullptr);

    QFrame *pQRCode;
    QLabel *imgQRCode;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QImage imagem_;
};

} // namespace corvane::pos
