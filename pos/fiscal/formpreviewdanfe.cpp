/*
 * Shows a rendered receipt image in a scroll area, with Imprimir and Fechar buttons. exec()
 * returns Accepted for Imprimir and Rejected for Fechar or Esc.
 */
#include "pos/fiscal/formpreviewdanfe.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvane::pos {

TFormPreviewDanfe::TFormPreviewDanfe(const QImage &danfe, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("TFormPreviewDanfe"));
    setWindowTitle(QStringLiteral("DANFE NFC-e"));
    auto *layout = new QVBoxLayout(this);

    auto *papel = new QLabel;
    papel->setObjectName(QStringLiteral("ImagemDanfe"));
    papel->setPixmap(QPixmap::fromImage(danfe));
    papel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    auto *rolagem = new QScrollArea;
    rolagem->setObjectName(QStringLiteral("RolagemDanfe"));
    rolagem->setWidget(papel);
    rolagem->setAlignment(Qt::AlignHCenter);
    rolagem->setBackgroundRole(QPalette::Dark);
    layout->addWidget(rolagem);

    auto *botoes = new QDialogButtonBox;
    QPushButton *imprimir = botoes->addButton(QStringLiteral("&Imprimir"), QDialogButtonBox::AcceptRole);
    imprimir->setObjectName(QStringLiteral("BtnImprimir"));
    // As the default button, Imprimir is what Enter presses.
    imprimir->setDefault(true);
    QPushButton *fechar = botoes->addButton(QStringLiteral("&Fechar"), QDialogButtonBox::RejectRole);
    fechar->setObjectName(QStringLiteral("BtnFechar"));
    connect(botoes, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(botoes, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(botoes);

    // The paper's full width, as much of its length as the screen holds.
    const QScreen *tela = QGuiApplication::primaryScreen();
    // Without a primary screen the height limit falls back to 700. An available height of 1000
    // gives a limit of 900.
    const int altura = tela ? tela->availableGeometry().height() * 9 / 10 : 700;
    // The extra 60 and 90 leave room for margins, the scroll area and the button row. A 576×1400
    // image on a screen with 1000 available gives a 636×900 window.
    resize(danfe.width() + 60, qMin(danfe.height() + 90, altura));
    imprimir->setFocus();
}

} // namespace corvane::pos
