#include "pos/till/receipt.h"

#include "common/db/dataset.h"
#include "common/util/funcao.h"
#include "pos/till/datamodule.h"

namespace corvane::pos {

using db::Value;

namespace {

// Columns of a result looked up once by name; rows are then read by index.
class Colunas {
public:
    explicit Colunas(const db::Result &r) : r_(r) {}
    int operator()(const char *nome) const
    {
        const int c = r_.columnIndex(QLatin1String(nome));
        if (c < 0)
            throw db::DbError(QStringLiteral("Campo '%1' não encontrado.").arg(QLatin1String(nome)));
        return c;
    }

private:
    const db::Result &r_;
};

int inteiro(const db::Result &r, int row, int col) { return static_cast<int>(r.value(row, col).toInt()); }

} // namespace

Currency ReceiptSnapshot::total() const
{
    Currency t;
    for (const Line &l : linhas)
        if (l.itemcanchorario.isNull())
            t += centavos(l.itemvltotal);
    return t - cupdesc;
}

void Receipt::gravarNoCupom(const std::function<void()> &gravar)
{
    try {
        db::Transacao t(dm_.FDDBCorvane);
        gravar();
        t.commit();
    } catch (...) {
        dm_.FDQueryCup.open();
        throw;
    }
}

Currency Receipt::totalDoCupom() const
{
    // The lines dataset holds every line of the receipt in hand.
    const auto &item = dm_.FDQueryItem;
    Currency total;
    for (int r = 0; r < item.recordCount(); ++r)
        if (item.fieldAt(r, QStringLiteral("itemcanchorario")).isEmpty())
            total += centavos(item.fieldAt(r, QStringLiteral("itemvltotal")).toCurrency());
    return total - dm_.FDQueryCup.field(QStringLiteral("cupdesc")).toCurrency();
}

int Receipt::volume() const
{
    // Counting the lines dataset's live lines gives what "select count(distinct itemcod) from
    // item where itemcanchorario is null and itemcupcod=:0" gives, without a query that grows
    // with the receipt.
    const auto &item = dm_.FDQueryItem;
    int volume = 0;
    for (int r = 0; r < item.recordCount(); ++r)
        volume += item.fieldAt(r, QStringLiteral("itemcanchorario")).isEmpty() ? 1 : 0;
    return volume;
}

int Receipt::cupcod() const
{
    const auto &cup = dm_.FDQueryCup;
    return cup.active() && !cup.isEmpty() ? static_cast<int>(cup.field(QStringLiteral("cupcod")).toInt()) : 0;
}

ReceiptSnapshot Receipt::snapshot(int cupcod) const
{
    auto &conn = dm_.FDDBCorvane;
    ReceiptSnapshot s;
    {
        const db::Result r = conn.exec(
            QStringLiteral("select cupcod,cupnum,cupserie,cupopnfcod,cupclicod,cupsta,cupclicnpjcpf,cuptotal,cuppago,"
                           "cuptroco,cupdesc,cupinihorario,cupfimhorario,cupcanchorario from cupom where cupcod=:0"),
            Value(cupcod));
        if (r.rows() == 0)
            return s;
        const Colunas c(r);
        s.cupcod = inteiro(r, 0, c("cupcod"));
        s.cupnum = inteiro(r, 0, c("cupnum"));
        s.cupserie = inteiro(r, 0, c("cupserie"));
        s.cupopnfcod = inteiro(r, 0, c("cupopnfcod"));
        s.cupclicod = inteiro(r, 0, c("cupclicod"));
        s.cupsta = r.value(0, c("cupsta")).toString();
        s.cupclicnpjcpf = r.value(0, c("cupclicnpjcpf")).toString();
        s.cuptotal = r.value(0, c("cuptotal")).toCurrency();
        s.cuppago = r.value(0, c("cuppago")).toCurrency();
        s.cuptroco = r.value(0, c("cuptroco")).toCurrency();
        s.cupdesc = r.value(0, c("cupdesc")).toCurrency();
        s.cupinihorario = r.value(0, c("cupinihorario")).toDateTime();
        s.cupfimhorario = r.value(0, c("cupfimhorario")).toDateTime();
        s.cupcanchorario = r.value(0, c("cupcanchorario")).toDateTime();
    }
    {
        const db::Result r = conn.exec(QStringLiteral("select itemcod,itemseq,itemprocod,itemprodes,itemproun,itemcodbar,itemqt,"
                                                      "itemvlven,itemvltotal,itemcanchorario from item where itemcupcod=:0 "
                                                      "order by itemseq,itemcod"),
                                       Value(cupcod));
        const Colunas c(r);
        const int cod = c("itemcod"), seq = c("itemseq"), pro = c("itemprocod"), des = c("itemprodes"), un = c("itemproun"),
                  bar = c("itemcodbar"), qt = c("itemqt"), ven = c("itemvlven"), tot = c("itemvltotal"),
                  can = c("itemcanchorario");
        for (int i = 0; i < r.rows(); ++i)
            s.linhas.push_back({inteiro(r, i, cod), inteiro(r, i, seq), inteiro(r, i, pro), r.value(i, des).toString(),
                                r.value(i, un).toString(), r.value(i, bar).toString(), r.value(i, qt).toCurrency(),
                                r.value(i, ven).toCurrency(), r.value(i, tot).toCurrency(), r.value(i, can).toDateTime()});
    }
    {
        const db::Result r = conn.exec(QStringLiteral("select pagcod,pagseq,pagfincod,pagfindes,pagfintipo,pagvalor,pagpago,"
                                                      "pagtroco,pagcanchorario from pag where pagcupcod=:0 order by pagseq,pagcod"),
                                       Value(cupcod));
        const Colunas c(r);
        const int cod = c("pagcod"), seq = c("pagseq"), fin = c("pagfincod"), des = c("pagfindes"), tipo = c("pagfintipo"),
                  valor = c("pagvalor"), pago = c("pagpago"), troco = c("pagtroco"), can = c("pagcanchorario");
        for (int i = 0; i < r.rows(); ++i)
            s.pagamentos.push_back({inteiro(r, i, cod), inteiro(r, i, seq), inteiro(r, i, fin), r.value(i, des).toString(),
                                    r.value(i, tipo).toString(), r.value(i, valor).toCurrency(), r.value(i, pago).toCurrency(),
                                    r.value(i, troco).toCurrency(), r.value(i, can).toDateTime()});
    }
    return s;
}

void Receipt::limparCliente()
{
    // The next customer starts blank: nothing of the previous one reaches the next receipt.
    const QString nao = QStringLiteral("NAO OBTIDO");
    cliente = Customer{};
    cliente.CliCPF = cliente.CliDes = cliente.CliFan = cliente.CliRua = nao;
}

} // namespace corvane::pos
