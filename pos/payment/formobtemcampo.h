#pragma once
// The TEF client's data entry: the field's title, the answer box and OK, Cancelar, Voltar.
// Which keys go in, what the box shows and whether OK takes the answer is ObtemCampo's.

#include "pos/payment/obtemcampo.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace corvane::pos {

class TFormObtemCampo : public QDialog {
    Q_OBJECT
public:
    explicit TFormObtemCampo(const CampoTef &campo, QWidget *parent = nullptr);

    // exec(): mrOk, mrCancel (Cancelar, Esc, the close box) or mrRetry (Voltar).
    void reject() override;
    void setVisible(bool visible) override;

    // The answer as ObtemCampo gives it, whatever the window's result.
    QString resposta() const { return logic_.resposta(); }
    const ObtemCampo &logic() const { return logic_; }

    QLabel *lTitulo;
    QLineEdit *edtResposta;
    QPushButton *btOK;
    QPushButton *btCancelar;
    QPushButton *btVoltar;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void alterado(const QString &texto);
    void confirmar();

    ObtemCampo logic_;
    bool redesenhando_ = false;
};

} // namespace corvane::pos
