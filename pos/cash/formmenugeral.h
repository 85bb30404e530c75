#pragma once
// The general menu ("Menu Fiscal"): the cash operations, the back-office program, the till's
// settings and the reprocessing of tax data.

#include "pos/cash/menugeral.h"

#include <QDialog>
#include <functional>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QWidget;

namespace corvane::pos {

class Till;

class TFormMenuGeral : public QDialog {
    Q_OBJECT
public:
    explicit TFormMenuGeral(Till &till, QWidget *parent = nullptr);
    // Sizes and centres the menu within a screen area (the screen's, when it is created).
    void ajustarATela(const QRect &area);

    QTabWidget *PageControl = nullptr;
    QPushButton *bbAbrirCaixa = nullptr, *bbSuprimento = nullptr, *bbSangria = nullptr, *bbAbrirGaveta = nullptr,
                *bbFechamento = nullptr, *bbCadastroPDV = nullptr, *bbSalvar = nullptr, *bbProcessar = nullptr;
    QListWidget *CheckListBoxAdm = nullptr;
    QCheckBox *CBExibirSQLAdm = nullptr;
    QPlainTextEdit *MemoProcessar = nullptr;
    QProgressBar *Gauge1 = nullptr;

public slots:
    void bbAbrirCaixaClick();
    void bbSuprimentoClick();
    void bbSangriaClick();
    void bbAbrirGavetaClick();
    void bbFechamentoClick();
    void bbCadastroPDVClick();
    void bbSalvarClick();
    void bbProcessarClick();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *buildCaixa();
    QWidget *buildConfiguracoes();
    QWidget *buildAdministracao();
    void configuracoesMostradas(bool shown);
    void escolherImpressora();
    void escolherCertificado();

    Till &till_;
    MenuGeral menu_;
    int tabConfig_ = -1;
    // Controls of the till settings: each reads its column from the till row and writes it back.
    struct Binding {
        QString column;
        std::function<void()> load;
    };
    std::vector<Binding> bindings_;
    bool loading_ = false;
    QLineEdit *EditImpressora = nullptr;
    QLineEdit *EditCertificado = nullptr;
    QLabel *LabelCertificado = nullptr;
};

} // namespace corvane::pos
