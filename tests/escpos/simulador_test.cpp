/*
 * Tests the printer simulator reached through a RAW:sim: port. For every model, the job lands in
 * impressora.bin in the simulator folder, and the same bytes must arrive through a file port and
 * over TCP. The simulator's decoded text in impressora.txt must match textoEsperado. The PNG of
 * the last receipt must equal desenharDocumento's rendering, with its QR modules checked against
 * gerarQr. Printer status comes from flag files in the folder. When the preview tool is built, it
 * must decode the captured stream to the same text and a picture.
 */
#include "platform/escpos/decodificador.h"
#include "platform/escpos/posprinter.h"
#include "platform/escpos/qr.h"
#include "platform/escpos/simulador.h"
#include "platform/escpos/visualizacao.h"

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

QString esp(int n)
{
    return QString(n, QLatin1Char(' '));
}

// What the simulator reads back from the voucher and drawers 1 and 2, model by model.
QString textoEsperado(Modelo m)
{
    // The Texto model prints plain text with no style marks, cuts or drawers; other models wrap
    // styled text as [X]...[/X].
    const bool texto = m == Modelo::Texto;
    auto marca = [texto](const char *letras, const QString &s) {
        return texto ? s : QStringLiteral("[%1]%2[/%1]").arg(QLatin1String(letras), s);
    };
    QString qr = QStringLiteral("[QR: %1]").arg(QString::fromLatin1(url));
    if (texto) {
        // The plain-text QR is the URL centred in 48 columns: (48 − 33) / 2 = 7 spaces.
        qr = esp(7) + QString::fromLatin1(url);
    } else if (m == Modelo::EscZJiang) {
        // EscZJiang sends the QR as a picture: the module count plus 4, times 6 pixels, with the
        // width rounded up to a multiple of 8. For example, 25 modules give (25 + 4) * 6 = 174, so
        // the mark reads 176x174.
        const int lado = (gerarQr(url, 0).lado + 4) * 6;
        qr = QStringLiteral("[IMAGEM %1x%2]").arg((lado + 7) / 8 * 8).arg(lado);
    }
    QStringList l;
    // Centred lines carry (48 − length) / 2 leading spaces: 16 for the 15-letter name, 14 for the
    // 19-character accented line, and 22 for fim. Direita is right-aligned, 48 − 7 = 41.
    l << esp(16) + marca("N", "CORVANE MERCADO") << "Rua das Flores, 10" << QString(48, '=')
      << marca("E", "TOTAL R$ 12,50") << marca("A", "ALTO") + " e " + marca("C", "condensado") << esp(41) + "Direita"
      << QString(48, '-') << esp(14) + QStringLiteral("ÇÃÉÍÓÚ çãéíóú âêôõà") << qr << ""
      << ""
      << ""
      << ""
      << "";
    // Daruma reads back the partial cut as a full cut, and drawer 2 as drawer 1.
    if (!texto)
        l << (m == Modelo::EscDaruma ? "[CORTE TOTAL]" : "[CORTE PARCIAL]");
    l << esp(22) + "fim"
      << ""
      << ""
      << "";
    if (!texto) {
        l << "[CORTE TOTAL]"
          << "[GAVETA 1]" << (m == Modelo::EscDaruma ? "[GAVETA 1]" : "[GAVETA 2]");
    }
    return l.join('\n') + '\n';
}

// The port points the printer at the simulator folder, with 3 lines between receipts.
void configurar(PosPrinter &p, Modelo m, const QString &pasta)
{
    p.setModelo(m);
    p.setCortaPapel(true);
    p.setTraduzirTags(true);
    p.setLinhasEntreCupons(3);
    p.setQRCode(2, 4, 0);
    p.setPorta("RAW:sim:" + pasta);
}

QByteArray ler(const QString &caminho)
{
    QFile f(caminho);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every model prints the voucher to the simulator, a file and TCP; the simulator and the preview
// tool read it back.
TEST(Simulador, EachModelsBytesReadBackAsTheVoucher)
{
    const QString ferramenta = QStringLiteral(CORVANE_BINARY_DIR "/tools/printpreview/corvane-print-preview");
    // Each model number from 0 to 12 gets a fresh folder and printer.
    for (int n = 0; n <= 12; ++n) {
        const Modelo m = modeloDoNumero(n);
        SCOPED_TRACE(n);
        QTemporaryDir dir;
        const QString pasta = dir.filePath("sim"); // created by Ativar
        PosPrinter p;
        configurar(p, m, pasta);
        p.Ativar();
        p.Imprimir(voucher);
        p.AbrirGaveta(1);
        p.AbrirGaveta(2);

        const QByteArray bin = ler(pasta + "/impressora.bin");
        // The capture starts with the job; the drawer bytes follow.
        ASSERT_TRUE(bin.startsWith(p.bytesDoTrabalho(voucher)));

        // The same bytes through a plain file and through TCP.
        p.setPorta("file:" + dir.filePath("saida.prn"));
        p.Ativar();
        p.Imprimir(voucher);
        p.AbrirGaveta(1);
        p.AbrirGaveta(2);
        // A file port given the same calls must hold exactly what the simulator captured.
        EXPECT_EQ(ler(dir.filePath("saida.prn")), bin);
        QTcpServer servidor;
        ASSERT_TRUE(servidor.listen(QHostAddress::LocalHost));
        p.setPorta(QStringLiteral("tcp:127.0.0.1:%1").arg(servidor.serverPort()));
        p.Ativar();
        p.Imprimir(voucher);
        p.AbrirGaveta(1);
        p.AbrirGaveta(2);
        QByteArray tcp;
        // The check in Ativar, then one per job (text printers have no drawer: nothing is sent).
        for (int conexao = 0; conexao < (m == Modelo::Texto ? 2 : 4); ++conexao) {
            // Connections are accepted only after all jobs ran, and each is read until the peer
            // closes or one second passes idle.
            ASSERT_TRUE(servidor.hasPendingConnections() || servidor.waitForNewConnection(3000));
            std::unique_ptr<QTcpSocket> s(servidor.nextPendingConnection());
            while (s->state() == QAbstractSocket::ConnectedState && s->waitForReadyRead(1000)) {
            }
            tcp += s->readAll();
        }
        // All TCP connections together must carry the same bytes.
        EXPECT_EQ(tcp, bin);
        const QString txt = QString::fromUtf8(ler(pasta + "/impressora.txt"));
        EXPECT_EQ(txt.toStdString(), textoEsperado(m).toStdString());

        // The preview tool reads the same from the captured stream, recognising the family.
        if (!QFileInfo(ferramenta).isExecutable())
            continue;
        // The tool takes the capture and an output folder, and must exit 0 within 30 s.
        QProcess tool;
        tool.start(ferramenta, {pasta + "/impressora.bin", dir.filePath("preview")});
        ASSERT_TRUE(tool.waitForFinished(30000));
        ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
        EXPECT_EQ(QString::fromUtf8(ler(dir.filePath("preview/impressora.txt"))).toStdString(), txt.toStdString());
        EXPECT_FALSE(QImage(dir.filePath("preview/impressora.png")).isNull());
    }
}

// The picture of the last receipt: the paper strip with the QR code drawn from its data.
TEST(Simulador, PictureOfTheLastReceipt)
{
    QTemporaryDir dir;
    PosPrinter p;
    configurar(p, Modelo::EscPosEpson, dir.path());
    p.Ativar();
    // The first receipt is followed by the voucher, and the picture must show only the voucher.
    p.Imprimir("primeiro");
    p.Imprimir(voucher);
    const QString png = dir.filePath("ultimo-cupom.png");
    const QByteArray antes = ler(png);
    p.AbrirGaveta(); // no paper: the picture stays
    EXPECT_EQ(ler(png), antes);

    const QImage img(png);
    ASSERT_FALSE(img.isNull());
    // The strip is 624 px wide, and its height lies between 600 and 2000 px.
    EXPECT_EQ(img.width(), 48 * 12 + 48);
    EXPECT_GT(img.height(), 20 * 30);
    EXPECT_LT(img.height(), 2000);

    const Renderizacao r = desenharDocumento(decodificar(p.bytesDoTrabalho(voucher), Familia::Epson));
    // The image must equal the rendering of the voucher's bytes alone, so the earlier job is not
    // in it.
    EXPECT_EQ(img.convertToFormat(QImage::Format_RGB32), r.imagem);
    ASSERT_EQ(r.qrs.size(), 1);
    const MatrizQr m = gerarQr(url, 0);
    const QRect q = r.qrs.first();
    ASSERT_EQ(q.width(), m.lado * 6);
    EXPECT_NEAR(q.center().x(), img.width() / 2, 6); // centred
    // Samples each module at its centre, 3 px into the 6 px cell. A pixel must be dark exactly
    // where the matrix is dark.
    for (int y = 0; y < m.lado; ++y) {
        for (int x = 0; x < m.lado; ++x) {
            const QRgb c = img.pixel(q.left() + x * 6 + 3, q.top() + y * 6 + 3);
            ASSERT_EQ(qGray(c) < 128, m.escuro(x, y)) << x << "," << y;
        }
    }
    // Text was drawn: dark pixels in the first line's band, around its centre.
    int escuros = 0;
    // Counts dark pixels in rows 24 to 53 across the full width.
    for (int y = 24; y < 54; ++y)
        for (int x = 0; x < img.width(); ++x)
            escuros += qGray(img.pixel(x, y)) < 128;
    EXPECT_GT(escuros, 200);
}

TEST(Simulador, StatusComesFromFilesInTheFolder)
{
    QTemporaryDir dir;
    PosPrinter p;
    configurar(p, Modelo::EscDaruma, dir.path());    // a model that cannot report on real ports
    EXPECT_FALSE(p.LerStatusImpressora().conhecido); // not active
    p.Ativar();
    StatusImpressora s = p.LerStatusImpressora();
    EXPECT_TRUE(s.conhecido);
    EXPECT_FALSE(s.gavetaAberta || s.semPapel || s.poucoPapel || s.offline);

    // An empty file named for a condition turns its flag on.
    for (const char *nome : {"gaveta-aberta", "sem-papel", "pouco-papel", "offline"}) {
        QFile f(dir.filePath(nome));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    s = p.LerStatusImpressora();
    EXPECT_TRUE(s.gavetaAberta && s.semPapel && s.poucoPapel && s.offline);
    p.AbrirGaveta();
    // Once gaveta-aberta is removed, the drawer reads closed even right after AbrirGaveta, so the
    // flag comes from the file.
    QFile::remove(dir.filePath("gaveta-aberta"));
    EXPECT_FALSE(p.LerStatusImpressora().gavetaAberta);
}

} // namespace
} // namespace corvane::escpos
