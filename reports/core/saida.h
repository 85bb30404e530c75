#pragma once
// The outputs of a report: an HTML page, pages of 80 mm wide paper (PDF file, print preview,
// printer) and an .xlsx workbook.

#include "reports/core/relatorio.h"

#include <QPageLayout>
#include <QString>
#include <memory>

class QPagedPaintDevice;
class QPaintDevice;
class QTextDocument;

namespace corvane::relatorios {

// A whole HTML page, UTF-8, for a browser (the paper's width in the middle of the window) or
// for Qt's rich text on paper.
QString html(const Relatorio &r, bool navegador = true);

// The report laid out on thermal paper, 80 mm wide: one page as long as the report up to
// 297 mm, longer ones cut into pages of 297 mm.
class Bobina {
public:
    explicit Bobina(const Relatorio &r);
    ~Bobina();

    // Lays the text out for the device's resolution and gives the page to print it on.
    QPageLayout pagina(QPaintDevice *dispositivo);
    // Draws every page on the device, whose page layout is pagina()'s.
    void pintar(QPagedPaintDevice *dispositivo);
    // Both: the device's page set from pagina(), then every page drawn.
    void imprimir(QPagedPaintDevice *dispositivo);
    int paginas() const;

private:
    std::unique_ptr<QTextDocument> doc_;
    double alturaPagina_ = 0;   // device pixels
};

// Each writes the file and throws std::runtime_error, worded for the user, when it cannot.
void gravarHtml(const Relatorio &r, const QString &arquivo);
void gravarPdf(const Relatorio &r, const QString &arquivo);
void gravarXlsx(const Relatorio &r, const QString &arquivo);

} // namespace corvane::relatorios
