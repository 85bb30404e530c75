#pragma once
// The report windows: a period (and, for the sales, a presentation) and "&Imprimir", which
// starts the report viewer through the launcher. They stay open after printing.

#include "common/report/relatoriojasper.h"

#include <QWidget>
#include <functional>

class QComboBox;
class QDateTimeEdit;
class QPushButton;
class QVBoxLayout;

namespace corvane::storekeep {

class TFormRelatorioPeriodo : public QWidget {
    Q_OBJECT
public:
    QDateTimeEdit *DTPDe = nullptr;
    QDateTimeEdit *DTPAte = nullptr;
    QPushButton *bbSelecionar = nullptr;

    // Starts the viewer (tests replace it).
    std::function<void(TRelatorioVisualizador &)> lancar = [](TRelatorioVisualizador &r) { r.executar(tsVisualizacao); };

protected:
    TFormRelatorioPeriodo(const QString &titulo, QWidget *parent);
    virtual void bbSelecionarClick() = 0;
    void keyPressEvent(QKeyEvent *e) override;
    QVBoxLayout *corpo_ = nullptr;
};

class TFormRelVendasAcu : public TFormRelatorioPeriodo {
    Q_OBJECT
public:
    explicit TFormRelVendasAcu(QWidget *parent = nullptr);
    QComboBox *ComboBoxApr = nullptr;
    // The presentation picked: -1 until the user picks one, although "Data" shows.
    int apresentacao() const { return apresentacao_; }

protected:
    void bbSelecionarClick() override;

private:
    int apresentacao_ = -1;
};

class TFormRelABCPro : public TFormRelatorioPeriodo {
    Q_OBJECT
public:
    explicit TFormRelABCPro(QWidget *parent = nullptr);

protected:
    void bbSelecionarClick() override;
};

} // namespace corvane::storekeep
