/*
 * Draws a Relatorio in three outputs. html() builds one inline-styled HTML page that serves both
 * browsers and Qt's rich text. Bobina loads that page into a QTextDocument, sizes it for 80 mm
 * paper and cuts it into pages, and gravarPdf drives Bobina through a QPdfWriter. gravarXlsx walks
 * the same blocks row by row into a libxlsxwriter workbook, using the Planilha helper. The text
 * outputs take their numbers from Celula::mostrado, while the spreadsheet stores raw numbers with
 * matching number formats.
 */
#include "reports/core/saida.h"

#include "common/util/format.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>
#include <stdexcept>
#include <xlsxwriter.h>

namespace corvane::relatorios {

QString Celula::mostrado() const
{
    // Percentual shows only the number, with no % sign. gravarXlsx instead divides it by 100 and
    // applies a percent format, so both outputs show the same digits. Inteiro uses no thousands
    // grouping.
    switch (tipo) {
    case Tipo::Texto:
        return texto;
    case Tipo::Inteiro:
        return FormatFloat("0", valor);
    case Tipo::Moeda:
        return FormatFloat("#,##0.00", valor);
    case Tipo::Reais:
        return QStringLiteral("R$ ") + FormatFloat("#,##0.00", valor);
    case Tipo::Quantidade:
        return FormatFloat("#,##0.###", valor);
    case Tipo::Percentual:
        return FormatFloat("0.00", valor);
    }
    return {};
}

namespace {

// Paper sizes in millimetres: text is laid out 72 mm wide (80 minus two 4 mm margins). Paper is
// never taller than 297 mm and never shorter than 100 mm.
constexpr double kLarguraMm = 80;
constexpr double kMargemMm = 4;
constexpr double kAlturaMaximaMm = 297;
constexpr double kAlturaMinimaMm = 100;

// Every piece of report text goes through this, so a '<' or '&' in the data is shown as written
// instead of being read as markup.
QString esc(const QString &s) { return s.toHtmlEscaped(); }

bool numerica(Tipo t) { return t != Tipo::Texto; }

// Inline styles and attributes only: Qt's rich text and browsers read them alike.
const QString kTabela = QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"2\" "
                                       "style=\"border-collapse: collapse;\">\n");

QString celula(const QString &tag, const QString &texto, Tipo tipo, bool negrito = false, int largura = 0,
               int colunas = 1)
{
    // Numbers align right and do not wrap, so a value is never broken inside a narrow column; text
    // aligns left. A width is written only when positive, so 0 leaves that column to share the
    // remaining space.
    QString atributos = numerica(tipo) ? QStringLiteral(" align=\"right\" style=\"white-space: nowrap;\"")
                                       : QStringLiteral(" align=\"left\"");
    if (largura > 0)
        atributos += QStringLiteral(" width=\"%1%\"").arg(largura);
    if (colunas > 1)
        atributos += QStringLiteral(" colspan=\"%1\"").arg(colunas);
    const QString t = negrito ? QStringLiteral("<b>") + esc(texto) + QStringLiteral("</b>") : esc(texto);
    return u'<' + tag + atributos + u'>' + t + QStringLiteral("</") + tag + u'>';
}

QString camposHtml(const std::vector<Campo> &campos)
{
    QString h = kTabela;
    for (const Campo &c : campos)
        h += QStringLiteral("<tr><td style=\"white-space: nowrap;\">%1</td><td align=\"right\">%2</td></tr>\n")
                 .arg(esc(c.rotulo), esc(c.valor.mostrado()));
    return h + QStringLiteral("</table>\n");
}

// One row; with the first column on its own line, two rows.
QString linhaHtml(const Bloco &b, const std::vector<QString> &textos, const QString &tag, bool negrito, bool cabecalho)
{
    const int n = static_cast<int>(b.colunas.size());
    // Cells beyond the declared columns fall back to Texto. Widths go only on the header row, and
    // from there they size the columns for the whole table.
    const auto tipo = [&](int i) { return i < n ? b.colunas[static_cast<size_t>(i)].tipo : Tipo::Texto; };
    const auto largura = [&](int i) { return cabecalho && i < n ? b.colunas[static_cast<size_t>(i)].largura : 0; };
    QString h;
    int inicio = 0;
    // The first cell spans all n columns on a row of its own. The next row opens with an empty
    // cell that keeps column 0's place (and its width in the header), so the remaining cells stay
    // under their own titles. Example with columns Produto, Qtd, Valor: row one holds the name
    // across three columns; row two holds blank, Qtd, Valor.
    if (b.primeiraEmLinhaPropria) {
        h += QStringLiteral("<tr>") + celula(tag, textos.empty() ? QString() : textos[0], Tipo::Texto, negrito, 0, n) +
             QStringLiteral("</tr>\n");
        inicio = 1;
    }
    h += QStringLiteral("<tr>");
    if (b.primeiraEmLinhaPropria)
        h += celula(tag, QString(), Tipo::Texto, false, largura(0));
    for (int i = inicio; i < static_cast<int>(textos.size()); ++i)
        h += celula(tag, textos[static_cast<size_t>(i)], tipo(i), negrito, largura(i));
    return h + QStringLiteral("</tr>\n");
}

std::vector<QString> mostrados(const std::vector<Celula> &cs)
{
    std::vector<QString> t;
    for (const Celula &c : cs)
        t.push_back(c.mostrado());
    return t;
}

QString tabelaHtml(const Bloco &b)
{
    // With no rows there are neither titles nor a total: each entry of textos becomes an italic
    // paragraph instead.
    if (b.linhas.empty()) {
        QString h;
        for (const QString &t : b.textos)
            h += QStringLiteral("<p><i>%1</i></p>\n").arg(esc(t));
        return h;
    }
    std::vector<QString> titulos;
    for (const Coluna &c : b.colunas)
        titulos.push_back(c.titulo);
    QString h = kTabela + QStringLiteral("<thead>\n") + linhaHtml(b, titulos, QStringLiteral("th"), true, true) +
                QStringLiteral("</thead>\n<tbody>\n");
    for (const auto &linha : b.linhas)
        h += linhaHtml(b, mostrados(linha), QStringLiteral("td"), false, false);
    // The total line is laid out like any other row, but in bold.
    if (!b.total.empty())
        h += linhaHtml(b, mostrados(b.total), QStringLiteral("td"), true, false);
    return h + QStringLiteral("</tbody></table>\n");
}

const QString kTitulo = QStringLiteral("<p align=\"center\" style=\"font-size: 10pt; font-weight: bold; "
                                       "margin-top: 2pt; margin-bottom: 4pt;\">%1</p>\n");
const QString kSecao = QStringLiteral("<p>&nbsp;</p>\n<p style=\"font-weight: bold; margin-bottom: 2pt;\">%1</p>\n"
                                      "<hr>\n");

} // namespace

QString html(const Relatorio &r, bool navegador)
{
    // A browser shows the paper's width in the middle of its window; on paper the page is it.
    QString h = QStringLiteral(
                    "<!DOCTYPE html>\n<html lang=\"pt-BR\">\n<head>\n<meta charset=\"utf-8\">\n<title>%1</title>\n"
                    "</head>\n<body style=\"font-family: 'DejaVu Sans', Arial, sans-serif; font-size: 8pt;%2\">\n")
                    .arg(esc(r.titulo), navegador ? QStringLiteral(" max-width: 80mm; margin: 0 auto;") : QString());
    if (!r.empresa.isEmpty())
        h += QStringLiteral("<p align=\"center\"><b>%1</b></p>\n").arg(esc(r.empresa));
    h += kTitulo.arg(esc(r.titulo));
    if (!r.cabecalho.empty())
        h += camposHtml(r.cabecalho);
    // Blocks are drawn in order. A titled block gets a heading with an empty paragraph above it
    // and a rule below it.
    for (const Bloco &b : r.blocos) {
        if (!b.titulo.isEmpty())
            h += kSecao.arg(esc(b.titulo));
        switch (b.tipo) {
        case Bloco::Tipo::Campos:
            h += camposHtml(b.campos);
            break;
        case Bloco::Tipo::Tabela:
            h += tabelaHtml(b);
            break;
        case Bloco::Tipo::Texto:
            for (const QString &t : b.textos)
                h += QStringLiteral("<p>%1</p>\n").arg(esc(t));
            break;
        case Bloco::Tipo::Assinaturas:
            for (const QString &t : b.textos)
                h += QStringLiteral("<p align=\"center\" style=\"margin-top: 28pt;\">"
                                    "______________________________<br>%1</p>\n")
                         .arg(esc(t));
            break;
        }
    }
    // The issue time appears only when emitido was set; a default QDateTime is invalid and leaves
    // the footer out.
    if (r.emitido.isValid())
        h += QStringLiteral("<p align=\"center\" style=\"font-size: 7pt; margin-top: 10pt;\">Emitido em %1</p>\n")
                 .arg(r.emitido.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
    return h + QStringLiteral("</body>\n</html>\n");
}

// The margins come from the page layout built in pagina(), so the document itself has none. Its 8
// pt default font matches the body style of html().
Bobina::Bobina(const Relatorio &r) : doc_(std::make_unique<QTextDocument>())
{
    QFont fonte(QStringLiteral("DejaVu Sans"));
    fonte.setPointSizeF(8);
    doc_->setDefaultFont(fonte);
    doc_->setDocumentMargin(0);
    doc_->setHtml(html(r, false));
}

Bobina::~Bobina() = default;

QPageLayout Bobina::pagina(QPaintDevice *dispositivo)
{
    // With the paint device set on the layout, text is measured in that device's pixels, at its
    // resolution.
    doc_->documentLayout()->setPaintDevice(dispositivo);
    const double pxPorMm = dispositivo->logicalDpiY() / 25.4;
    // At the 300 dpi gravarPdf uses, the text width is 72 × 300 / 25.4 ≈ 850 pixels, and a page
    // holds at most 289 × 300 / 25.4 ≈ 3413 pixels.
    const double largura = (kLarguraMm - 2 * kMargemMm) * dispositivo->logicalDpiX() / 25.4;
    doc_->setTextWidth(largura);   // unpaginated: the whole height
    const double altura = doc_->size().height();
    const double maxima = (kAlturaMaximaMm - 2 * kMargemMm) * pxPorMm;
    double alturaMm;
    // A report that fits gets one page of its own length. For example, 1500 pixels of content at
    // 300 dpi gives 1501 / 11.81 ≈ 127.1 mm, plus 8 mm of margins, so paper of about 135.1 mm.
    // Below 92 mm of content the paper stays at the 100 mm minimum.
    if (altura <= maxima) {
        alturaPagina_ = altura + 1;
        alturaMm = std::max(kAlturaMinimaMm, alturaPagina_ / pxPorMm + 2 * kMargemMm);
    } else {
        alturaPagina_ = maxima;
        doc_->setPageSize(QSizeF(largura, maxima));
        alturaMm = kAlturaMaximaMm;
    }
    return QPageLayout(QPageSize(QSizeF(kLarguraMm, alturaMm), QPageSize::Millimeter, QStringLiteral("Bobina 80 mm"),
                                 QPageSize::ExactMatch),
                       QPageLayout::Portrait, QMarginsF(kMargemMm, kMargemMm, kMargemMm, kMargemMm),
                       QPageLayout::Millimeter);
}

// Without a page height the document is unpaginated and counts as one page. This holds before
// pagina() runs and for reports that fit on one page.
int Bobina::paginas() const { return doc_->pageSize().height() > 0 ? doc_->pageCount() : 1; }

void Bobina::imprimir(QPagedPaintDevice *dispositivo)
{
    dispositivo->setPageLayout(pagina(dispositivo));
    pintar(dispositivo);
}

void Bobina::pintar(QPagedPaintDevice *dispositivo)
{
    QPainter p(dispositivo);
    const double largura = doc_->textWidth();
    // Each page shows one band of the single long layout. The painter is shifted up by i page
    // heights and drawing is clipped to that band, so page 2 starts where page 1 ended. newPage is
    // called only between pages, so no blank page is added at the end.
    for (int i = 0; i < paginas(); ++i) {
        if (i > 0)
            dispositivo->newPage();
        p.save();
        p.translate(0, -i * alturaPagina_);
        doc_->drawContents(&p, QRectF(0, i * alturaPagina_, largura, alturaPagina_));
        p.restore();
    }
}

void gravarHtml(const Relatorio &r, const QString &arquivo)
{
    QFile f(arquivo);
    // Writes the browser form of the page (navegador defaults to true) as UTF-8, matching the
    // page's charset. A failure to open, write or flush gives the same message, with QFile's
    // reason.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(html(r).toUtf8()) < 0 || !f.flush())
        throw std::runtime_error(
            QStringLiteral("Não foi possível gravar %1: %2").arg(arquivo, f.errorString()).toStdString());
}

void gravarPdf(const Relatorio &r, const QString &arquivo)
{
    {
        // QPdfWriter reports no error of its own: a file that cannot be written is found here.
        QFile f(arquivo);
        // The test truncates the file, and the file is closed when this inner scope ends, before
        // QPdfWriter opens the same path.
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw std::runtime_error(
                QStringLiteral("Não foi possível gravar %1: %2").arg(arquivo, f.errorString()).toStdString());
    }
    QPdfWriter w(arquivo);
    // QPdfWriter's resolution is its logical DPI, which pagina() uses for the text width and page
    // height.
    w.setResolution(300);
    w.setCreator(QStringLiteral("Corvane"));
    w.setTitle(r.titulo);
    Bobina(r).imprimir(&w);
}

namespace {

struct Planilha {
    lxw_workbook *wb = nullptr;
    lxw_worksheet *ws = nullptr;
    lxw_format *negrito = nullptr, *titulo = nullptr;
    // Indexed by bold (0 or 1) and by Tipo's position. The Texto slot (0) stays null, because text
    // cells use negrito or no format.
    lxw_format *formatos[2][6] = {};   // [bold][Tipo]
    // The row the next cell goes to. celula never moves it; callers advance it after each row.
    lxw_row_t linha = 0;

    lxw_format *formato(Tipo t, bool b) { return formatos[b ? 1 : 0][static_cast<int>(t)]; }

    void celula(lxw_col_t col, const Celula &c, bool b)
    {
        if (c.tipo == Tipo::Texto) {
            const QByteArray u = c.texto.toUtf8();
            worksheet_write_string(ws, linha, col, u.constData(), b ? negrito : nullptr);
            return;
        }
        // Numbers are stored as numbers, not text, so the sheet can compute with them. Percentual
        // is divided by 100 for the 0.00% format: 12.35 is stored as 0.1235 and displayed as
        // 12.35%.
        double v = c.valor.toDouble();
        if (c.tipo == Tipo::Percentual)
            v /= 100;
        worksheet_write_number(ws, linha, col, v, formato(c.tipo, b));
    }
};

} // namespace

void gravarXlsx(const Relatorio &r, const QString &arquivo)
{
    const QByteArray caminho = QFile::encodeName(arquivo);
    Planilha p;
    p.wb = workbook_new(caminho.constData());
    if (!p.wb)
        throw std::runtime_error(QStringLiteral("Não foi possível criar a planilha %1.").arg(arquivo).toStdString());
    // Sheet names are limited to 31 characters and cannot contain []:*?/\, so the title is cut and
    // those characters become spaces. Replacement keeps the length, so the cut still holds. A
    // blank result becomes "Relatorio".
    QString nomeAba = r.titulo.left(31);
    for (const QChar c : QStringLiteral("[]:*?/\\"))
        nomeAba.replace(c, u' ');
    const QByteArray aba = (nomeAba.trimmed().isEmpty() ? QStringLiteral("Relatorio") : nomeAba).toUtf8();
    p.ws = workbook_add_worksheet(p.wb, aba.constData());
    p.negrito = workbook_add_format(p.wb);
    format_set_bold(p.negrito);
    p.titulo = workbook_add_format(p.wb);
    format_set_bold(p.titulo);
    format_set_font_size(p.titulo, 12);
    // The masks follow Tipo's order and start at 1, because Texto has no mask. The percent mask
    // multiplies by 100 on display, matching the division in celula.
    const char *mascaras[6] = {nullptr, "0", "#,##0.00", "\"R$\" #,##0.00", "#,##0.###", "0.00%"};
    for (int b = 0; b < 2; ++b)
        for (int t = 1; t < 6; ++t) {
            lxw_format *f = workbook_add_format(p.wb);
            format_set_num_format(f, mascaras[t]);
            if (b)
                format_set_bold(f);
            p.formatos[b][t] = f;
        }
    worksheet_set_column(p.ws, 0, 0, 42, nullptr);
    worksheet_set_column(p.ws, 1, 8, 14, nullptr);

    // Each field takes one row: the label in column A and the value in column B, with the value's
    // own number format.
    auto escreverCampos = [&](const std::vector<Campo> &campos) {
        for (const Campo &c : campos) {
            p.celula(0, Celula::de(c.rotulo), false);
            p.celula(1, c.valor, false);
            ++p.linha;
        }
    };
    if (!r.empresa.isEmpty()) {
        p.celula(0, Celula::de(r.empresa), true);
        ++p.linha;
    }
    {
        const QByteArray t = r.titulo.toUtf8();
        worksheet_write_string(p.ws, p.linha++, 0, t.constData(), p.titulo);
    }
    escreverCampos(r.cabecalho);
    // Every block is preceded by an empty row. A block's title, when present, goes in bold on a
    // row of its own.
    for (const Bloco &b : r.blocos) {
        ++p.linha;
        if (!b.titulo.isEmpty()) {
            p.celula(0, Celula::de(b.titulo), true);
            ++p.linha;
        }
        switch (b.tipo) {
        case Bloco::Tipo::Campos:
            escreverCampos(b.campos);
            break;
        case Bloco::Tipo::Tabela:
            if (b.linhas.empty()) {
                for (const QString &t : b.textos) {
                    p.celula(0, Celula::de(t), false);
                    ++p.linha;
                }
                break;
            }
            // Table cells fill columns 0 onward in order, one table row per sheet row. The titles
            // row and the total row are bold.
            for (size_t i = 0; i < b.colunas.size(); ++i)
                p.celula(static_cast<lxw_col_t>(i), Celula::de(b.colunas[i].titulo), true);
            ++p.linha;
            for (const auto &linha : b.linhas) {
                for (size_t i = 0; i < linha.size(); ++i)
                    p.celula(static_cast<lxw_col_t>(i), linha[i], false);
                ++p.linha;
            }
            if (!b.total.empty()) {
                for (size_t i = 0; i < b.total.size(); ++i)
                    p.celula(static_cast<lxw_col_t>(i), b.total[i], true);
                ++p.linha;
            }
            break;
        case Bloco::Tipo::Texto:
            for (const QString &t : b.textos) {
                p.celula(0, Celula::de(t), false);
                ++p.linha;
            }
            break;
        case Bloco::Tipo::Assinaturas:
            for (const QString &t : b.textos) {
                p.celula(0, Celula::de(t + QStringLiteral(": ________________________________")), false);
                ++p.linha;
            }
            break;
        }
    }
    if (r.emitido.isValid()) {
        ++p.linha;
        p.celula(0, Celula::de(QStringLiteral("Emitido em ") + r.emitido.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))),
                 false);
    }
    // libxlsxwriter writes the file only at close, so problems with the path or the disk surface
    // here. They are turned into the same kind of message the other writers give.
    if (const lxw_error erro = workbook_close(p.wb); erro != LXW_NO_ERROR)
        throw std::runtime_error(
            QStringLiteral("Não foi possível gravar a planilha %1: %2").arg(arquivo, QString::fromUtf8(lxw_strerror(erro)))
                .toStdString());
}

} // namespace corvane::relatorios
