// Payments become cash movements; cancelling a receipt or a payment cancels its movements.

#include "common/db/sqlhelpers.h"
#include "support/pgtest.h"

using namespace corvane;
using namespace corvane::db;
using corvane::test::PgTest;

namespace {

class PaymentTriggers : public PgTest {
protected:
    // Each test starts with no movements, payments or receipts except receipt kCupom, open in
    // session 12 on till 1 with operator 3.
    void SetUp() override
    {
        ExecutaQuery("delete from mv; delete from pag; delete from cupom");
        ExecutaQuery("insert into cupom (cupcod, cuplojacod, cuppdvcod, cuppdvnum, cupabertcod, cupoperadcod, cupsta, cuptotal) "
                     "values (:0, 1, 1, '001', 12, 3, 'ABERTO', 50)",
                     kCupom);
    }
    // Inserts a fully paid payment with no change, always with pagseq 1 and the same finance,
    // charge and plan codes, and returns the new pagcod.
    static qint64 pay(const char *findes, const char *amount)
    {
        return EncontraValor(
                   "insert into pag (paglojacod, pagpdvcod, pagopnfcod, pagcupcod, pagcadhorario, pagseq, pagvalor, pagpago, "
                   "pagtroco, pagfincod, pagfindes, pagfintipo, pagfinindice, pagcobcod, pagcobdes, pagplpgcod, pagplpgdes, "
                   "pagplpgcondicao) values (1, 1, 2, :0, '2026-12-13 10:00', 1, :1, :1, 0, 1, :2, 'DH', '01', 4, 'A VISTA', 5, "
                   "'A VISTA', '0') returning pagcod",
                   {Value(kCupom), Value(*Currency::parse(amount)), Value(findes)})
            .toInt();
    }
    static constexpr int kCupom = 900;
};

TEST_F(PaymentTriggers, PaymentRecordsASaleMovementInTheReceiptsSession)
{
    const qint64 pagcod = pay("DINHEIRO", "30.5");
    // The trigger takes session, till and operator from the receipt, and value, finance fields and
    // time from the payment; those values are read back here in column order.
    const Value mv = EncontraValor(
        "select mvtipo, mvvalor, mvfindes, mvabertcod, mvpdvcod, mvpdvnum, mvoperadcod, mvpagcod, mvfincod, mvfintipo, "
        "mvcobcod, mvcobdes, mvplpgcod, mvcadhorario, mvcanchorario from mv");
    ASSERT_TRUE(mv.isArray());
    EXPECT_EQ(mv[0].toString(), "VENDA");
    EXPECT_EQ(mv[1].toCurrency(), *Currency::parse("30.5"));
    EXPECT_EQ(mv[2].toString(), "DINHEIRO");
    EXPECT_EQ(mv[3].toInt(), 12);
    EXPECT_EQ(mv[4].toInt(), 1);
    EXPECT_EQ(mv[5].toString(), "001");
    EXPECT_EQ(mv[6].toInt(), 3);
    EXPECT_EQ(mv[7].toInt(), pagcod);
    EXPECT_EQ(mv[8].toInt(), 1);
    EXPECT_EQ(mv[9].toString(), "DH");
    EXPECT_EQ(mv[10].toInt(), 4);
    EXPECT_EQ(mv[11].toString(), "A VISTA");
    EXPECT_EQ(mv[12].toInt(), 5);
    EXPECT_EQ(mv[13].toDateTime(), QDateTime(QDate(2026, 12, 13), QTime(10, 0)));
    // A new movement is not cancelled.
    EXPECT_TRUE(mv[14].isEmpty());
}

TEST_F(PaymentTriggers, CancellingAPaymentCancelsOnlyItsMovement)
{
    const qint64 first = pay("DINHEIRO", "20");
    pay("CARTAO", "30");
    // Only the first payment is cancelled, with fiscal code 7, which must reach its movement
    // alone.
    ExecutaQuery("update pag set pagcanchorario = '2026-12-13 11:00', pagcancfiscalcod = 7 where pagcod = :0", first);
    const auto cash = [](const char *sql) { return EncontraValor(sql, kCupom).toCurrency(); };
    // Live movements of the receipt add up to the remaining 30.
    EXPECT_EQ(cash("select sum(mvvalor) from mv join pag on pagcod = mvpagcod where pagcupcod = :0 and mvcanchorario is null"),
              *Currency::parse("30"));
    EXPECT_EQ(EncontraValor("select mvcancfiscalcod from mv where mvpagcod = :0", first).toInt(), 7);
}

TEST_F(PaymentTriggers, CancellingAReceiptCancelsItsPaymentsAndMovements)
{
    pay("DINHEIRO", "20");
    pay("PIX", "30");
    // Cancelling the receipt cancels both payments and their movements, copying the time and
    // fiscal code 8.
    ExecutaQuery("update cupom set cupcanchorario = '2026-12-13 12:00', cupcancfiscalcod = 8, cupsta = 'CANCELADO' where cupcod = :0",
                 kCupom);
    EXPECT_FALSE(Encontrou("select 1 from pag where pagcanchorario is null"));
    EXPECT_FALSE(Encontrou("select 1 from mv where mvcanchorario is null"));
    EXPECT_EQ(EncontraValor("select count(*) from mv where mvcancfiscalcod = 8 and mvcanchorario = '2026-12-13 12:00'").toInt(), 2);
    // Other updates of the receipt leave the movements alone.
    ExecutaQuery("update mv set mvcanchorario = null, mvcancfiscalcod = null");
    ExecutaQuery("update cupom set cupsefazsituacao = 'CANCELADO' where cupcod = :0", kCupom);
    EXPECT_EQ(EncontraValor("select count(*) from mv where mvcanchorario is null").toInt(), 2);
}

} // namespace
