/*
 * Tests the printer simulator reached through a RAW:sim: port. For every model, the job lands in
 * impressora.bin, the same bytes must arrive through a file port and over TCP, and impressora.txt
 * must match expectedText. The PNG of the last receipt must equal renderDocument's output, with
 * its QR modules checked against encodeQr. A sem-imagem file keeps capturing jobs but stops
 * redrawing, and printer status comes from flag files in the folder. When the preview tool is
 * built, it must decode the capture to the same text and a picture.
 */
#include "platform/escpos/decoder.h"
#include "platform/escpos/posprinter.h"
#include "platform/escpos/qr.h"
#include "platform/escpos/render.h"
#include "platform/escpos/simulator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QImage>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace corvane::escpos {
namespace {

const QByteArray url = "https://exemplo.com.br/nfce?p=123";

// Every tag of the language.
const QString voucher = QStringLiteral("</zera></ce><n>CORVANE MERCADO</n>\n"
                                       "</ae>Rua das Flores, 10\n"
                                       "</linha_dupla>\n"
                                       "<e>TOTAL R$ 12,50</e>\n"
                                       "<a>ALTO</a> e <c>condensado</c>\n"
                                       "</ad>Direita\n"
                                       "</linha_simples>\n"
                                       "</ce>ÇÃÉÍÓÚ çãéíóú âêôõà\n"
                                       "<qrcode_largura>6</qrcode_largura><qrcode>%1</qrcode>\n"
                                       "</lf>\n"
                                       "</corte_parcial>\n"
                                       "fim\n"
                                       "</corte_total>")
                            .arg(QString::fromLatin1(url));

QString blanks(int n)
{
    return QString(n, QLatin1Char(' '));
}

// What the simulator reads back from the voucher and drawers 1 and 2, model by model.
QString expectedText(Model m)
{
    // The Text model prints plain text with no marks, cuts or drawers; other models wrap styled
    // text as [X]...[/X].
    const bool text = m == Model::Text;
    auto mark = [text](const char *letters, const QString &s) {
        return text ? s : QStringLiteral("[%1]%2[/%1]").arg(QLatin1String(letters), s);
    };
    QString qr = QStringLiteral("[QR: %1]").arg(QString::fromLatin1(url));
    if (text) {
        // The URL centred in 48 columns: (48 − 33) / 2 = 7 spaces.
        qr = blanks(7) + QString::fromLatin1(url);
    } else if (m == Model::EscZJiang) {
        // The QR as a picture: modules plus 4, times 6 pixels, with the width rounded up to a
        // multiple of 8. For example, 25 modules give 174, so the mark reads 176x174.
        const int side = (encodeQr(url, 0).side + 4) * 6;
        qr = QStringLiteral("[IMAGEM %1x%2]").arg((side + 7) / 8 * 8).arg(side);
    }
    QStringList l;
    // Centred lines carry (48 − length) / 2 spaces: 16, 14 and 22. The right-aligned Direita gets
    // 48 − 7 = 41.
    l << blanks(16) + mark("N", "CORVANE MERCADO") << "Rua das Flores, 10" << QString(48, '=')
      << mark("E", "TOTAL R$ 12,50") << mark("A", "ALTO") + " e " + mark("C", "condensado") << blanks(41) + "Direita"
      << QString(48, '-') << blanks(14) + QStringLiteral("ÇÃÉÍÓÚ çãéíóú âêôõà") << qr << ""
      << ""
      << ""
      << ""
      << "";
    // EscDaruma reads back the partial cut as a full cut, and drawer 2 as drawer 1.
    if (!text)
        l << (m == Model::EscDaruma ? "[CORTE TOTAL]" : "[CORTE PARCIAL]");
    l << blanks(22) + "fim"
      << ""
      << ""
      << "";
    if (!text) {
        l << "[CORTE TOTAL]"
          << "[GAVETA 1]" << (m == Model::EscDaruma ? "[GAVETA 1]" : "[GAVETA 2]");
    }
    return l.join('\n') + '\n';
}

// The port points the printer at the simulator folder, with 3 lines between receipts.
void configure(PosPrinter &p, Model m, const QString &folder)
{
    p.setModel(m);
    p.setCutPaper(true);
    p.setTranslateTags(true);
    p.setLinesBetweenReceipts(3);
    p.setQRCode(2, 4, 0);
    p.setPort("RAW:sim:" + folder);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every model prints the voucher to the simulator, a file and TCP; the simulator and the preview
// tool read it back.
TEST(Simulator, EachModelsBytesReadBackAsTheVoucher)
{
    const QString toolPath = QStringLiteral(CORVANE_BINARY_DIR "/tools/printpreview/corvane-print-preview");
    // Each model number from 0 to 12 gets a fresh folder and printer.
    for (int n = 0; n <= 12; ++n) {
        const Model m = modelFromNumber(n);
        SCOPED_TRACE(n);
        QTemporaryDir dir;
        const QString folder = dir.filePath("sim"); // created by activate
        PosPrinter p;
        configure(p, m, folder);
        p.activate();
        p.print(voucher);
        p.openDrawer(1);
        p.openDrawer(2);

        const QByteArray bin = readFile(folder + "/impressora.bin");
        // The capture starts with the job; the drawer bytes follow.
        ASSERT_TRUE(bin.startsWith(p.jobBytes(voucher)));

        // The same bytes through a plain file and through TCP.
        p.setPort("file:" + dir.filePath("saida.prn"));
        p.activate();
        p.print(voucher);
        p.openDrawer(1);
        p.openDrawer(2);
        // A file port given the same calls must hold exactly the captured bytes.
        EXPECT_EQ(readFile(dir.filePath("saida.prn")), bin);
        QTcpServer server;
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
        p.setPort(QStringLiteral("tcp:127.0.0.1:%1").arg(server.serverPort()));
        p.activate();
        p.print(voucher);
        p.openDrawer(1);
        p.openDrawer(2);
        QByteArray tcp;
        // The check in activate, then one per job (text printers have no drawer: nothing is sent).
        for (int connection = 0; connection < (m == Model::Text ? 2 : 4); ++connection) {
            // Connections are accepted only after all jobs ran, and each is read until the peer
            // closes or one second passes idle.
            ASSERT_TRUE(server.hasPendingConnections() || server.waitForNewConnection(3000));
            std::unique_ptr<QTcpSocket> s(server.nextPendingConnection());
            while (s->state() == QAbstractSocket::ConnectedState && s->waitForReadyRead(1000)) {
            }
            tcp += s->readAll();
        }
        EXPECT_EQ(tcp, bin);
        const QString txt = QString::fromUtf8(readFile(folder + "/impressora.txt"));
        EXPECT_EQ(txt.toStdString(), expectedText(m).toStdString());

        // The preview tool reads the same from the captured stream, recognising the family.
        if (!QFileInfo(toolPath).isExecutable())
            continue;
        QProcess tool;
        // The tool takes the capture and an output folder, and must exit 0 within 30 s.
        tool.start(toolPath, {folder + "/impressora.bin", dir.filePath("preview")});
        ASSERT_TRUE(tool.waitForFinished(30000));
        ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
        EXPECT_EQ(QString::fromUtf8(readFile(dir.filePath("preview/impressora.txt"))).toStdString(), txt.toStdString());
        EXPECT_FALSE(QImage(dir.filePath("preview/impressora.png")).isNull());
    }
}

// The picture of the last receipt: the paper strip with the QR code drawn from its data.
TEST(Simulator, PictureOfTheLastReceipt)
{
    QTemporaryDir dir;
    PosPrinter p;
    configure(p, Model::EscPosEpson, dir.path());
    p.activate();
    // The first receipt is followed by the voucher, and the picture must show only the voucher.
    p.print("primeiro");
    p.print(voucher);
    const QString png = dir.filePath("ultimo-cupom.png");
    const QByteArray before = readFile(png);
    p.openDrawer(); // no paper: the picture stays
    EXPECT_EQ(readFile(png), before);
    {
        // Asked for no pictures: the job is kept, the picture is not redrawn.
        QFile flag(dir.filePath("sem-imagem"));
        // Creating sem-imagem turns the flag on. The next job must still grow impressora.bin while
        // leaving the PNG byte-identical.
        ASSERT_TRUE(flag.open(QIODevice::WriteOnly));
        const QByteArray bytes = readFile(dir.filePath("impressora.bin"));
        p.print("terceiro");
        EXPECT_EQ(readFile(png), before);
        EXPECT_GT(readFile(dir.filePath("impressora.bin")).size(), bytes.size());
        // Removing the flag restores drawing for later tests on this folder.
        ASSERT_TRUE(flag.remove());
    }

    const QImage img(png);
    ASSERT_FALSE(img.isNull());
    // The strip is 624 px wide, and its height lies between 600 and 2000 px.
    EXPECT_EQ(img.width(), 48 * 12 + 48);
    EXPECT_GT(img.height(), 20 * 30);
    EXPECT_LT(img.height(), 2000);

    const Rendering r = renderDocument(decode(p.jobBytes(voucher), Family::Epson));
    // The image must equal the rendering of the voucher's bytes alone, so neither the earlier job
    // nor terceiro appears in it.
    EXPECT_EQ(img.convertToFormat(QImage::Format_RGB32), r.image);
    ASSERT_EQ(r.qrs.size(), 1);
    const QrMatrix m = encodeQr(url, 0);
    const QRect q = r.qrs.first();
    ASSERT_EQ(q.width(), m.side * 6);
    EXPECT_NEAR(q.center().x(), img.width() / 2, 6); // centred
    // Samples each module 3 px into its 6 px cell. A pixel must be dark exactly where the matrix
    // is dark.
    for (int y = 0; y < m.side; ++y) {
        for (int x = 0; x < m.side; ++x) {
            const QRgb c = img.pixel(q.left() + x * 6 + 3, q.top() + y * 6 + 3);
            ASSERT_EQ(qGray(c) < 128, m.dark(x, y)) << x << "," << y;
        }
    }
    // Text was drawn: dark pixels in the first line's band, around its centre.
    int darkPixels = 0;
    // Counts dark pixels in rows 24 to 53 across the full width.
    for (int y = 24; y < 54; ++y)
        for (int x = 0; x < img.width(); ++x)
            darkPixels += qGray(img.pixel(x, y)) < 128;
    EXPECT_GT(darkPixels, 200);
}

TEST(Simulator, StatusComesFromFilesInTheFolder)
{
    QTemporaryDir dir;
    PosPrinter p;
    configure(p, Model::EscDaruma, dir.path()); // a model that cannot report on real ports
    EXPECT_FALSE(p.readStatus().known);         // not active
    p.activate();
    PrinterStatus s = p.readStatus();
    EXPECT_TRUE(s.known);
    EXPECT_FALSE(s.drawerOpen || s.noPaper || s.lowPaper || s.offline);

    // An empty file named for a condition turns its flag on.
    for (const char *name : {"gaveta-aberta", "sem-papel", "pouco-papel", "offline"}) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    s = p.readStatus();
    EXPECT_TRUE(s.drawerOpen && s.noPaper && s.lowPaper && s.offline);
    p.openDrawer();
    // Once gaveta-aberta is removed, the drawer reads closed even right after openDrawer, so the
    // flag comes from the file.
    QFile::remove(dir.filePath("gaveta-aberta"));
    EXPECT_FALSE(p.readStatus().drawerOpen);
}

} // namespace
} // namespace corvane::escpos
