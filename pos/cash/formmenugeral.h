#pragma once
// The general menu ("Menu Fiscal"): the cash operations, the back-office program, the till's
// settings and the reprocessing of tax data.

#include "pos/cash/menugeral.h"
#include "pos/till/sincronismo.h"

#include <QDialog>
#include <functional>
#include <vector>

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QWidget;

namespace corvane::pos {

class Till;

class TFormMenuGeral : public QDialog, public PaginaExportacao {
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
    // The export page.
    QDateEdit *DTPDeExportacao = nullptr, *DTPAteExportacao = nullptr;
    QLineEdit *EditCupom = nullptr;
    QCheckBox *cbExibirSQLExportacao = nullptr;
    QPushButton *bbExportar = nullptr;
    QProgressBar *GaugeExportacao = nullptr;
    QPlainTextEdit *MemoExportacao = nullptr;
    QTableWidget *GridExportacao = nullptr;

    // What the export reads and writes on the page.
    QDate de() const override;
    QDate ate() const override;
    QString cupons() const override;
    bool exibirSql() const override;
    void log(const QStringList &linhas) override;
    void gauge(int maximo, int progresso, bool visivel) override;
    // The grid anew: the pending receipts of the page's range.
    void atualizarCuponsExportacao();

public slots:
    void bbAbrirCaixaClick();
    void bbSuprimentoClick();
    void bbSangriaClick();
    void bbAbrirGavetaClick();
    void bbFechamentoClick();
    void bbCadastroPDVClick();
    void bbSalvarClick();
    void bbProcessarClick();
    void bbExportarClick();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    // Not closed while an export runs.
    void reject() override;

private:
    QWidget *buildCaixa();
    QWidget *buildConfiguracoes();
    QWidget *buildExportacao();
    QWidget *buildAdministracao();
    void configuracoesMostradas(bool shown);
    void escolherImpressora();
    void escolherCertificado();

    Till &till_;
    MenuGeral menu_;
    int tabConfig_ = -1;
    int tabExportacao_ = -1;
    bool exportando_ = false;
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
