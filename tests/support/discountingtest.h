#pragma once
// A till on a copy of the demo shop with an open cash session and discounts on items allowed,
// and helpers to put lines on the receipt at a given total.

#include "common/db/sqlhelpers.h"
#include "common/util/funcao.h"
#include "pos/discount/desconto.h"
#include "pos/sale/principal.h"
#include "pos/till/datamodule.h"
#include "pos/till/funcao.h"
#include "support/postest.h"

#include <functional>

namespace corvane::test {

class Discounting : public corvane::test::PosTest {
protected:
    void SetUp() override
    {
        PosTest::SetUp();
        startFreeTill();
        principal->till().AmbienteDesc = "I";
    }
    // A new line of qt units of product 1 (ARROZ) priced so that it totals total.
    int line(const char *qt, const char *total)
    {
        enter(QString::fromLatin1(qt) + "X1");
        const int seq = static_cast<int>(db::EncontraValor("select max(itemseq) from item").toInt());
        const Currency t = c(total);
        db::ExecutaQuery("update item set itemvltotal = :0, itemvlven = :1 where itemseq = :2",
                     {db::Value(t), db::Value(ArredondarMoeda(Currency::fromDouble(t.toDouble() / c(qt).toDouble()), 4, "T")), db::Value(seq)});
        db::ExecutaQuery("update cupom set cuptotal = (select sum(itemvltotal) from item where itemcanchorario is null)");
        dm->FDQueryCup.open();
        return seq;
    }
    void cancelLine(int seq)
    {
        prompts.logins = {{"FISCAL", "1234"}};
        prompts.inputs = {{true, QString::number(seq)}};
        principal->FormKeyDown(Qt::Key_F4, Qt::NoModifier);
        ASSERT_TRUE(db::EncontraValor("select itemcanchorario is not null from item where itemseq = :0", seq).toBool());
    }
    void ctrlF7(std::function<void(pos::DescItem &)> script)
    {
        principal->exibirDescItem = std::move(script);
        principal->FormKeyDown(Qt::Key_F7, Qt::ControlModifier);
    }
    int cupcod() { return static_cast<int>(dm->FDQueryCup.field("cupcod").toInt()); }
    db::Value item(int seq)
    {
        return db::EncontraValor("select itemvlven, itemvltotal, itemdeschorario is not null, itemdescfiscalcod from item "
                             "where itemseq = :0",
                             seq);
    }
    Currency cuptotal() { return db::EncontraValor("select cuptotal from cupom").toCurrency(); }
    static Currency c(const char *s) { return *Currency::parse(QString::fromLatin1(s)); }
    static int fiscal() { return static_cast<int>(db::EncontraValor("select usucod from usu where usuusuario = 'FISCAL'").toInt()); }
};

} // namespace corvane::test
