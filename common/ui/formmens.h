#pragma once
// The message dialog of the system: a text, an icon and up to four buttons chosen by the
// message kinds. Mensagem reaches it through the installed Prompter.

#include "common/prompt/prompter.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace corvane {

class TFormMens : public QDialog {
    Q_OBJECT
public:
    TFormMens(const QString &texto, TTipoMensagens tipo, QWidget *parent = nullptr);

    // Closing without a button (Esc, the window's close box) answers Cancel.
    void reject() override;

    // Number of lines the memo shows at its width, wrapped lines included.
    int memoLineCount() const;

    QPlainTextEdit *Memo1;
    // Left to right: Sim (6, default), Não (7), Cancelar (2), OK (1). The reply kinds relabel
    // bbSim as "&Alterar" and bbNao as "&Excluir".
    QPushButton *bbSim;
    QPushButton *bbNao;
    QPushButton *bbCancel;
    QPushButton *bbOk;
    QLabel *ImgExc;
    QLabel *ImgGrav;
    QLabel *ImgAdv;
    QLabel *ImgInfo;
    QLabel *ImgConf;
    QLabel *ImgResAEC;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QPushButton *addButton(const QString &objectName, const QString &text, int result);
    QLabel *addIcon(const QString &objectName, int standardPixmap);
    void applyKind(TTipoMensagem kind);
    void placeButtons();

    QPushButton *firstFocus_ = nullptr;
    QTimer *flash_;
};

// Shows texto modally with the given kinds and returns the modal result (mrYes, mrNo,
// mrCancel or mrOk).
int showMessageDialog(QWidget *parent, const QString &texto, TTipoMensagens tipo);

} // namespace corvane
