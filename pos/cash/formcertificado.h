#pragma once
// The choice of the signing certificate in the general menu's settings: the store's
// certificates, one a row (subject, CNPJ, serial, expiry). Enter or a double click chooses.

#include <QDialog>
#include <QStringList>
#include <vector>

class QTableWidget;

namespace corvane::pos {

class TFormCertificado : public QDialog {
    Q_OBJECT
public:
    // linhas: the columns of each certificate (MenuGeral::colunasCertificado); atual: the row
    // of the certificate in use, or -1.
    TFormCertificado(const std::vector<QStringList> &linhas, int atual, QWidget *parent = nullptr);
    // The chosen row, or -1.
    int escolhido() const;

    QTableWidget *GridCertificados = nullptr;
};

} // namespace corvane::pos
