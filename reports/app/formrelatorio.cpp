/*
 * Shows a report in a window: a Bobina built from the report lays out the pages, and a print
 * preview on the window's own high-resolution printer asks for them through pintar. A toolbar
 * drives printing, zoom, saving and closing. Printing goes through the print dialog on that same
 * printer, so the preview prints with whatever the user picked there. Saving hands the report to
 * gravar for the request's output folder, then tries the abrir callback and falls back to
 * mensagem; either callback may be left unset and is then skipped.
 */
#include "reports/app/formrelatorio.h"

#include "reports/core/saida.h"
#include "reports/core/visualizador.h"

#include <QAction>
#include <QDir>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QStyle>
#include <QToolBar>

namespace corvane::relatorios {

// Members are initialised in declaration order, so relatorio_ already holds the moved report when
// bobina_ is built from it.
TFormRelatorio::TFormRelatorio(Relatorio relatorio, Pedido pedido, QWidget *parent)
    : QMainWindow(parent), relatorio_(std::move(relatorio)), pedido_(std::move(pedido)),
      bobina_(std::make_unique<Bobina>(relatorio_)), printer_(QPrinter::HighResolution)
{
    setObjectName(QStringLiteral("FormRelatorio"));
    // The title is "product - report title", or just the report title when the request names no
    // product.
    setWindowTitle((pedido_.produto.isEmpty() ? QString() : pedido_.produto + QStringLiteral(" - ")) +
                   relatorio_.titulo);
    printer_.setDocName(relatorio_.titulo);
    // The page follows the report's length: laid out once for this printer's resolution.
    printer_.setPageLayout(bobina_->pagina(&printer_));

    // The preview is made on printer_ after its page layout is set, so the pages it lays out
    // already have the report's size.
    preview_ = new QPrintPreviewWidget(&printer_, this);
    preview_->setObjectName(QStringLiteral("PreviewRelatorio"));
    // Each time the preview lays out its pages it calls pintar, which draws the whole report again
    // on the device it is given.
    connect(preview_, &QPrintPreviewWidget::paintRequested, this, &TFormRelatorio::pintar);
    setCentralWidget(preview_);

    QToolBar *barra = addToolBar(QStringLiteral("Relatório"));
    barra->setObjectName(QStringLiteral("BarraRelatorio"));
    barra->setMovable(false);
    barra->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The desktop's icons where it has them.
    auto acao = [&](const QString &texto, const char *nome, QStyle::StandardPixmap icone, QKeySequence atalho,
                    auto &&slot, const QString &tema = {}) {
        // The theme's icon named by tema when the desktop has one, otherwise the style's standard
        // pixmap; actions with no theme name take the style's icon.
        QAction *a = barra->addAction(QIcon::fromTheme(tema, style()->standardIcon(icone)), texto);
        a->setObjectName(QLatin1String(nome));
        a->setShortcut(atalho);
        // For example "Imprimir (Ctrl+P)", with the shortcut written the way the platform shows
        // it.
        a->setToolTip(texto + QStringLiteral(" (") + atalho.toString(QKeySequence::NativeText) + u')');
        // With this as the context object, the lambda is disconnected when the window is
        // destroyed.
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    acao(QStringLiteral("Imprimir"), "acImprimir", QStyle::SP_DialogSaveButton, QKeySequence(Qt::CTRL | Qt::Key_P),
         [this] { imprimir(); }, QStringLiteral("document-print"));
    acao(QStringLiteral("PDF"), "acPdf", QStyle::SP_FileIcon, QKeySequence(Qt::CTRL | Qt::Key_D),
         [this] { salvar(Formato::Pdf); });
    acao(QStringLiteral("HTML"), "acHtml", QStyle::SP_FileLinkIcon, QKeySequence(Qt::CTRL | Qt::Key_H),
         [this] { salvar(Formato::Html); });
    acao(QStringLiteral("Planilha"), "acPlanilha", QStyle::SP_FileDialogDetailedView, QKeySequence(Qt::CTRL | Qt::Key_L),
         [this] { salvar(Formato::Xlsx); });
    barra->addSeparator();
    acao(QStringLiteral("Ampliar"), "acAmpliar", QStyle::SP_ArrowUp, QKeySequence(Qt::CTRL | Qt::Key_Plus),
         [this] { preview_->zoomIn(); });
    acao(QStringLiteral("Reduzir"), "acReduzir", QStyle::SP_ArrowDown, QKeySequence(Qt::CTRL | Qt::Key_Minus),
         [this] { preview_->zoomOut(); });
    acao(QStringLiteral("Largura"), "acLargura", QStyle::SP_TitleBarMaxButton, QKeySequence(Qt::CTRL | Qt::Key_0),
         [this] { preview_->fitToWidth(); });
    barra->addSeparator();
    acao(QStringLiteral("Fechar"), "acFechar", QStyle::SP_DialogCloseButton, QKeySequence(Qt::Key_Escape),
         [this] { close(); });

    // The 80 mm paper half as large again as on the desk: readable, and the window shows its width.
    preview_->setZoomMode(QPrintPreviewWidget::CustomZoom);
    preview_->setZoomFactor(1.5);
    // A starting size only; the user can still resize the window.
    resize(560, 760);
}

TFormRelatorio::~TFormRelatorio() = default;

// The count comes from the preview's own layout of the pages.
int TFormRelatorio::paginas() const { return preview_->pageCount(); }

void TFormRelatorio::pintar(QPrinter *printer) { bobina_->imprimir(printer); }

void TFormRelatorio::imprimir()
{
    // The dialog edits printer_ itself; the accepted settings are the ones the preview then prints
    // with, and a cancel prints nothing.
    QPrintDialog dialogo(&printer_, this);
    dialogo.setWindowTitle(QStringLiteral("Imprimir relatório"));
    if (dialogo.exec() == QDialog::Accepted)
        preview_->print();
}

QString TFormRelatorio::salvar(Formato formato)
{
    try {
        // gravar and pastaSaida report their failures by throwing ErroRelatorio, which is caught
        // below.
        const QString arquivo = gravar(relatorio_, formato, pastaSaida(pedido_));
        // The "saved in" message is shown only when no opener is set, or the opener could not open
        // the file.
        if (!abrir || !abrir(arquivo)) {
            if (mensagem)
                mensagem(QStringLiteral("Relatório gravado em %1").arg(QDir::toNativeSeparators(arquivo)), false);
        }
        // The path is returned whether the file was opened or only announced.
        return arquivo;
    } catch (const ErroRelatorio &e) {
        if (mensagem)
            mensagem(e.mensagem(), true);
    }
    // Empty after an error, whose text has already gone to mensagem when it is set.
    return {};
}

} // namespace corvane::relatorios
