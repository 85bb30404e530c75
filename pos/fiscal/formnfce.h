#pragma once
// The electronic documents screen "DOCUMENTOS ELETRÔNICOS": filters, the list of the till's
// closed receipts with their fiscal status (coloured by status), and the actions on the current
// row. Opened modally by F8 on the sale screen; Esc closes it.

#include "pos/fiscal/documentos.h"

#include <QDialog>

class QCheckBox;
class QDateEdit;
class QPushButton;
class QTableWidget;

namespace corvane::pos {

class Till;

class TFormNFCe : public QDialog {
    Q_OBJECT
public:
    explicit TFormNFCe(Till &till, QWidget *parent = nullptr);
    ~TFormNFCe() override;

    DocumentosEletronicos &logic() { return logic_; }

    QDateEdit *DTPDe, *DTPAte;
    QCheckBox *CBQQData, *CBNaoEnviado, *CBRejeitado, *CBAutorizado, *CBDenegado, *cbContingencia, *cbNFCe, *cbOutrosDocs,
        *cbProcessados, *cbNaoprocessados, *cbExibirXML;
    QPushButton *bbSelecionar, *bbAcao, *bbProtocolar, *bbExportar, *bbCancelar;
    QTableWidget *DBGrid1;

protected:
    bool eventFilter(QObject *o, QEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    void lerFiltro();
    void mostrarLista();
    void FDQueryDocAfterScroll();
    // Runs an action, then shows the list as it is now.
    void executar(void (DocumentosEletronicos::*acao)());

    DocumentosEletronicos logic_;
    Till &till_;
};

} // namespace corvane::pos
