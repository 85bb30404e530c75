/*
 * Offers the TEF client's options in a list under a title, with an optional read-only side pane,
 * mOpcao. OK, Cancelar and Voltar end the dialog with mrOk, mrCancel and mrRetry. When
 * teclasAtalho_ is on, typing a digit picks the first option that starts with it and closes at
 * once. itemInicial_ chooses the starting row at show, and itemSelecionado gives the chosen row
 * afterwards.
 */
#include "pos/payment/formmenutef.h"

#include "common/prompt/prompter.h"
#include "common/ui/keys.h"
#include "common/ui/screen.h"
#include "pos/payment/tefjanelas.h"

#include <QHBoxLayout>
#include <QLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane::pos {

namespace {

constexpr int kLargura = 640;
constexpr int kAltura = 420;   // a title of one line
constexpr int kAlturaLinha = 24;
const QColor kCorTitulo(31, 59, 90);

} // namespace

// Returns the index of the first option starting with the digit, or -1 for a non-digit or no
// match. With {"1-Crédito", "2-Débito"}, '2' gives 1. An option "10-…" also starts with '1', so
// the earlier entry wins.
int opcaoDoAtalho(const QStringList &opcoes, QChar digito)
{
    if (!digito.isDigit())
        return -1;
    for (qsizetype i = 0; i < opcoes.size(); ++i) {
        if (opcoes[i].startsWith(digito))
            return int(i);
    }
    return -1;
}

TFormMenuTEF::TFormMenuTEF(const QString &titulo, const QStringList &opcoes, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      opcoes_(opcoes)
{
    setWindowTitle(QStringLiteral("Selecione uma opção"));

    pTitulo = new QLabel(linhasDoCliente(titulo), this);
    pTitulo->setObjectName(QStringLiteral("pTitulo"));
    pTitulo->setAlignment(Qt::AlignCenter);
    pTitulo->setWordWrap(true);
    pTitulo->setMargin(8);
    pTitulo->setAutoFillBackground(true);
    QPalette tituloPaleta = pTitulo->palette();
    tituloPaleta.setColor(QPalette::Window, kCorTitulo);
    tituloPaleta.setColor(QPalette::WindowText, Qt::white);
    pTitulo->setPalette(tituloPaleta);
    QFont tituloFonte = font();
    tituloFonte.setPixelSize(19);
    tituloFonte.setBold(true);
    pTitulo->setFont(tituloFonte);

    lbOpcoes = new QListWidget(this);
    lbOpcoes->setObjectName(QStringLiteral("lbOpcoes"));
    QFont opcoesFonte = font();
    opcoesFonte.setPixelSize(19);
    opcoesFonte.setBold(true);
    lbOpcoes->setFont(opcoesFonte);
    // Together with the 24-pixel size hint, uniform sizes give every row the same height.
    lbOpcoes->setUniformItemSizes(true);
    for (const QString &opcao : opcoes) {
        auto *item = new QListWidgetItem(opcao, lbOpcoes);
        item->setSizeHint(QSize(0, kAlturaLinha));
    }
    lbOpcoes->installEventFilter(this);
    // A double click confirms the option that was clicked, since it is the current row by then.
    connect(lbOpcoes, &QListWidget::itemDoubleClicked, this, &TFormMenuTEF::confirmar);

    mOpcao = new QPlainTextEdit(this);
    mOpcao->setObjectName(QStringLiteral("mOpcao"));
    mOpcao->setReadOnly(true);
    QFont courier(QStringLiteral("Courier"));
    courier.setStyleHint(QFont::TypeWriter);
    courier.setPixelSize(14);
    mOpcao->setFont(courier);
    // NoFocus keeps the side pane from ever taking keys away from the list.
    mOpcao->setFocusPolicy(Qt::NoFocus);
    mOpcao->hide();

    btOK = new QPushButton(QStringLiteral("&OK"), this);
    btOK->setObjectName(QStringLiteral("btOK"));
    btCancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    btCancelar->setObjectName(QStringLiteral("btCancelar"));
    btVoltar = new QPushButton(QStringLiteral("Voltar"), this);
    btVoltar->setObjectName(QStringLiteral("btVoltar"));
    for (QPushButton *b : {btOK, btCancelar, btVoltar}) {
        QFont f = b->font();
        f.setPixelSize(15);
        f.setBold(true);
        b->setFont(f);
        b->setMinimumSize(110, 36);
    }
    btOK->setDefault(true);
    connect(btOK, &QPushButton::clicked, this, &TFormMenuTEF::confirmar);
    connect(btCancelar, &QPushButton::clicked, this, [this] { done(mrCancel); });
    connect(btVoltar, &QPushButton::clicked, this, [this] { done(mrRetry); });

    auto *centro = new QHBoxLayout;
    centro->addWidget(lbOpcoes, 1);
    centro->addWidget(mOpcao);
    auto *botoes = new QHBoxLayout;
    botoes->addStretch();
    botoes->addWidget(btOK);
    botoes->addWidget(btCancelar);
    botoes->addWidget(btVoltar);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(pTitulo);
    layout->addLayout(centro, 1);
    layout->addLayout(botoes);

    // One more text line for every line break of the title.
    setFixedSize(kLargura, kAltura + linhasExtras(titulo) * pTitulo->fontMetrics().height());
}

int TFormMenuTEF::itemSelecionado() const
{
    return lbOpcoes->currentRow();
}

void TFormMenuTEF::showEvent(QShowEvent *event)
{
    // The pane is half the window wide, less 10, and is shown only when the caller has put text in
    // it. activate applies the new sizes before the dialog appears.
    mOpcao->setFixedWidth(width() / 2 - 10);
    mOpcao->setVisible(!mOpcao->toPlainText().isEmpty());
    layout()->activate();
    // An itemInicial_ out of range falls back to the first row. An empty list gets no current row,
    // so confirmar will not close the dialog.
    const int item = itemInicial_ >= 0 && itemInicial_ < lbOpcoes->count() ? itemInicial_ : 0;
    if (lbOpcoes->count() > 0)
        lbOpcoes->setCurrentRow(item);
    lbOpcoes->setFocus();
    centerOnScreen(this);
    QDialog::showEvent(event);
}

void TFormMenuTEF::confirmar()
{
    // The dialog closes only when a row is current, so itemSelecionado never returns -1 after
    // mrOk.
    if (lbOpcoes->currentRow() >= 0)
        done(mrOk);
}

void TFormMenuTEF::reject()
{
    done(mrCancel);
}

bool TFormMenuTEF::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != lbOpcoes || event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    // Keys that isEnter accepts confirm the current option and are consumed here.
    if (isEnter(key)) {
        confirmar();
        return true;
    }
    // Without shortcut keys the list's own search moves to the option typed.
    const QString texto = key->text();
    // Returning false passes the key on to the list's own handling.
    if (!teclasAtalho_ || texto.size() != 1)
        return false;
    const int indice = opcaoDoAtalho(opcoes_, texto[0]);
    if (indice < 0)
        return false;
    // The row is set before done, so itemSelecionado reports the option picked by its digit.
    lbOpcoes->setCurrentRow(indice);
    done(mrOk);
    return true;
}

} // namespace corvane::pos
