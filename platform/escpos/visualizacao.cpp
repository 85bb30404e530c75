/*
 * Produces two views of a decoded Documento. The first is a text transcript with one line per
 * element, style runs wrapped in bracketed letters and events shown as bracketed words. The second
 * is a picture drawn on a fixed dot grid. desenharDocumento measures every element first, drops
 * elements from the top until the picture fits alturaMaxima, then paints the rest with Pintor from
 * top to bottom. A QR matrix is generated once to measure and again to paint.
 */
#include "platform/escpos/visualizacao.h"

#include "platform/escpos/qr.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPen>

namespace corvane::escpos {
namespace {

// Bold, expanded, double height and condensed give N, E, A and C in that order, so bold condensed
// is NC; no style gives an empty string and no brackets.
QString marcas(const Estilo &e)
{
    QString s;
    if (e.negrito)
        s += QLatin1Char('N');
    if (e.expandido)
        s += QLatin1Char('E');
    if (e.alturaDupla)
        s += QLatin1Char('A');
    if (e.condensado)
        s += QLatin1Char('C');
    return s;
}

// Data that does not decode as UTF-8 without replacement characters is shown as Latin-1.
QString textoQr(const QByteArray &dados)
{
    const QString utf8 = QString::fromUtf8(dados);
    return utf8.contains(QChar::ReplacementCharacter) ? QString::fromLatin1(dados) : utf8;
}

// Padding comes from the printed width, not from the marked-up text: expanded characters count
// twice, condensed ones once. A 5-character bold run centred in 48 columns gets 21 blanks (43 /
// 2).
QString textoDaLinha(const LinhaImpressa &l, int colunas)
{
    QString s;
    int largura = 0;
    for (const Trecho &t : l.trechos) {
        const QString m = marcas(t.estilo);
        s += m.isEmpty() ? t.texto : QStringLiteral("[%1]%2[/%1]").arg(m, t.texto);
        largura += int(t.texto.size()) * (t.estilo.expandido ? 2 : 1);
    }
    const int folga = colunas - largura;
    if (folga > 0 && l.alinhamento != Alinhamento::Esquerda)
        s.prepend(QString(l.alinhamento == Alinhamento::Centro ? folga / 2 : folga, QLatin1Char(' ')));
    return s;
}

// Printer geometry in dots.
constexpr int celula = 12;          // font A
constexpr int celulaCondensada = 9; // font B
constexpr int alturaCelula = 24;
constexpr int entrelinha = 6;
constexpr int margem = 24;
constexpr int alturaNota = 24;
constexpr int zonaQuieta = 2;
constexpr int alturaMaxima = 32000;

// Condensed and expanded together give 18 dots per character.
int larguraCelula(const Estilo &e)
{
    return (e.condensado ? celulaCondensada : celula) * (e.expandido ? 2 : 1);
}

// One double-height run makes the whole line tall: 54 dots instead of 30, spacing included.
int alturaLinha(const LinhaImpressa &l)
{
    bool dupla = false;
    for (const Trecho &t : l.trechos)
        dupla = dupla || t.estilo.alturaDupla;
    return (dupla ? 2 * alturaCelula : alturaCelula) + entrelinha;
}

// A module width below 1 is drawn as 1, so the QR keeps a size.
int modulo(const QrImpresso &q)
{
    return qMax(1, q.modulo);
}

// A QR takes its matrix side plus two quiet-zone modules on each side, so a 21-module matrix at
// width 4 is 100 dots. A QR that cannot be generated takes one text line, 30 dots, for its note;
// events take alturaNota.
int alturaElemento(const Elemento &e)
{
    if (const auto *l = std::get_if<LinhaImpressa>(&e))
        return alturaLinha(*l);
    if (const auto *q = std::get_if<QrImpresso>(&e)) {
        const MatrizQr m = gerarQr(q->dados, q->nivelErro);
        return m.vazia() ? alturaCelula + entrelinha : (m.lado + 2 * zonaQuieta) * modulo(*q);
    }
    if (const auto *img = std::get_if<ImagemImpressa>(&e))
        return img->imagem.height();
    return alturaNota;
}

// Left edge of an element inside the printable area. With 48 columns (576 dots), a 100-dot element
// starts at 24 when left-aligned, 262 when centred and 500 when right-aligned; an element wider
// than the area starts at the margin.
int xAlinhado(Alinhamento a, int largura, int colunas)
{
    const int folga = qMax(0, colunas * celula - largura);
    return margem + (a == Alinhamento::Centro ? folga / 2 : a == Alinhamento::Direita ? folga : 0);
}

class Pintor {
public:
    // The painter stays active on the image for as long as the Pintor exists.
    Pintor(QImage &img, int colunas) : p_(&img), colunas_(colunas)
    {
        p_.setRenderHint(QPainter::TextAntialiasing);
        normal_ = fonte(20);
        condensada_ = fonte(15);
    }

    void linha(const LinhaImpressa &l, int y, int altura)
    {
        int largura = 0;
        for (const Trecho &t : l.trechos)
            largura += int(t.texto.size()) * larguraCelula(t.estilo);
        int x = xAlinhado(l.alinhamento, largura, colunas_);
        const int base = y + altura - entrelinha; // cells sit on the line's bottom
        for (const Trecho &t : l.trechos) {
            QFont f = t.estilo.condensado ? condensada_ : normal_;
            f.setBold(t.estilo.negrito);
            const int w = t.estilo.condensado ? celulaCondensada : celula;
            const qreal sx = t.estilo.expandido ? 2 : 1;
            const qreal sy = t.estilo.alturaDupla ? 2 : 1;
            const QFontMetrics fm(f);
            for (const QChar c : t.texto) {
                p_.save();
                // Each character is drawn in its own cell, scaled from the cell's top, so double
                // height grows upward from the shared base line.
                p_.translate(x, base - alturaCelula * sy);
                p_.scale(sx, sy);
                p_.setFont(f);
                p_.setPen(Qt::black);
                // Centres the font's height vertically in the 24-dot cell.
                const int topo = (alturaCelula - fm.height()) / 2;
                p_.drawText(QRect(0, topo, w, fm.height()), Qt::AlignHCenter | Qt::AlignTop, QString(c));
                p_.restore();
                x += larguraCelula(t.estilo);
            }
        }
    }

    // Returns the rectangle of the modules alone, without the quiet zone, or an empty rectangle
    // after drawing an invalid-QR note.
    QRect qr(const QrImpresso &q, int y)
    {
        const MatrizQr m = gerarQr(q.dados, q.nivelErro);
        if (m.vazia()) {
            nota(QStringLiteral("QR inválido"), y, Qt::red);
            return {};
        }
        const int mod = modulo(q);
        const int lado = (m.lado + 2 * zonaQuieta) * mod;
        const int x = xAlinhado(q.alinhamento, lado, colunas_) + zonaQuieta * mod;
        const int topo = y + zonaQuieta * mod;
        for (int my = 0; my < m.lado; ++my) {
            for (int mx = 0; mx < m.lado; ++mx) {
                if (m.escuro(mx, my))
                    p_.fillRect(x + mx * mod, topo + my * mod, mod, mod, Qt::black);
            }
        }
        return QRect(x, topo, m.lado * mod, m.lado * mod);
    }

    void imagem(const ImagemImpressa &i, int y)
    {
        p_.drawImage(xAlinhado(i.alinhamento, i.imagem.width(), colunas_), y, i.imagem);
    }

    void evento(Evento e, int y)
    {
        switch (e) {
        case Evento::CorteTotal:
        case Evento::CorteParcial: {
            QPen caneta(QColor(120, 120, 120));
            // Full cuts are drawn dashed and partial cuts dotted, with the label at the right.
            caneta.setStyle(e == Evento::CorteTotal ? Qt::DashLine : Qt::DotLine);
            p_.setPen(caneta);
            p_.drawLine(4, y + alturaNota / 2, p_.device()->width() - 5, y + alturaNota / 2);
            nota(e == Evento::CorteTotal ? QStringLiteral("corte total") : QStringLiteral("corte parcial"), y,
                 QColor(120, 120, 120), Qt::AlignRight);
            break;
        }
        case Evento::Gaveta1:
        case Evento::Gaveta2:
            nota(e == Evento::Gaveta1 ? QStringLiteral("gaveta 1 aberta") : QStringLiteral("gaveta 2 aberta"), y,
                 QColor(120, 120, 120));
            break;
        }
    }

private:
    static QFont fonte(int pixels)
    {
        QFont f(QStringLiteral("DejaVu Sans Mono"));
        f.setStyleHint(QFont::Monospace);
        f.setFixedPitch(true);
        f.setPixelSize(pixels);
        return f;
    }

    // A white box is painted under the label first, so a cut line drawn across the page is broken
    // behind the text.
    void nota(const QString &s, int y, const QColor &cor, Qt::Alignment lado = Qt::AlignHCenter)
    {
        QFont f = condensada_;
        f.setItalic(true);
        p_.setFont(f);
        const QFontMetrics fm(f);
        const QRect r(margem, y, colunas_ * celula, alturaNota);
        p_.fillRect(
            lado == Qt::AlignRight
                ? QRect(r.right() - fm.horizontalAdvance(s) - 8, y, fm.horizontalAdvance(s) + 8, alturaNota)
                : QRect(r.center().x() - fm.horizontalAdvance(s) / 2 - 4, y, fm.horizontalAdvance(s) + 8, alturaNota),
            Qt::white);
        p_.setPen(cor);
        p_.drawText(r, int(lado | Qt::AlignVCenter), s);
    }

    QPainter p_;
    int colunas_;
    QFont normal_;
    QFont condensada_;
};

} // namespace

// Every element ends with one newline, so the transcript has one line per element.
QString textoDoDocumento(const Documento &doc, int colunas)
{
    QString s;
    for (const Elemento &e : doc.elementos) {
        if (const auto *l = std::get_if<LinhaImpressa>(&e)) {
            s += textoDaLinha(*l, colunas);
        } else if (const auto *q = std::get_if<QrImpresso>(&e)) {
            s += QStringLiteral("[QR: %1]").arg(textoQr(q->dados));
        } else if (const auto *i = std::get_if<ImagemImpressa>(&e)) {
            s += QStringLiteral("[IMAGEM %1x%2]").arg(i->imagem.width()).arg(i->imagem.height());
        } else {
            switch (std::get<Evento>(e)) {
            case Evento::CorteTotal:
                s += QStringLiteral("[CORTE TOTAL]");
                break;
            case Evento::CorteParcial:
                s += QStringLiteral("[CORTE PARCIAL]");
                break;
            case Evento::Gaveta1:
                s += QStringLiteral("[GAVETA 1]");
                break;
            case Evento::Gaveta2:
                s += QStringLiteral("[GAVETA 2]");
                break;
            }
        }
        s += QLatin1Char('\n');
    }
    return s;
}

Renderizacao desenharDocumento(const Documento &doc, int colunas)
{
    // Fewer than 8 columns are drawn as 8.
    colunas = qMax(8, colunas);
    Renderizacao r;
    QList<int> alturas;
    alturas.reserve(doc.elementos.size());
    int total = 0;
    for (const Elemento &e : doc.elementos) {
        alturas.append(alturaElemento(e));
        total += alturas.last();
    }
    qsizetype primeiro = 0;
    // When the picture is too tall, elements are dropped from the top, keeping the end of the
    // document, and truncada is set.
    while (total + 2 * margem > alturaMaxima && primeiro < alturas.size()) {
        total -= alturas[primeiro++];
        r.truncada = true;
    }

    const int largura = colunas * celula + 2 * margem;
    r.imagem = QImage(largura, total + 2 * margem, QImage::Format_RGB32);
    r.imagem.fill(Qt::white);
    {
        // This block destroys the Pintor, and with it its painter, before borda opens a second
        // painter on the same image.
        Pintor p(r.imagem, colunas);
        int y = margem;
        for (qsizetype k = primeiro; k < doc.elementos.size(); ++k) {
            const Elemento &e = doc.elementos[k];
            if (const auto *l = std::get_if<LinhaImpressa>(&e)) {
                p.linha(*l, y, alturas[k]);
            } else if (const auto *q = std::get_if<QrImpresso>(&e)) {
                const QRect rq = p.qr(*q, y);
                // Only QR codes that were actually drawn are recorded in qrs.
                if (!rq.isNull())
                    r.qrs.append(rq);
            } else if (const auto *i = std::get_if<ImagemImpressa>(&e)) {
                p.imagem(*i, y);
            } else {
                p.evento(std::get<Evento>(e), y);
            }
            y += alturas[k];
        }
    }
    // Draws a light frame around the whole picture.
    QPainter borda(&r.imagem);
    borda.setPen(QColor(200, 200, 200));
    borda.drawRect(0, 0, r.imagem.width() - 1, r.imagem.height() - 1);
    return r;
}

} // namespace corvane::escpos
