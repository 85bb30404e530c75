#pragma once
// The report on screen: the 80 mm pages in a print preview, with printing, zoom and saving as
// PDF, HTML or spreadsheet (into the viewer's folder, then opened with the desktop's program).

#include "reports/core/pedido.h"
#include "reports/core/relatorio.h"

#include <QMainWindow>
#include <QPrinter>
#include <functional>
#include <memory>

class QPrintPreviewWidget;
class QAction;

namespace corvane::relatorios {

class Bobina;

class TFormRelatorio : public QMainWindow {
    Q_OBJECT
public:
    TFormRelatorio(Relatorio relatorio, Pedido pedido, QWidget *parent = nullptr);
    ~TFormRelatorio() override;

    QPrintPreviewWidget *preview() const { return preview_; }
    int paginas() const;
    // Saves in a file format; the file's path, or empty (the reason was shown).
    QString salvar(Formato formato);

    // How a saved file is opened and what the user is told (the program sets the desktop's
    // ways; tests replace them).
    std::function<bool(const QString &)> abrir;
    std::function<void(const QString &, bool)> mensagem;   // text, is an error

private:
    void pintar(QPrinter *printer);
    void imprimir();

    Relatorio relatorio_;
    Pedido pedido_;
    std::unique_ptr<Bobina> bobina_;   // the report's text, laid out again per device
    QPrinter printer_;
    QPrintPreviewWidget *preview_;
};

} // namespace corvane::relatorios
