// corvane-print-preview [--modelo N] [--colunas N] FILE [OUT_DIR]
// Decodes the bytes captured from (or meant for) a receipt printer and writes OUT_DIR/NAME.txt
// and OUT_DIR/NAME.png, NAME being FILE's name without its extension; OUT_DIR defaults to
// FILE's folder. Without --modelo the command family is recognised from the stream.

#include "platform/escpos/decoder.h"
#include "platform/escpos/render.h"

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

// Exit status 2 marks bad arguments, kept apart from 1 for file errors.
int usage()
{
    std::fputs("uso: print-preview [--modelo N] [--colunas N] ARQUIVO [PASTA_SAIDA]\n", stderr);
    return 2;
}

// QSaveFile writes to a temporary file and commit() renames it into place, so a failed open, short
// write or commit leaves any older output untouched.
bool writeFile(const QString &path, const QByteArray &data)
{
    QSaveFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size() && f.commit();
}

} // namespace

int main(int argc, char **argv)
{
    // Chooses the offscreen platform unless one is already set, so the tool runs without a
    // display; this has to happen before QGuiApplication is built.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    std::optional<Family> family;
    int columns = 48;
    QStringList positional;
    const QStringList args = app.arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        // An option given as the last argument has no value, falls through to the "--" test below
        // and is rejected.
        if ((a == QLatin1String("--modelo") || a == QLatin1String("--colunas")) && i + 1 < args.size()) {
            bool ok = false;
            const int n = args[++i].toInt(&ok);
            if (!ok)
                return usage();
            // --modelo maps the number to a model and then to its family; --colunas is raised to
            // at least 8, so 3 becomes 8.
            if (a == QLatin1String("--modelo"))
                family = familyOfModel(modelFromNumber(n));
            else
                columns = qMax(8, n);
        } else if (a.startsWith(QLatin1String("--"))) {
            return usage();
        } else {
            positional.append(a);
        }
    }
    // Exactly one input file and at most one output folder.
    if (positional.isEmpty() || positional.size() > 2)
        return usage();

    QFile input(positional[0]);
    if (!input.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "print-preview: %s: %s\n", qPrintable(input.fileName()), qPrintable(input.errorString()));
        return 1;
    }
    const QFileInfo info(input.fileName());
    // Without OUT_DIR the outputs go beside the input, in its absolute folder.
    const QDir outDir(positional.size() > 1 ? positional[1] : info.absolutePath());
    if (!outDir.exists() && !QDir().mkpath(outDir.path())) {
        std::fprintf(stderr, "print-preview: não foi possível criar %s\n", qPrintable(outDir.path()));
        return 1;
    }

    // A Text family is decoded as Epson; without --modelo family stays empty and decode picks the
    // family from the stream.
    const Document doc = decode(input.readAll(), family == Family::Text ? Family::Epson : family, columns);
    // completeBaseName drops only the last extension: recibo.v2.bin gives recibo.v2.txt.
    const QString txt = outDir.filePath(info.completeBaseName() + QStringLiteral(".txt"));
    const QString png = outDir.filePath(info.completeBaseName() + QStringLiteral(".png"));
    const Rendering r = renderDocument(doc, columns);
    QByteArray pngBytes;
    {
        QBuffer b(&pngBytes);
        b.open(QIODevice::WriteOnly);
        r.image.save(&b, "PNG");
    }
    if (!writeFile(txt, documentText(doc, columns).toUtf8()) || !writeFile(png, pngBytes)) {
        std::fprintf(stderr, "print-preview: não foi possível gravar em %s\n", qPrintable(outDir.path()));
        return 1;
    }
    // Truncation only warns; both files are written and the exit status stays 0.
    if (r.truncated)
        std::fputs("print-preview: imagem longa demais; o início ficou de fora\n", stderr);
    // Prints the two output paths, one per line, for callers to pick up.
    std::printf("%s\n%s\n", qPrintable(txt), qPrintable(png));
    return 0;
}
