// corvane-print-preview [--modelo N] [--colunas N] FILE [OUT_DIR]
// Decodes the bytes captured from (or meant for) a receipt printer and writes OUT_DIR/NAME.txt
// and OUT_DIR/NAME.png, NAME being FILE's name without its extension; OUT_DIR defaults to
// FILE's folder. Without --modelo the command family is recognised from the stream.

#include "platform/escpos/decodificador.h"
#include "platform/escpos/visualizacao.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>

#include <cstdio>
#include <optional>

using namespace corvane::escpos;

namespace {

int uso()
{
    std::fputs("uso: print-preview [--modelo N] [--colunas N] ARQUIVO [PASTA_SAIDA]\n", stderr);
    return 2;
}

bool gravar(const QString &caminho, const QByteArray &dados)
{
    QSaveFile f(caminho);
    return f.open(QIODevice::WriteOnly) && f.write(dados) == dados.size() && f.commit();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    std::optional<Familia> familia;
    int colunas = 48;
    QStringList posicionais;
    const QStringList args = app.arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if ((a == QLatin1String("--modelo") || a == QLatin1String("--colunas")) && i + 1 < args.size()) {
            bool ok = false;
            const int n = args[++i].toInt(&ok);
            if (!ok)
                return uso();
            if (a == QLatin1String("--modelo"))
                familia = familiaDoModelo(modeloDoNumero(n));
            else
                colunas = qMax(8, n);
        } else if (a.startsWith(QLatin1String("--"))) {
            return uso();
        } else {
            posicionais.append(a);
        }
    }
    if (posicionais.isEmpty() || posicionais.size() > 2)
        return uso();

    QFile entrada(posicionais[0]);
    if (!entrada.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "print-preview: %s: %s\n", qPrintable(entrada.fileName()),
                     qPrintable(entrada.errorString()));
        return 1;
    }
    const QFileInfo info(entrada.fileName());
    const QDir saida(posicionais.size() > 1 ? posicionais[1] : info.absolutePath());
    if (!saida.exists() && !QDir().mkpath(saida.path())) {
        std::fprintf(stderr, "print-preview: não foi possível criar %s\n", qPrintable(saida.path()));
        return 1;
    }

    const Documento doc = decodificar(entrada.readAll(), familia == Familia::Texto ? Familia::Epson : familia, colunas);
    const QString txt = saida.filePath(info.completeBaseName() + QStringLiteral(".txt"));
    const QString png = saida.filePath(info.completeBaseName() + QStringLiteral(".png"));
    const Renderizacao r = desenharDocumento(doc, colunas);
    QByteArray pngBytes;
    {
        QBuffer b(&pngBytes);
        b.open(QIODevice::WriteOnly);
        r.imagem.save(&b, "PNG");
    }
    if (!gravar(txt, textoDoDocumento(doc, colunas).toUtf8()) || !gravar(png, pngBytes)) {
        std::fprintf(stderr, "print-preview: não foi possível gravar em %s\n", qPrintable(saida.path()));
        return 1;
    }
    if (r.truncada)
        std::fputs("print-preview: imagem longa demais; o início ficou de fora\n", stderr);
    std::printf("%s\n%s\n", qPrintable(txt), qPrintable(png));
    return 0;
}
