/*
 * Shows the certificate rows in a read-only table where only one whole row can be selected, and
 * reports the picked row through escolhido(), which the caller reads after exec() returns
 * Accepted. The Escolher button, Enter and a double click on a cell all accept the dialog;
 * Cancelar rejects it.
 */
#include "pos/cash/formcertificado.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace corvane::pos {

TFormCertificado::TFormCertificado(const std::vector<QStringList> &linhas, int atual, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormCertificado"));
    setWindowTitle(QStringLiteral("Certificado digital"));
    auto *layout = new QVBoxLayout(this);
    GridCertificados = new QTableWidget(int(linhas.size()), 4, this);
    GridCertificados->setObjectName(QStringLiteral("GridCertificados"));
    GridCertificados->setHorizontalHeaderLabels(
        {QStringLiteral("Titular"), QStringLiteral("CNPJ"), QStringLiteral("Série"), QStringLiteral("Validade")});
    GridCertificados->setSelectionBehavior(QAbstractItemView::SelectRows);
    GridCertificados->setSelectionMode(QAbstractItemView::SingleSelection);
    GridCertificados->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridCertificados->setTabKeyNavigation(false);
    GridCertificados->verticalHeader()->hide();
    // QStringList::value(c) returns an empty string for a column that is not there, so a row with
    // fewer than four entries just leaves its last cells blank.
    for (int r = 0; r < int(linhas.size()); ++r)
        for (int c = 0; c < 4; ++c)
            GridCertificados->setItem(r, c, new QTableWidgetItem(linhas[size_t(r)].value(c)));
    GridCertificados->resizeColumnsToContents();
    GridCertificados->horizontalHeader()->setStretchLastSection(true);
    // An atual outside the rows, including -1, falls back to the first row. With no rows at all
    // nothing can be selected, and escolhido() then returns -1.
    GridCertificados->selectRow(atual >= 0 && atual < int(linhas.size()) ? atual : 0);
    connect(GridCertificados, &QTableWidget::cellDoubleClicked, this, &QDialog::accept);
    layout->addWidget(GridCertificados);

    auto *botoes = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    botoes->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Escolher"));
    botoes->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));
    connect(botoes, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(botoes, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(botoes);
    GridCertificados->setFocus();
    resize(760, 280);
}

int TFormCertificado::escolhido() const
{
    // Reads the selection model rather than the current cell, so a table with no selected row
    // gives -1. SingleSelection together with SelectRows keeps at most one row in this list.
    const auto rows = GridCertificados->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

} // namespace corvane::pos
