/*
 * Builds the period report windows. A shared base lays out the title band, a "Período" group with
 * two date pickers and a print button whose click calls the subclass's bbSelecionarClick. The base
 * keeps its body layout in corpo_ so a subclass can add rows under the period, as the sales window
 * does with its presentation list. Each subclass builds its report from the two picked dates and
 * passes it to lancar, and Escape closes the window.
 */
#include "backoffice/forms/formrelatorios.h"

#include "backoffice/core/relatorios.h"
#include "backoffice/forms/formcadastro.h"
#include "common/report/apresentacoes.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace corvane::storekeep {

namespace {

QDateTimeEdit *seletorData(const char *nome, QWidget *parent)
{
    // Both pickers start at the current date and time. The display format hides the time, but
    // dateTime() still passes it on to the report.
    auto *d = new QDateTimeEdit(QDateTime::currentDateTime(), parent);
    d->setObjectName(QLatin1String(nome));
    d->setCalendarPopup(true);
    d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    d->setFixedWidth(130);
    return d;
}

} // namespace

// Qt::Window makes this a top-level window even when it has a parent.
TFormRelatorioPeriodo::TFormRelatorioPeriodo(const QString &titulo, QWidget *parent) : QWidget(parent, Qt::Window)
{
    setWindowTitle(titulo);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->addWidget(faixaTitulo(titulo, this));

    // corpo_ is a member so that derived constructors can append their own rows below the period
    // group.
    corpo_ = new QVBoxLayout;
    corpo_->setContentsMargins(12, 8, 12, 0);
    auto *periodo = new QGroupBox(QStringLiteral("Período"), this);
    periodo->setObjectName(QStringLiteral("GroupBoxPeriodo"));
    auto *pl = new QHBoxLayout(periodo);
    DTPDe = seletorData("DTPDe", periodo);
    DTPAte = seletorData("DTPAte", periodo);
    pl->addWidget(DTPDe);
    pl->addWidget(new QLabel(QStringLiteral("a"), periodo));
    pl->addWidget(DTPAte);
    pl->addStretch(1);
    corpo_->addWidget(periodo);
    layout->addLayout(corpo_);

    auto *botoes = new QHBoxLayout;
    botoes->setContentsMargins(12, 4, 12, 0);
    bbSelecionar = new QPushButton(style()->standardIcon(QStyle::SP_DialogApplyButton), QStringLiteral("&Imprimir"), this);
    bbSelecionar->setObjectName(QStringLiteral("bbSelecionar"));
    // With autoDefault, pressing Enter while the button has focus triggers it.
    bbSelecionar->setAutoDefault(true);
    connect(bbSelecionar, &QPushButton::clicked, this, [this] { bbSelecionarClick(); });
    botoes->addWidget(bbSelecionar);
    botoes->addStretch(1);
    layout->addLayout(botoes);
    layout->addStretch(1);
}

void TFormRelatorioPeriodo::keyPressEvent(QKeyEvent *e)
{
    // Escape closes the window, and every other key falls through to QWidget's default handling.
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(e);
}

TFormRelVendasAcu::TFormRelVendasAcu(QWidget *parent)
    : TFormRelatorioPeriodo(QStringLiteral("Relatório - Vendas Acumuladas"), parent)
{
    setObjectName(QStringLiteral("FormRelVendasAcu"));
    auto *linha = new QFormLayout;
    ComboBoxApr = new QComboBox(this);
    ComboBoxApr->setObjectName(QStringLiteral("ComboBoxApr"));
    ComboBoxApr->addItems(apresentacoesVendas());   // in the order of their codes 0..4
    ComboBoxApr->setFixedWidth(160);
    linha->addRow(QStringLiteral("Apresentação"), ComboBoxApr);
    corpo_->addLayout(linha);
    // Only a pick by the user sets the presentation.
    connect(ComboBoxApr, &QComboBox::activated, this, [this](int i) { apresentacao_ = i; });
    resize(360, 190);
}

void TFormRelVendasAcu::bbSelecionarClick()
{
    // apresentacao_ holds the index of the user's last pick, which matches the presentation codes
    // 0..4 given by the list order.
    TRelatorioVisualizador r = relatorioVendasAcumuladas(DTPDe->dateTime(), DTPAte->dateTime(), apresentacao_);
    lancar(r);
}

TFormRelABCPro::TFormRelABCPro(QWidget *parent)
    : TFormRelatorioPeriodo(QStringLiteral("Relatório - Curva ABC Produto"), parent)
{
    setObjectName(QStringLiteral("FormRelABCPro"));
    resize(360, 150);
}

void TFormRelABCPro::bbSelecionarClick()
{
    // The ABC curve takes only the period and has no presentation choice.
    TRelatorioVisualizador r = relatorioCurvaAbc(DTPDe->dateTime(), DTPAte->dateTime());
    lancar(r);
}

} // namespace corvane::storekeep
