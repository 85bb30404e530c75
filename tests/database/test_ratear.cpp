// Spreading the discount on the total over the lines: afterwards the lines' rounded amounts add
// up to the receipt's total to the cent, list prices stay and no price goes up.

#include "common/db/sqlhelpers.h"
#include "support/pgtest.h"

#include <algorithm>
#include <cstdio>
#include <random>

using namespace corvane;
using namespace corvane::db;
using corvane::test::PgTest;

namespace {

class RatearDesconto : public PgTest {
protected:
    // A receipt as the till leaves it before closing: lines at their selling prices, the total
    // reduced by the discount.
    struct Line {
        Currency qt, vlven;
        bool cancelled = false;
    };
    static void makeReceipt(int cupcod, const std::vector<Line> &lines, Currency desc)
    {
        Currency sum;
        int seq = 0;
        for (const Line &l : lines) {
            const Currency amount = *Currency::parse(EncontraValor("select round(:0::numeric * :1::numeric, 2)::varchar",
                                                                   {Value(l.vlven), Value(l.qt)}).toString());
            if (!l.cancelled)
                sum += amount;
            ExecutaQuery("insert into item (itemlojacod, itempdvcod, itemopnfcod, itemcupcod, itemseq, itemqt, itemvltab, "
                         "itemvlven, itemvltotal, itemcanchorario) values (1, 1, 2, :0, :1, :2, :3, :3, :4, :5)",
                         {Value(cupcod), Value(++seq), Value(l.qt), Value(l.vlven), Value(amount),
                          l.cancelled ? Value(QDateTime::currentDateTime()) : Value()});
        }
        ExecutaQuery("insert into cupom (cupcod, cuplojacod, cuppdvcod, cupsta, cuptotal, cupdesc, cupdeschorario) "
                     "values (:0, 1, 1, 'ABERTO', :1, :2, now())",
                     {Value(cupcod), Value(sum - desc), Value(desc)});
    }
    static Currency linesTotal(int cupcod)
    {
        return EncontraValor("select coalesce(sum(round(itemvlven * itemqt, 2)), 0)::varchar from item "
                             "where itemcupcod = :0 and itemcanchorario is null",
                             cupcod)
            .toCurrency();
    }
    static Currency total(int cupcod) { return EncontraValor("select cuptotal from cupom where cupcod = :0", cupcod).toCurrency(); }
    static Currency c(const char *s) { return *Currency::parse(s); }
};

TEST_F(RatearDesconto, SpreadsToTheCentAndIsIdempotent)
{
    makeReceipt(1, {{c("1"), c("3.3333")}, {c("2.5"), c("2")}, {c("0.333"), c("5.55")}, {c("1"), c("100"), true}}, c("1"));
    EXPECT_EQ(total(1), c("9.18"));
    EXPECT_EQ(EncontraValor("select * from f_ratear_desconto(:0)", 1).toInt(), 3);
    EXPECT_EQ(linesTotal(1), c("9.18"));
    // List prices kept, cancelled line untouched, line totals follow the new prices.
    EXPECT_FALSE(Encontrou("select 1 from item where itemcupcod = 1 and itemcanchorario is null "
                           "and (itemvlven > itemvltab or itemvltotal <> round(itemvlven * itemqt, 2))"));
    EXPECT_EQ(EncontraValor("select itemvlven from item where itemcupcod = 1 and itemseq = 4").toCurrency(), c("100"));
    // Run again: nothing changes.
    EXPECT_EQ(EncontraValor("select * from f_ratear_desconto(:0)", 1).toInt(), 0);
    EXPECT_EQ(linesTotal(1), c("9.18"));
}

TEST_F(RatearDesconto, WithoutDiscountOnlyRoundingIsSettled)
{
    makeReceipt(2, {{c("3"), c("1.99")}}, c("0"));
    EXPECT_EQ(EncontraValor("select * from f_ratear_desconto(:0)", 2).toInt(), 0);
    EXPECT_EQ(EncontraValor("select itemvlven from item where itemcupcod = 2").toCurrency(), c("1.99"));
    EXPECT_EQ(EncontraValor("select * from f_ratear_desconto(:0)", 424242).toInt(), 0);   // no such receipt

    // The till rounds line amounts half to even (0.5 x 2.25 = 1.125 -> 1.12); the document
    // rounds half away from zero (1.13): the line is brought down to what was charged.
    makeReceipt(5, {{c("0.5"), c("2.25")}}, c("0"));
    ExecutaQuery("update cupom set cuptotal = 1.12 where cupcod = 5");
    EXPECT_EQ(EncontraValor("select * from f_ratear_desconto(:0)", 5).toInt(), 1);
    EXPECT_EQ(linesTotal(5), c("1.12"));
}

TEST_F(RatearDesconto, LargeQuantitiesAndFourDecimalTotals)
{
    // Two coarse lines that only reach the total together.
    makeReceipt(6, {{c("139"), c("9.91")}, {c("118"), c("6.81")}}, c("0"));
    ExecutaQuery("update cupom set cuptotal = 1536.18, cupdesc = 1 where cupcod = 6");
    EXPECT_GT(EncontraValor("select * from f_ratear_desconto(:0)", 6).toInt(), 0);
    EXPECT_EQ(linesTotal(6), c("1536.18"));

    // A cent no price of a 200-unit line can reach: the lines stay below what was paid.
    makeReceipt(7, {{c("200"), c("0.05")}}, c("0.01"));
    EncontraValor("select * from f_ratear_desconto(:0)", 7);
    EXPECT_EQ(linesTotal(7), c("9.98"));

    // A total with four decimals (quantity-discount tiers) is cut to the cent, as the payment
    // screen compares it.
    makeReceipt(8, {{c("7"), c("4.491")}, {c("1"), c("10")}}, c("0"));
    ExecutaQuery("update cupom set cuptotal = 40.437, cupdesc = 1 where cupcod = 8");
    EncontraValor("select * from f_ratear_desconto(:0)", 8);
    EXPECT_EQ(linesTotal(8), c("40.43"));
}

TEST_F(RatearDesconto, AlmostTheWholeTotalAndACentOnOneLine)
{
    makeReceipt(3, {{c("1"), c("10")}, {c("3"), c("0.01")}}, c("10.02"));
    EXPECT_EQ(total(3), c("0.01"));
    EXPECT_EQ(EncontraValor("select * from f_ratear_desconto(:0)", 3).toInt(), 2);
    EXPECT_EQ(linesTotal(3), c("0.01"));

    makeReceipt(4, {{c("1"), c("0.05")}}, c("0.01"));
    EXPECT_EQ(EncontraValor("select * from f_ratear_desconto(:0)", 4).toInt(), 1);
    EXPECT_EQ(EncontraValor("select itemvlven from item where itemcupcod = 4").toCurrency(), c("0.04"));
}

// Many random receipts: quantities with 3 decimals (weighed goods), odd prices and discounts.
TEST_F(RatearDesconto, PropertyLinesAddUpToTheTotalForRandomReceipts)
{
    std::mt19937 rng(20261213);
    std::uniform_int_distribution<int> nLines(1, 12), qtMilli(1, 99999), unitQt(1, 24), bulkQt(101, 1000),
        cents(1, 99999), kind(0, 3);
    const int receipts = 600;
    int bulk = 0, bulkExact = 0;
    for (int r = 0; r < receipts; ++r) {
        const int cupcod = 1000 + r;
        std::vector<Line> lines;
        Currency sum;
        const int n = nLines(rng);
        for (int i = 0; i < n; ++i) {
            Line l;
            // Mostly whole units, sometimes weighed (3 decimals), prices with 2 to 4 decimals.
            // Now and then a wholesale quantity, whose price steps skip cents.
            const int k = kind(rng);
            l.qt = k == 0 ? Currency::fromUnits(qtMilli(rng) * 10)
                 : (k == 1 && r % 4 == 0) ? Currency::fromUnits(bulkQt(rng) * Currency::kScale)
                                          : Currency::fromUnits(unitQt(rng) * Currency::kScale);
            l.vlven = Currency::fromUnits(cents(rng) * (kind(rng) == 0 ? 1 : 100));
            l.cancelled = kind(rng) == 0 && i > 0;
            lines.push_back(l);
        }
        makeReceipt(cupcod, lines, Currency());
        const bool hasBulk = std::any_of(lines.begin(), lines.end(), [](const Line &l) {
            return !l.cancelled && l.qt > Currency::fromUnits(100 * Currency::kScale);
        });
        const Currency before = linesTotal(cupcod);
        if (before.units() == 0)
            continue;
        // Discount between one cent and the whole amount less one cent, odd values included.
        std::uniform_int_distribution<std::int64_t> descCents(1, std::max<std::int64_t>(1, before.units() / 100 - 1));
        const Currency desc = Currency::fromUnits(descCents(rng) * 100);
        ExecutaQuery("update cupom set cupdesc = :0, cuptotal = cuptotal - :0 where cupcod = :1", {Value(desc), Value(cupcod)});
        ExecutaQuery("select * from f_ratear_desconto(:0)", cupcod);
        SCOPED_TRACE(cupcod);
        // Every cent is reachable up to 100 units; beyond, never above what was paid.
        if (hasBulk) {
            ++bulk;
            ASSERT_LE(linesTotal(cupcod), total(cupcod)) << "before " << before.toDouble() << " desc " << desc.toDouble();
            bulkExact += linesTotal(cupcod) == total(cupcod);
        } else {
            ASSERT_EQ(linesTotal(cupcod), total(cupcod)) << "before " << before.toDouble() << " desc " << desc.toDouble();
        }
        ASSERT_FALSE(Encontrou("select 1 from item where itemcupcod = :0 and (itemvlven > itemvltab or itemvlven < 0)", cupcod));
    }
    std::printf("wholesale receipts: %d, settled to the cent: %d\n", bulk, bulkExact);
}

} // namespace
