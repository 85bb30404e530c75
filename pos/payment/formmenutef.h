#pragma once
// The TEF client's option menu: a title, the options, OK, Cancelar and Voltar, and a detail box
// beside the list when it holds text.

#include <QDialog>
#include <QStringList>

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace corvane::pos {

// The option a digit typed with shortcut keys picks: the first one beginning with it; -1 when
// none does.
int opcaoDoAtalho(const QStringList &opcoes, QChar digito);

class TFormMenuTEF : public QDialog {
    Q_OBJECT
public:
    TFormMenuTEF(const QString &titulo, const QStringList &opcoes, QWidget *parent = nullptr);

    // exec(): mrOk with itemSelecionado() chosen, mrCancel (Cancelar, Esc, the close box) or
    // mrRetry (Voltar).
    void reject() override;

    // With shortcut keys a digit typed in the list chooses its option and closes the menu;
    // without, it only moves to it.
    void setTeclasAtalho(bool ligadas) { teclasAtalho_ = ligadas; }
    // The option selected when the menu shows; the first one when the index is not an option.
    void setItemSelecionado(int indice) { itemInicial_ = indice; }
    int itemSelecionado() const;

    QLabel *pTitulo;
    QListWidget *lbOpcoes;
    QPlainTextEdit *mOpcao;   // shown only when it holds text
    QPushButton *btOK;
    QPushButton *btCancelar;
    QPushButton *btVoltar;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void confirmar();

    QStringList opcoes_;
    bool teclasAtalho_ = false;
    int itemInicial_ = 0;
};

} // namespace corvane::pos
