/*
 * Turns tag-marked text into the bytes of one job for a given printer dialect. Interprete scans
 * the text one character at a time and collects plain characters, flushing them whenever a newline
 * or a recognised tag arrives. A tag either changes alignment, style or QR settings, or emits a
 * block: a rule, a QR or a cut. Saida holds the printer state and writes through the Dialeto only
 * when a printed character needs it. The job starts with the dialect's initialisation and ends
 * with a line feed when one is needed, then the configured feed lines and a cut, unless the text
 * already ended with a cut.
 */
#include "platform/escpos/trabalho.h"

#include <QStringView>

namespace corvane::escpos {
namespace {

// Printer state as the bytes written so far left it; alignment and style are sent lazily, right
// before the next printed character, so a tag that changes nothing costs nothing. Alignment is
// only honoured at the start of a line, so a change in mid-line waits for the next line.
// Without commands (Texto) the line is kept and padded with blanks when it ends.
class Saida {
public:
    // The code page is resolved once through the dialect and then used for every encoded
    // character.
    Saida(const Dialeto &d, const OpcoesTrabalho &o) : d_(d), o_(o), pagina_(d.pagina(o.pagina)) {}

    // Interprete calls this before anything else, so the initialisation leads the job.
    void inicio() { bytes_ += d_.inicializar(o_.pagina); }

    void alinhar(Alinhamento a) { alinhamento_ = a; }
    void estilo(const Estilo &e) { estilo_ = e; }
    const Estilo &estilo() const { return estilo_; }
    bool linhaVazia() const { return linhaVazia_; }

    void texto(const QString &s)
    {
        if (s.isEmpty())
            return;
        if (semComandos()) {
            // In plain-text mode, the alignment in force at the line's first text decides the
            // padding of the whole line; later changes apply from the next line.
            if (linhaVazia_)
                alinhamentoLinha_ = alinhamento_;
            linha_ += s;
        } else {
            if (linhaVazia_)
                enviarAlinhamento();
            // Only the difference from the last sent style is emitted, so repeated tags cost no
            // bytes.
            if (estilo_ != estiloEnviado_) {
                bytes_ += d_.mudarEstilo(estiloEnviado_, estilo_);
                estiloEnviado_ = estilo_;
            }
            bytes_ += codificar(s, pagina_);
        }
        linhaVazia_ = false;
    }

    void lf(int n = 1)
    {
        for (int i = 0; i < n; ++i) {
            // Plain-text mode writes the buffered line only at this point, when its final length
            // and padding are known.
            if (semComandos())
                bytes_ += codificar(alinhada(), pagina_);
            linha_.clear();
            bytes_ += '\n';
            linhaVazia_ = true;
        }
    }

    void qr(const QByteArray &dados, const ConfigQr &cfg)
    {
        // Without commands, the QR data is printed as a line of text instead.
        if (semComandos()) {
            texto(QString::fromUtf8(dados));
            lf();
            return;
        }
        enviarAlinhamento();
        // The width passed is colunas * 12, which is 576 for the default 48 columns.
        bytes_ += d_.qrCode(dados, cfg, o_.colunas * 12);
        // The QR ends the printed line, so the next text goes through enviarAlinhamento again.
        linhaVazia_ = true;
    }

    void corte(bool parcial) { bytes_ += d_.cortar(parcial); }

    QByteArray bytes() const { return bytes_; }

private:
    bool semComandos() const { return d_.familia() == Familia::Texto; }

    void enviarAlinhamento()
    {
        if (alinhamento_ != alinhamentoEnviado_) {
            bytes_ += d_.alinhar(alinhamento_);
            alinhamentoEnviado_ = alinhamento_;
        }
    }

    // Pads on the left only. With 48 columns, a 10-character line gets 19 blanks when centred and
    // 38 when right-aligned; empty, left-aligned or over-long lines are returned unchanged.
    QString alinhada() const
    {
        const int folga = o_.colunas - int(linha_.size());
        if (linha_.isEmpty() || folga <= 0 || alinhamentoLinha_ == Alinhamento::Esquerda)
            return linha_;
        const int esquerda = alinhamentoLinha_ == Alinhamento::Centro ? folga / 2 : folga;
        return QString(esquerda, QLatin1Char(' ')) + linha_;
    }

    const Dialeto &d_;
    const OpcoesTrabalho &o_;
    PaginaCodigo pagina_;
    QByteArray bytes_;
    Alinhamento alinhamento_ = Alinhamento::Esquerda;
    Alinhamento alinhamentoEnviado_ = Alinhamento::Esquerda;
    Alinhamento alinhamentoLinha_ = Alinhamento::Esquerda;
    Estilo estilo_;
    Estilo estiloEnviado_;
    bool linhaVazia_ = true;
    QString linha_;
};

enum class Tag {
    Nenhuma,
    LinhaSimples,
    LinhaDupla,
    CorteTotal,
    CorteParcial,
    Esquerda,
    Centro,
    Direita,
    Zera,
    Lf,
    NegritoLiga,
    NegritoDesliga,
    ExpandidoLiga,
    ExpandidoDesliga,
    AlturaLiga,
    AlturaDesliga,
    CondensadoLiga,
    CondensadoDesliga,
    QrLargura,
    QrErro,
    Qr,
};

struct TagSimples {
    const char *texto;
    Tag tag;
};

// Each entry is matched case-insensitively, angle brackets included, against the text that starts
// at '<'.
constexpr TagSimples tagsSimples[] = {
    {"</linha_simples>", Tag::LinhaSimples},
    {"</linha_dupla>", Tag::LinhaDupla},
    {"</corte_total>", Tag::CorteTotal},
    {"</corte_parcial>", Tag::CorteParcial},
    {"</ae>", Tag::Esquerda},
    {"</ce>", Tag::Centro},
    {"</ad>", Tag::Direita},
    {"</zera>", Tag::Zera},
    {"</lf>", Tag::Lf},
    {"<n>", Tag::NegritoLiga},
    {"</n>", Tag::NegritoDesliga},
    {"<e>", Tag::ExpandidoLiga},
    {"</e>", Tag::ExpandidoDesliga},
    {"<a>", Tag::AlturaLiga},
    {"</a>", Tag::AlturaDesliga},
    {"<c>", Tag::CondensadoLiga},
    {"</c>", Tag::CondensadoDesliga},
};

// Tags with content: <nome>conteúdo</nome>.
constexpr TagSimples tagsComConteudo[] = {
    {"qrcode_largura", Tag::QrLargura},
    {"qrcode_error", Tag::QrErro},
    {"qrcode", Tag::Qr},
};

struct Achado {
    Tag tag = Tag::Nenhuma;
    qsizetype tamanho = 0; // characters consumed from '<'
    QString conteudo;
};

// Returns Tag::Nenhuma when nothing matches, when a content tag has no closing tag, or when a
// width or error tag holds no integer; the caller then prints the '<' literally. For
// <qrcode>abc</qrcode>, the opening is 8 characters and the closing starts at 11 and is 9 long, so
// tamanho is 20 and conteudo is abc.
Achado lerTag(QStringView resto)
{
    for (const TagSimples &t : tagsSimples) {
        const QLatin1StringView s(t.texto);
        if (resto.startsWith(s, Qt::CaseInsensitive))
            return {t.tag, s.size(), {}};
    }
    for (const TagSimples &t : tagsComConteudo) {
        const QString abre = QStringLiteral("<%1>").arg(QLatin1StringView(t.texto));
        if (!resto.startsWith(abre, Qt::CaseInsensitive))
            continue;
        const QString fecha = QStringLiteral("</%1>").arg(QLatin1StringView(t.texto));
        const qsizetype fim = resto.indexOf(fecha, abre.size(), Qt::CaseInsensitive);
        if (fim < 0)
            return {};
        Achado a{t.tag, fim + fecha.size(), resto.mid(abre.size(), fim - abre.size()).toString()};
        if (t.tag != Tag::Qr) {
            bool ok = false;
            a.conteudo.trimmed().toInt(&ok);
            if (!ok)
                return {};
        }
        return a;
    }
    return {};
}

class Interprete {
public:
    Interprete(const Dialeto &d, const OpcoesTrabalho &o) : o_(o), saida_(d, o), qr_(o.qr) {}

    // CRLF and a lone CR both become LF, so each line break is handled once.
    QByteArray executar(const QString &textoOriginal)
    {
        QString texto = textoOriginal;
        texto.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        texto.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        saida_.inicio();

        QString pendente;
        const QStringView v(texto);
        qsizetype i = 0;
        while (i < v.size()) {
            const QChar c = v[i];
            if (c == QLatin1Char('\n')) {
                imprimir(pendente);
                fimDeLinha();
                ++i;
                continue;
            }
            // With traduzirTags off, every '<' is ordinary text.
            if (c == QLatin1Char('<') && o_.traduzirTags) {
                const Achado a = lerTag(v.mid(i));
                if (a.tag != Tag::Nenhuma) {
                    imprimir(pendente);
                    executar(a);
                    i += a.tamanho;
                    continue;
                }
            }
            pendente += c;
            ++i;
        }
        imprimir(pendente);
        // A last line without a newline still gets its feed.
        if (!saida_.linhaVazia())
            saida_.lf();
        // A text that ended with a cut tag has already fed and cut, so the final feed and cut are
        // not repeated.
        if (!terminouComCorte_) {
            saida_.lf(o_.linhasEntreCupons);
            if (o_.cortaPapel)
                saida_.corte(false);
        }
        return saida_.bytes();
    }

private:
    // Printing text after a block clears both flags: the next newline feeds again, and the job no
    // longer counts as ending with a cut.
    void imprimir(QString &pendente)
    {
        if (pendente.isEmpty())
            return;
        saida_.texto(pendente);
        pendente.clear();
        aposBloco_ = false;
        terminouComCorte_ = false;
    }

    // The end of a line of the text: a line feed, unless a block (rule, QR, cut) already ended
    // the printed line. Feeds after a cut do not undo it: the job still ends with that cut.
    void fimDeLinha()
    {
        if (!aposBloco_)
            saida_.lf();
        aposBloco_ = false;
    }

    void fecharLinha()
    {
        if (!saida_.linhaVazia())
            saida_.lf();
    }

    // Width in characters of a rule in the current style. With 48 columns this gives 64 when
    // condensed, 24 when expanded, and 32 when both (48*4/3 = 64, halved).
    int colunasNoEstilo() const
    {
        int n = o_.colunas;
        const Estilo &e = saida_.estilo();
        if (e.condensado)
            n = n * 4 / 3;
        if (e.expandido)
            n /= 2;
        return n;
    }

    void executar(const Achado &a)
    {
        // Style tags edit a copy of the current style and hand it back at the end; tags that
        // return earlier leave the style as it was.
        Estilo e = saida_.estilo();
        switch (a.tag) {
        case Tag::LinhaSimples:
        case Tag::LinhaDupla:
            // Text already on the line is ended first, so the rule starts on its own line.
            fecharLinha();
            saida_.texto(QString(colunasNoEstilo(), QLatin1Char(a.tag == Tag::LinhaSimples ? '-' : '=')));
            saida_.lf();
            bloco(false);
            return;
        case Tag::CorteTotal:
        case Tag::CorteParcial:
            fecharLinha();
            // The cut counts as a block ending in a cut even when cortaPapel is false and no cut
            // bytes were written.
            saida_.lf(o_.linhasEntreCupons);
            if (o_.cortaPapel)
                saida_.corte(a.tag == Tag::CorteParcial);
            bloco(true);
            return;
        case Tag::Qr:
            fecharLinha();
            saida_.qr(a.conteudo.toUtf8(), qr_);
            bloco(false);
            return;
        case Tag::Lf:
            saida_.lf();
            // An explicit feed lets the following newline feed again.
            aposBloco_ = false;
            return;
        case Tag::QrLargura:
            // Changes qr_, the job's own copy of the options' QR settings, for the QR codes that
            // follow in this job.
            qr_.larguraModulo = a.conteudo.trimmed().toInt();
            return;
        case Tag::QrErro:
            qr_.nivelErro = a.conteudo.trimmed().toInt();
            return;
        case Tag::Esquerda:
            saida_.alinhar(Alinhamento::Esquerda);
            return;
        case Tag::Centro:
            saida_.alinhar(Alinhamento::Centro);
            return;
        case Tag::Direita:
            saida_.alinhar(Alinhamento::Direita);
            return;
        case Tag::Zera:
            saida_.alinhar(Alinhamento::Esquerda);
            e = Estilo{};
            break;
        case Tag::NegritoLiga:
        case Tag::NegritoDesliga:
            e.negrito = a.tag == Tag::NegritoLiga;
            break;
        case Tag::ExpandidoLiga:
        case Tag::ExpandidoDesliga:
            e.expandido = a.tag == Tag::ExpandidoLiga;
            break;
        case Tag::AlturaLiga:
        case Tag::AlturaDesliga:
            e.alturaDupla = a.tag == Tag::AlturaLiga;
            break;
        case Tag::CondensadoLiga:
        case Tag::CondensadoDesliga:
            e.condensado = a.tag == Tag::CondensadoLiga;
            break;
        case Tag::Nenhuma:
            return;
        }
        saida_.estilo(e);
    }

    void bloco(bool corte)
    {
        aposBloco_ = true;
        terminouComCorte_ = corte;
    }

    const OpcoesTrabalho &o_;
    Saida saida_;
    ConfigQr qr_;
    bool aposBloco_ = false;
    bool terminouComCorte_ = false;
};

} // namespace

// Each call builds a fresh interpreter, so no state carries over between copies.
QByteArray montarTrabalho(const QString &texto, const Dialeto &dialeto, const OpcoesTrabalho &opcoes)
{
    return Interprete(dialeto, opcoes).executar(texto);
}

} // namespace corvane::escpos
