/*
 * Builds, signs and stores the NFC-e for a receipt from the receipt's own rows. MeuCarregarNFCe
 * and MeuCarregarNFCeCont both first move a non-fiscal receipt to the fiscal operation.
 * MeuCarregarNFCe then reuses an XML already stored on the receipt, or checks the service and
 * falls into contingency. Both reach construir, which calls montarDocumento, signs through
 * nfce::issue with the cached certificate, and writes the key and XML back to cupom.
 * montarDocumento reads the header, lines and payments through the SQL builders. An offline
 * (contingency) build truncates where a normal one rounds, and orders lines by sequence.
 */
#include "pos/till/autorizador.h"
#include "pos/till/nfce.h"

#include "common/db/connection.h"
#include "common/db/dataset.h"
#include "common/db/sqlhelpers.h"
#include "common/util/format.h"
#include "platform/nfce/accesskey.h"
#include "platform/nfce/certificate.h"
#include "platform/nfce/danfe.h"
#include "platform/nfce/issuer.h"
#include "platform/nfce/qrcode.h"
#include "platform/nfce/xmldoc.h"
#include "pos/till/datamodule.h"
#include "pos/till/prompts.h"
#include "pos/till/till.h"

#include <QDateTime>
#include <QTimeZone>

namespace corvane::pos {

using db::Value;

namespace {

// Written into ide.verProc of every document. It must be changed together with the TEF application
// version if both are to agree.
const QString kVersaoAplicacao = QStringLiteral("22.05.12.2");
// Sent as xJust on every contingency document.
const QString kJustificativaContingencia = QStringLiteral("EMISSOR SEM INTERNET");

// The line price: the sold price unless the line or the whole receipt got a discount, then the
// list price.
const QString kPrecoLinha = QStringLiteral(
    "(case when i.itemdeschorario is null and c.cupdeschorario is null then i.itemvlven else i.itemvltab end)");

} // namespace

// %1 is the product total, %2 and %3 the federal and state tax estimates, and %4 is round, or
// trunc when offline. Without an IBPT row, a line counts 10% federal and 0% state. The percentages
// divide by the product total.
QString sqlCabecalho(bool offline)
{
    const QString lp = kPrecoLinha;
    const QString vProd = QStringLiteral("trunc(sum(round(%1 * i.itemqt, 2)), 2)").arg(lp);
    const QString federal = QStringLiteral("round(sum(i.itemvltotal * coalesce(ibpt.nacionalfederal, 10) / 100), 2)");
    const QString estadual = QStringLiteral("round(sum(i.itemvltotal * coalesce(ibpt.estadual, 0) / 100), 2)");
    return QStringLiteral(
               "select c.cupcod, c.cupnum, c.cupserie, c.cupoperadcod, c.cuppdvnum, c.cupclicod, c.cupclicnpjcpf, "
               "c.cupclides, c.cupclicontrib, c.cupclifone, c.cupclicep, c.cupclirua, c.cupcliendercompl, c.cupclibai, "
               "c.cupclimun, c.cupclimuncod, c.cupcliuf, c.cuppago, "
               "e.empcnpj, e.empie, e.empdes, e.empfan, e.empfone, e.empcep, e.emprua, e.empendernum, e.empendercompl, "
               "e.empbai, e.empmun, e.empmuncod, e.empuf, e.empufcod, e.empregtrib, o.opnfdes, "
               "%1 as t_vprod, "
               "sum(round(i.itemvlven * i.itemqt, 2)) as vnf, "
               "sum(round(coalesce(i.itemtribbcicms, 0), 2)) as t_vbcicms, "
               "sum(round(coalesce(i.itemtribvlicms, 0), 2)) as t_vicms, "
               "sum(round(coalesce(i.itemtribvlpis, 0), 2)) as t_vpis, "
               "sum(%4(coalesce(i.itemtribvlcofins, 0), 2)) as t_vcofins, "
               "sum(coalesce(i.itemtribvloutros, 0)) as t_voutros, "
               "%2 as vlimpostofederal, %3 as vlimpostoestadual, "
               "round(%2 / %1 * 100, 2) as percimpostofederal, "
               "round(%3 / %1 * 100, 2) as percimpostoestadual "
               "from cupom c "
               "join item i on i.itemcupcod = c.cupcod and i.itemcanchorario is null "
               "left join ibpt on i.itemncm = lpad(ibpt.codigo, 8, '0') and ibpt.ex is null "
               "left join opnf o on o.opnfcod = c.cupopnfcod "
               "cross join emp e "
               "where c.cupcod = :0 "
               "group by c.cupcod, e.empcod, o.opnfdes")
        .arg(vProd, federal, estadual, offline ? QStringLiteral("trunc") : QStringLiteral("round"));
}

// The join takes only uncancelled lines, so a receipt whose lines are all cancelled yields no row
// and is refused with documento named in the message.
db::Result lerCabecalho(db::Connection &conn, int cupom, bool offline, const QString &documento)
{
    db::Result rc = conn.exec(sqlCabecalho(offline), Value(cupom));
    if (rc.rows() == 0)
        throw nfce::DocumentError(QStringLiteral("O cupom %1 não tem itens para %2.").arg(cupom).arg(documento));
    return rc;
}

// vlpro keeps four places, rounded or truncated when offline. porSequencia orders by itemseq. The
// other order sorts by discount time descending, where PostgreSQL puts lines without a discount
// first. Bar codes shorter than 13 characters, or all of them when the shop does not send them, go
// out empty.
QString sqlLinhas(bool offline, bool porSequencia)
{
    return QStringLiteral(
               "select i.itemprocod, i.itemprodes, i.itemncm, i.itemtribcfopcod, i.itemproun, i.itemqt, i.itemvlven, "
               "i.itemtribvloutros, i.itemtribcst, i.itemtribcsosncod, i.itemtribpercredbcicms, i.itemtribaliqicms, "
               "i.itemtribbcicms, i.itemtribcstpiscofinscod, i.itemtribaliqpis, i.itemtribvlpis, i.itemtribaliqcofins, "
               "i.itemtribvlcofins, "
               "case when (select empenviarcodbarsefaz from emp)='N' then '' when length(itemcodbar)<13 then '' "
               "else substr(itemcodbar,1,14)  end  as codbar, "
               "%2(%1 * i.itemqt, 4) as vlpro, round(%1 * i.itemqt, 2) as vprod, "
               "round(i.itemvlven * i.itemqt, 2) as vendido, "
               "round(i.itemtribbcicms, 2) as bcicms, round(i.itemtribvlicms, 2) as vlicms, "
               "case when (%1 - i.itemvlven) * i.itemqt > 0 then (i.itemvltab - i.itemvlven) * i.itemqt else 0 end as vldesc, "
               "ROW_NUMBER() OVER (ORDER BY 1) seq "
               "from item i join cupom c on c.cupcod = i.itemcupcod "
               "where i.itemcupcod = :0 and i.itemcanchorario is null "
               "%3")
        .arg(kPrecoLinha, offline ? QStringLiteral("trunc") : QStringLiteral("round"),
             porSequencia ? QStringLiteral("order by i.itemseq") : QStringLiteral("order by i.itemdeschorario desc, i.itemseq"));
}

// Cancelled payments are left out. The acquirer's document loses its separators.
const QString kSqlPagamentos = QStringLiteral(
    "select pagfindes, pagvalor, pagpago, pagtroco, translate(pagtefcnpj, '/.-', '') as pagtefcnpj, pagteftband, "
    "pagtefcaut, pagtefnsu, pagtefrede from pag where pagcupcod = :0 and pagcanchorario is null "
    "order by pagseq, pagcod");


// Any code outside the list, including blank, is sent as "00". Surrounding spaces are ignored.
QString cst(const QString &itemtribcst)
{
    static const QStringList conhecidos = {QStringLiteral("10"), QStringLiteral("20"), QStringLiteral("30"),
                                           QStringLiteral("40"), QStringLiteral("41"), QStringLiteral("45"),
                                           QStringLiteral("50"), QStringLiteral("51"), QStringLiteral("60")};
    const QString c = itemtribcst.trimmed();
    return conhecidos.contains(c) ? c : QStringLiteral("00");
}

// An unknown code gives an empty CSOSN rather than a substitute.
QString csosn(qint64 codigo)
{
    static const QList<qint64> conhecidos = {101, 102, 103, 201, 202, 203, 300, 400, 500, 900};
    return conhecidos.contains(codigo) ? QString::number(codigo) : QString();
}

// Exactly two digits in the accepted ranges pass; anything else becomes "01". For example, "06"
// passes, while "6" and "10" both give "01".
QString cstPisCofins(const QString &codigo)
{
    const QString c = codigo.trimmed();
    bool ok = false;
    const int n = c.toInt(&ok);
    const bool valido = ok && c.size() == 2 &&
                        ((n >= 1 && n <= 9) || (n >= 49 && n <= 56) || (n >= 60 && n <= 67) || (n >= 70 && n <= 75) ||
                         n == 98 || n == 99);
    return valido ? c : QStringLiteral("01");
}

namespace {

// Maps the stored three-digit brand to two digits. 099 or blank gives 99, and any other code gives
// an empty brand.
QString tBand(const QString &pagteftband)
{
    const QString b = pagteftband.trimmed();
    if (b == u"001")
        return QStringLiteral("01");
    if (b == u"002")
        return QStringLiteral("02");
    if (b == u"003")
        return QStringLiteral("03");
    if (b == u"004")
        return QStringLiteral("04");
    if (b == u"099" || b.isEmpty())
        return QStringLiteral("99");
    return {};
}

Currency cents(Currency v, Rounding r = Rounding::HalfUp)
{
    return v.rounded(2, r);
}

} // namespace

EmissorNFCe::EmissorNFCe(Till &till) : till_(till)
{
    // The DANFE goes to the till's receipt printer, at its width.
    imprimirDanfe = [this](const QByteArray &xml, bool viaConsumidor) {
        nfce::DanfeOptions o;
        o.consumerCopy = viaConsumidor;
        o.columns = till_.dm().impressora.columns();
        o.software = QStringLiteral("CorvanePDV");
        const QString danfe = nfce::danfeText(xml, o);
        if (till_.dm().nfce.mostraPreview && !tillPrompts().visualizarDanfe(danfe, till_.dm().impressora.jobOptions()))
            return;
        till_.imprimir(danfe);
    };
}
EmissorNFCe::~EmissorNFCe() = default;

const nfce::Certificate &EmissorNFCe::certificadoDaLoja()
{
    // An installed certificado hook replaces the store entirely, and no caching happens.
    if (certificado)
        return certificado();
    const NfceSettings &s = till_.dm().nfce;
    // The certificate is reloaded only when none is held or the configured serial changed. A
    // failing load throws and leaves the old certificate in place.
    if (!certificado_ || serieCarregada_ != s.numeroSerie) {
        const nfce::CertificateStore store(s.pastaCertificados.isEmpty() ? nfce::CertificateStore::defaultFolder()
                                                                          : s.pastaCertificados);
        // The web services hold the certificate: a new one gets new ones.
        autorizador_.reset();
        certificado_ = std::make_unique<nfce::Certificate>(store.load(s.numeroSerie));
        serieCarregada_ = s.numeroSerie;
    }
    return *certificado_;
}

void renumerarNaoFiscal(Till &till, int cupom)
{
    auto &conn = till.dm().FDDBCorvane;
    const QString sta =
        EncontraValor(conn, QStringLiteral("select opnfsta from cupom join opnf on cupopnfcod=opnfcod where cupcod=:0"), cupom)
            .toString();
    // Only receipts whose operation has status G are moved; all others keep their number.
    if (sta != u"G")
        return;
    // The new number, the counter and the four rows stand or fall together: a receipt is never
    // left half moved to the fiscal operation.
    db::Transacao t(conn);
    const Value opnf = EncontraValor(conn, QStringLiteral("select opnfcod from opnf where opnfsta='GC'"), QString());
    // The new number and series come from the fiscal operation's counter.
    const auto [numero, serie] = till.MeuRetornarNumCupom(static_cast<int>(opnf.toInt()));
    conn.exec(QStringLiteral("update cupom set cupnum=:0, cupserie=:1, cupopnfcod=:2 where cupcod=:3"),
              {Value(numero), Value(serie), opnf, Value(cupom)});
    conn.exec(QStringLiteral("update item set itemopnfcod=:0 where itemcupcod=:1"), {opnf, Value(cupom)});
    conn.exec(QStringLiteral("update pag set pagopnfcod=:0 where pagcupcod=:1"), {opnf, Value(cupom)});
    conn.exec(QStringLiteral("update parc set parcopnfcod=:0 where parccupcod=:1"), {opnf, Value(cupom)});
    t.commit();
}

// Builds the consumer-facing additional text from the header row: the till and operator, a fixed
// notice, and the IBPT estimates with their percentages in the #,##0.00 mask.
QString infCpl(const db::Rows &h)
{
    const auto txt = [&h](const char *c) { return h(0, c).toString(); };
    const auto num = [&h](const char *c) { return h(0, c).toCurrency(); };
    const QString mascara = QStringLiteral("#,##0.00");
    return QStringLiteral("PDV: ") + txt("cuppdvnum") + QStringLiteral(" Op: ") + txt("cupoperadcod") +
           QStringLiteral("\r\n") + QStringLiteral("PROCON: 151-End:SCSQ.08 Ed Venancio 2000\r\n") +
           QStringLiteral("B1 B-60-Sl.240 Credito-Lei 4159/08\r\n") + QStringLiteral("Val aprox Trib Fed R$ ") +
           FormatFloat(mascara, num("vlimpostofederal")) + QStringLiteral(" (") +
           FormatFloat(mascara, num("percimpostofederal")) + QStringLiteral("%)\r\n") +
           QStringLiteral("Val aprox Trib Est R$ ") + FormatFloat(mascara, num("vlimpostoestadual")) +
           QStringLiteral(" (") + FormatFloat(mascara, num("percimpostoestadual")) + QStringLiteral("%)\r\n") +
           QStringLiteral("Fonte: IBPT\r\n") + QStringLiteral("\r\n");
}

nfce::Document EmissorNFCe::montarDocumento(int cupom, bool offline, const QDateTime &agora)
{
    auto &conn = till_.dm().FDDBCorvane;
    const NfceSettings &cfg = till_.dm().nfce;
    const db::Result rc = lerCabecalho(conn, cupom, offline, QStringLiteral("a NFC-e"));
    const db::Rows h(rc);
    const auto txt = [&h](const char *c) { return h(0, c).toString(); };

    nfce::Document d;
    nfce::Ide &ide = d.ide;
    const std::optional<nfce::StateAddresses> uf = nfce::stateAddresses(txt("empuf"));
    // Issue time is shown at the state's offset, or -3 hours for a state the table does not know
    // (-10800 seconds).
    const QDateTime momento = agora.toOffsetFromUtc((uf ? uf->utcOffsetHours : -3) * 3600);
    ide.cUF = static_cast<int>(h(0, "empufcod").toInt());
    ide.natOp = txt("opnfdes");
    ide.serie = static_cast<int>(h(0, "cupserie").toInt());
    ide.nNF = h(0, "cupnum").toInt();
    // The numeric code is derived from the receipt key and number, so rebuilding the same receipt
    // gives the same code.
    ide.cNF = nfce::documentCode(cupom, ide.nNF);
    ide.dhEmi = momento;
    ide.cMunFG = static_cast<int>(h(0, "empmuncod").toInt());
    // 9 marks a contingency issue and then requires dhCont and xJust; 1 is the normal issue.
    ide.tpEmis = offline ? 9 : 1;
    ide.tpAmb = cfg.homologacao ? 2 : 1;
    ide.verProc = kVersaoAplicacao;
    if (offline) {
        ide.dhCont = momento;
        ide.xJust = kJustificativaContingencia;
    }

    nfce::Emit &emit_ = d.emitter;
    emit_.CNPJ = txt("empcnpj");
    emit_.IE = txt("empie");
    emit_.xNome = txt("empdes");
    emit_.xFant = txt("empfan");
    emit_.ender = {txt("emprua"), txt("empendernum"), txt("empendercompl"), txt("empbai"),
                   static_cast<int>(h(0, "empmuncod").toInt()), txt("empmun"), txt("empuf"), txt("empcep"), txt("empfone")};
    emit_.CRT = txt("empregtrib") == u"SN" ? 1 : 3;

    const QString documento = txt("cupclicnpjcpf").trimmed();
    // A receipt without a registered customer carries only the document typed at the till, if any.
    // A registered one carries name and address, with house number fixed at "1".
    if (h(0, "cupclicod").toInt() < 1) {
        // "NAO OBTIDO" (or nothing): the consumer gave no document.
        if (!documento.isEmpty() && documento != u"NAO OBTIDO")
            d.dest = nfce::Dest{documento, {}, std::nullopt};
    } else {
        d.dest = nfce::Dest{documento, txt("cupclides"),
                            nfce::Address{txt("cupclirua"), QStringLiteral("1"), txt("cupcliendercompl"), txt("cupclibai"),
                                          static_cast<int>(h(0, "cupclimuncod").toInt()), txt("cupclimun"), txt("cupcliuf"),
                                          txt("cupclicep"), txt("cupclifone")}};
    }

    // Lines: every amount written to the cent, and the totals summed from what was written, so
    // that vNF = vProd - vDesc + vOutro and each line's vProd matches qCom x vUnCom.
    const db::Result rl = conn.exec(sqlLinhas(offline, offline), Value(cupom));
    const db::Rows l(rl);
    nfce::Totals &t = d.total;
    for (int r = 0; r < l.size(); ++r) {
        nfce::Det det;
        const Currency qt = l(r, "itemqt").toCurrency();
        const Currency vlpro = l(r, "vlpro").toCurrency();
        const Currency vendido = l(r, "vendido").toCurrency();
        det.cProd = l(r, "itemprocod").toString();
        det.cEAN = l(r, "codbar").toString();
        det.xProd = l(r, "itemprodes").toString();
        det.NCM = l(r, "itemncm").toString();
        det.CFOP = l(r, "itemtribcfopcod").toString();
        det.uCom = l(r, "itemproun").toString();
        det.qCom = qt;
        det.vProd = l(r, "vprod").toCurrency();
        det.vUnCom = qt.units() != 0 ? vlpro.toDouble() / qt.toDouble() : 0;
        // Example: list 10.00, sold 9.00, quantity 2 give vProd 20.00, vendido 18.00 and vDesc
        // 2.00. A line sold above list is written at 9.50 x 2 with no discount.
        if (l(r, "vldesc").toCurrency() > Currency() && vendido < det.vProd) {
            det.vDesc = det.vProd - vendido;
        } else if (vendido > det.vProd) {
            // Sold above its list price: written at what it was sold for.
            det.vProd = vendido;
            det.vUnCom = l(r, "itemvlven").toDouble();
        }
        det.vOutro = cents(l(r, "itemtribvloutros").toCurrency());

        nfce::Icms &icms = det.icms;
        icms.CST = cst(l(r, "itemtribcst").toString());
        icms.CSOSN = csosn(l(r, "itemtribcsosncod").toInt());
        icms.pRedBC = l(r, "itemtribpercredbcicms").toCurrency();
        icms.vBC = l(r, "bcicms").toCurrency();
        icms.pICMS = l(r, "itemtribaliqicms").toCurrency();
        icms.vICMS = l(r, "vlicms").toCurrency();
        const QString cstPC = cstPisCofins(l(r, "itemtribcstpiscofinscod").toString());
        const Currency base = l(r, "itemtribbcicms").toCurrency();
        det.pis = {cstPC, base, l(r, "itemtribaliqpis").toCurrency(), cents(l(r, "itemtribvlpis").toCurrency())};
        det.cofins = {cstPC, base, l(r, "itemtribaliqcofins").toCurrency(),
                      cents(l(r, "itemtribvlcofins").toCurrency(), offline ? Rounding::Truncate : Rounding::HalfUp)};

        t.vProd += det.vProd;
        t.vDesc += det.vDesc;
        t.vOutro += det.vOutro;
        // A group without amounts (NT, ...) adds nothing to the totals.
        const int n = cstPC.toInt();
        if (n <= 3 || n >= 49) {
            t.vPIS += det.pis.valor;
            t.vCOFINS += det.cofins.valor;
        }
        d.det.push_back(std::move(det));
    }
    // Groups without ICMS amounts add nothing to its totals either.
    for (const nfce::Det &det : d.det) {
        // Under CRT 1, only CSOSN 900 with a base other than zero counts. Otherwise, only CST 00,
        // 10 and 20 count.
        const bool comIcms = d.emitter.CRT == 1
                                 ? det.icms.CSOSN == u"900" && cents(det.icms.vBC) != Currency()
                                 : det.icms.CST == u"00" || det.icms.CST == u"10" || det.icms.CST == u"20";
        if (comIcms) {
            t.vBC += cents(det.icms.vBC);
            t.vICMS += cents(det.icms.vICMS);
        }
    }
    // Example: vProd 20.00, vDesc 2.00, vOutro 0.50 give vNF 18.50.
    t.vNF = t.vProd - t.vDesc + t.vOutro;

    const db::Result rp = conn.exec(kSqlPagamentos, Value(cupom));
    const db::Rows p(rp);
    Currency pago;
    for (int r = 0; r < p.size(); ++r) {
        nfce::Payment pay;
        const QString fin = p(r, "pagfindes").toString();
        pay.tPag = nfce::codigoPagamento(fin);
        pay.xPag = fin;
        pay.vPag = cents(p(r, "pagpago").toCurrency());
        // Codes 03 and 04 are sent as integrated card payments carrying the acquirer,
        // authorisation and brand.
        if (pay.tPag == u"03" || pay.tPag == u"04") {
            pay.card = true;
            pay.tpIntegra = 1;
            pay.CNPJ = p(r, "pagtefcnpj").toString().trimmed();
            pay.cAut = p(r, "pagtefcaut").toString().trimmed();
            pay.tBand = tBand(p(r, "pagteftband").toString());
        }
        pago += pay.vPag;
        d.pag.push_back(pay);
    }
    // Payments below the total refuse the document. With 20.00 paid on 18.50, vTroco is 1.50.
    if (pago < t.vNF)
        throw nfce::DocumentError(QStringLiteral("Os pagamentos do cupom %1 (R$ %2) não cobrem o total da nota (R$ %3).")
                                      .arg(cupom)
                                      .arg(pago.toText(2), t.vNF.toText(2)));
    d.vTroco = pago - t.vNF;

    d.infCpl = infCpl(h);

    // The technical-responsible group is sent only when its CNPJ is configured.
    if (!cfg.respTecCNPJ.trimmed().isEmpty())
        d.respTec = nfce::RespTec{cfg.respTecCNPJ, cfg.respTecContato, cfg.respTecEmail, cfg.respTecFone};
    return d;
}

const NotaNFCe &EmissorNFCe::construir(int cupom, bool offline)
{
    auto &conn = till_.dm().FDDBCorvane;
    const NfceSettings &cfg = till_.dm().nfce;
    // Cleared first, so a failure in building or signing leaves no earlier note to be mistaken for
    // this one.
    nota_.reset();
    const nfce::Document d = montarDocumento(cupom, offline, QDateTime::currentDateTimeUtc());
    nfce::IssueSettings s;
    s.certificate = &certificadoDaLoja();
    s.idCSC = cfg.idCSC;
    s.csc = cfg.CSC;
    s.qrVersion = cfg.versaoQRCode;
    const nfce::IssuedDocument doc = nfce::issue(d, s);
    // The signed XML is stored before returning. A later MeuCarregarNFCe for this receipt reuses
    // it instead of building anew.
    conn.exec(QStringLiteral("update cupom set\ncupsefazchave=:0,\ncupsefazxmlnaoautorizado=:1\nwhere cupcod=:2"),
              {Value(doc.id), Value(QString::fromUtf8(doc.xml)), Value(cupom)});
    nota_ = NotaNFCe{doc.id, doc.key, doc.xml, d.ide.tpEmis, false};
    return *nota_;
}

const NotaNFCe &EmissorNFCe::MeuCarregarNFCe(int cupom)
{
    auto &conn = till_.dm().FDDBCorvane;
    // Renumbering happens before the stored-XML check, so a receipt still under a non-fiscal
    // operation is moved even when its XML exists.
    till_.AtualizarMeuEstado(kDanfe);
    renumerarNaoFiscal(till_, cupom);

    // The receipt's document, once signed, is the document: same number, key and time.
    if (EncontraValor(conn,
                      QStringLiteral("select coalesce((select length(cupsefazxmlnaoautorizado) from cupom where cupcod=:0),0)"),
                      cupom)
            .toInt() > 0) {
        nota_.reset();
        const QByteArray xml =
            EncontraValor(conn, QStringLiteral("select cupsefazxmlnaoautorizado from cupom where cupcod=:0"), cupom)
                .toString()
                .toUtf8();
        const nfce::StoredDocument s = nfce::readStored(xml);
        nota_ = NotaNFCe{s.id, s.key, xml, s.tpEmis, true};
        return *nota_;
    }

    // In homologation the service is never queried, and the current offline state decides.
    if (!till_.dm().nfce.homologacao) {
        // A service out of reach or not in operation: the new document goes out in contingency.
        ultimoCStat = 0;
        try {
            ultimoCStat = autoridade().statusServico().cStat;
            // Only 107 is taken as the service in operation. Any other status, or an exception
            // with none, turns the till offline for this and later documents.
            if (ultimoCStat != 107)
                throw std::runtime_error("Serviço da SEFAZ fora de operação");
        } catch (const std::exception &) {
            if (ultimoCStat != 107)
                till_.front().view().setOffline(true);
        }
    }
    return construir(cupom, till_.front().view().offline());
}

const NotaNFCe &EmissorNFCe::MeuCarregarNFCeCont(int cupom)
{
    renumerarNaoFiscal(till_, cupom);
    // A normal document about to be replaced may have reached the authority (no answer came):
    // it is kept, so that its authorisation, if it comes to light, can still be recorded.
    auto &conn = till_.dm().FDDBCorvane;
    const QByteArray atual =
        EncontraValor(conn, QStringLiteral("select cupsefazxmlnaoautorizado from cupom where cupcod=:0"), cupom).toString().toUtf8();
    // Only a normal issue is kept aside. An earlier contingency XML is simply replaced by the new
    // one.
    if (!atual.isEmpty() && nfce::readStored(atual).tpEmis == 1)
        conn.exec(QStringLiteral("update cupom set cupsefazxmloriginal=:0 where cupcod=:1"),
                  {Value(QString::fromUtf8(atual)), Value(cupom)});
    return construir(cupom, true);
}

} // namespace corvane::pos
