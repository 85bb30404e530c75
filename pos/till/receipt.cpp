/*
 * Works out the receipt in hand from the data module's open datasets and reads any receipt
 * straight from the connection. totalDoCupom, volume and cupcod scan FDQueryCup and FDQueryItem
 * without querying. snapshot fills a ReceiptSnapshot from three queries: header, lines and
 * payments. gravarNoCupom runs a caller's saves inside one db::Transacao and, when they throw,
 * reopens the receipt and state datasets before passing the error on. limparCliente resets the
 * customer for the next receipt.
 */
#include "pos/till/receipt.h"

#include "common/db/dataset.h"
#include "common/util/funcao.h"
#include "pos/till/datamodule.h"

namespace corvane::pos {

using db::Value;


Currency ReceiptSnapshot::total() const
{
    Currency t;
    for (const Line &l : linhas)
        if (l.itemcanchorario.isNull())
            t += centavos(l.itemvltotal);
    return cupfimhorario.isNull() ? t - cupdesc : t;
}

void Receipt::gravarNoCupom(const std::function<void()> &gravar)
{
    try {
        // The transaction opens before gravar runs; when gravar throws, commit is never reached
        // and the saves are rolled back.
        db::Transacao t(dm_.FDDBCorvane);
        gravar();
        t.commit();
    } catch (...) {
        // Rolled back: the receipt and the state as the database holds them. A failure here
        // (the connection gone) must not hide the error that caused the rollback.
        try {
            // Reopening reloads both datasets, so screens built on them drop any changes the
            // rolled-back saves had made.
            dm_.FDQueryCup.open();
            dm_.FDQueryEstado.open();
        } catch (const db::DbError &) {
        }
        // A bare throw passes on the original exception, whatever its type, after the reopen
        // attempt.
        throw;
    }
}

Currency Receipt::totalDoCupom() const
{
    // The lines dataset holds every line of the receipt in hand.
    const auto &item = dm_.FDQueryItem;
    Currency total;
    // Column positions are looked up once and reused for every row; a cancelled line has a
    // non-empty itemcanchorario.
    const int canc = item.position(QStringLiteral("itemcanchorario")), valor = item.position(QStringLiteral("itemvltotal"));
    for (int r = 0; r < item.recordCount(); ++r)
        if (item.valueAt(r, canc).isEmpty())
            total += centavos(item.valueAt(r, valor).toCurrency());
    // The discount is subtracted unconditionally, so an empty lines dataset yields the negated
    // discount.
    return total - dm_.FDQueryCup.field(QStringLiteral("cupdesc")).toCurrency();
}

int Receipt::volume() const
{
    // Counting the lines dataset's live lines gives what "select count(distinct itemcod) from
    // item where itemcanchorario is null and itemcupcod=:0" gives, without a query that grows
    // with the receipt.
    const auto &item = dm_.FDQueryItem;
    int volume = 0;
    const int canc = item.position(QStringLiteral("itemcanchorario"));
    for (int r = 0; r < item.recordCount(); ++r)
        volume += item.valueAt(r, canc).isEmpty() ? 1 : 0;
    return volume;
}

int Receipt::cupcod() const
{
    const auto &cup = dm_.FDQueryCup;
    // An inactive or empty receipt dataset yields 0 without reading the field.
    return cup.active() && !cup.isEmpty() ? static_cast<int>(cup.field(QStringLiteral("cupcod")).toInt()) : 0;
}

ReceiptSnapshot Receipt::snapshot(int cupcod) const
{
    auto &conn = dm_.FDDBCorvane;
    const auto inteiro = [](const Value &v) { return static_cast<int>(v.toInt()); };
    ReceiptSnapshot s;
    {
        const db::Result r = conn.exec(
            QStringLiteral("select cupcod,cupnum,cupserie,cupopnfcod,cupclicod,cupsta,cupclicnpjcpf,cuptotal,cuppago,"
                           "cuptroco,cupdesc,cupinihorario,cupfimhorario,cupcanchorario from cupom where cupcod=:0"),
            Value(cupcod));
        // An unknown cupcod returns a default snapshot (cupcod 0, no lines, no payments) and skips
        // the other two queries.
        if (r.rows() == 0)
            return s;
        const db::Rows c(r);
        s.cupcod = inteiro(c(0, "cupcod"));
        s.cupnum = inteiro(c(0, "cupnum"));
        s.cupserie = inteiro(c(0, "cupserie"));
        s.cupopnfcod = inteiro(c(0, "cupopnfcod"));
        s.cupclicod = inteiro(c(0, "cupclicod"));
        s.cupsta = c(0, "cupsta").toString();
        s.cupclicnpjcpf = c(0, "cupclicnpjcpf").toString();
        s.cuptotal = c(0, "cuptotal").toCurrency();
        s.cuppago = c(0, "cuppago").toCurrency();
        s.cuptroco = c(0, "cuptroco").toCurrency();
        s.cupdesc = c(0, "cupdesc").toCurrency();
        s.cupinihorario = c(0, "cupinihorario").toDateTime();
        s.cupfimhorario = c(0, "cupfimhorario").toDateTime();
        s.cupcanchorario = c(0, "cupcanchorario").toDateTime();
    }
    {
        // Sorting by itemseq then itemcod keeps lines in a fixed order even when two share a
        // sequence number.
        const db::Result r = conn.exec(QStringLiteral("select itemcod,itemseq,itemprocod,itemprodes,itemproun,itemcodbar,itemqt,"
                                                      "itemvlven,itemvltotal,itemcanchorario from item where itemcupcod=:0 "
                                                      "order by itemseq,itemcod"),
                                       Value(cupcod));
        const db::Rows c(r);
        // The braced list fills Line by field order, so reordering the struct's fields would
        // silently misassign these columns.
        for (int i = 0; i < c.size(); ++i)
            s.linhas.push_back({inteiro(c(i, "itemcod")), inteiro(c(i, "itemseq")), inteiro(c(i, "itemprocod")),
                                c(i, "itemprodes").toString(), c(i, "itemproun").toString(), c(i, "itemcodbar").toString(),
                                c(i, "itemqt").toCurrency(), c(i, "itemvlven").toCurrency(), c(i, "itemvltotal").toCurrency(),
                                c(i, "itemcanchorario").toDateTime()});
    }
    {
        const db::Result r = conn.exec(QStringLiteral("select pagcod,pagseq,pagfincod,pagfindes,pagfintipo,pagvalor,pagpago,"
                                                      "pagtroco,pagcanchorario from pag where pagcupcod=:0 order by pagseq,pagcod"),
                                       Value(cupcod));
        const db::Rows c(r);
        for (int i = 0; i < c.size(); ++i)
            s.pagamentos.push_back({inteiro(c(i, "pagcod")), inteiro(c(i, "pagseq")), inteiro(c(i, "pagfincod")),
                                    c(i, "pagfindes").toString(), c(i, "pagfintipo").toString(), c(i, "pagvalor").toCurrency(),
                                    c(i, "pagpago").toCurrency(), c(i, "pagtroco").toCurrency(),
                                    c(i, "pagcanchorario").toDateTime()});
    }
    return s;
}

void Receipt::limparCliente()
{
    // The next customer starts blank: nothing of the previous one reaches the next receipt.
    const QString nao = QStringLiteral("NAO OBTIDO");
    // Assigning a default Customer first clears every field, codes included, before the four text
    // fields get the placeholder.
    cliente = Customer{};
    cliente.CliCPF = cliente.CliDes = cliente.CliFan = cliente.CliRua = nao;
}

} // namespace corvane::pos
