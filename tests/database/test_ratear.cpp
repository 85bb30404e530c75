// Settling the lines on the receipt's total: afterwards the lines' rounded amounts add up to the
// total to the cent, whether a discount left them above it or rounding left them short; list
// prices stay, and prices only go up when the lines were short of what was paid.

#include "common/db/sqlhelpers.h"
#include "support/pgtest.h"

#include <cstdio>
#include <optional>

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
        std::optional<Currency> vltotal = {};   // the amount as the till stored it, when not round(qt * vlven, 2)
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
                         {Value(cupcod), Value(++seq), Value(l.qt), Value(l.vlven), Value(l.vltotal.value_or(amount)),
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
    // Prices and amounts of every line, to see that a call changed nothing.
    static std::string state(int cupcod)
    {
        return EncontraValor("select string_agg(itemvlven::text || '/' || itemvltotal::text, ' ' order by itemseq) "
                             "from item where itemcupcod = :0",
                             cupcod)
            .toString()
            .toStdString();
    }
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

    // Amounts of 200 and 400 units step by two and four cents: no prices reach an odd cent. The
    // lines end below the total under the prices sold, and a second call leaves them there.
    makeReceipt(9, {{c("200"), c("0.05")}, {c("400"), c("0.05")}}, c("0.01"));
    EncontraValor("select * from f_ratear_desconto(:0)", 9);
    EXPECT_LT(linesTotal(9), c("29.99"));
    EXPECT_FALSE(Encontrou("select 1 from item where itemcupcod = 9 and itemvlven > itemvltab"));
    const std::string after = state(9);
    EXPECT_EQ(EncontraValor("select * from f_ratear_desconto(:0)", 9).toInt(), 0);
    EXPECT_EQ(state(9), after);

    // A total with four decimals (quantity-discount tiers) is rounded to the cent half away
    // from zero, as it is charged: 40.445 is 40.45 (cutting gives 40.44, half to even 40.44).
    makeReceipt(8, {{c("7"), c("4.491")}, {c("1"), c("10")}}, c("0"));
    ExecutaQuery("update cupom set cuptotal = 40.445, cupdesc = 1 where cupcod = 8");
    EncontraValor("select * from f_ratear_desconto(:0)", 8);
    EXPECT_EQ(linesTotal(8), c("40.45"));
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

// One receipt of each kind: the lines end on the total rounded to the cent, line amounts follow
// the prices, cancelled lines stay, and a second call changes nothing.
TEST_F(RatearDesconto, SettlesEachKindOfReceipt)
{
    struct Case {
        const char *name;
        std::vector<Line> lines;
        const char *total;                    // cuptotal
        int changed;                          // lines the call changes
        std::vector<const char *> prices;     // itemvlven afterwards by itemseq, "" for any
        bool capHeld = true;                  // no price above the one sold
    };
    const Case cases[] = {
        {"lines short of the total: 3 x 3.16 = 9.48 paid 9.50", {{c("3"), c("3.16")}}, "9.50", 1, {"3.1667"}, false},
        {"a single line with a discount", {{c("1"), c("10")}}, "9.99", 1, {"9.99"}},
        {"a single weighed line short of the total", {{c("0.755"), c("39.9")}}, "30.13", 1, {}, false},
        {"a discount on the total over three lines",
         {{c("2"), c("4.99")}, {c("1"), c("12.5")}, {c("0.415"), c("29.9")}}, "30.00", 3, {}},
        {"a discount beside cancelled lines",
         {{c("1"), c("5")}, {c("2"), c("50"), true}, {c("3"), c("1.99")}, {c("1"), c("7"), true}}, "10.00", 2, {"", "50", "", "7"}},
        {"short beside cancelled lines",
         {{c("1"), c("5")}, {c("2"), c("50"), true}, {c("3"), c("1.99")}}, "11.03", 2, {"", "50", ""}, false},
        // 150 units move by 1.5 cents a step: the fine line takes the cent the coarse one skips.
        {"a line over 100 units and a fine line, short",
         {{c("150"), c("0.37")}, {c("1"), c("2")}}, "57.51", 1, {"0.37", "2.01"}, false},
        {"a line over 100 units alone, on a price it reaches", {{c("250"), c("0.1")}}, "24.00", 1, {"0.096"}},
        // Neither reaches 150.01 (150.00, 150.02): one goes a step down so the other can go up.
        {"two lines of 150 units, a cent short: they trade steps",
         {{c("150"), c("1")}, {c("150"), c("1")}}, "300.01", 2, {"0.9999", "1.0001"}, false},
        // 1000 units move by ten cents a step; under the prices sold the one-cent line cannot
        // take the five cents left, so it goes above its price rather than leave the
        // document off the total.
        {"a coarse line beside a one-cent line", {{c("1000"), c("1")}, {c("1"), c("0.01")}}, "999.95", 2, {"0.9999", "0.05"}, false},
        // The till stored 1.12 (half to even); the lines already add up: only that amount is corrected.
        {"lines already on the total, one stale amount",
         {{c("0.5"), c("2.25"), false, c("1.12")}, {c("1"), c("1")}}, "2.13", 1, {"2.25", "1"}},
        {"the whole total discounted", {{c("2"), c("3.5")}, {c("0.25"), c("8")}}, "0", 2, {"0", "0"}},
        {"no live priced line", {{c("1"), c("5"), true}, {c("2"), c("0")}}, "0", 0, {"5", "0"}},
    };
    int cupcod = 100;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        ++cupcod;
        makeReceipt(cupcod, k.lines, Currency());
        ExecutaQuery("update cupom set cuptotal = :0 where cupcod = :1", {Value(c(k.total)), Value(cupcod)});
        EXPECT_EQ(EncontraValor("select * from f_ratear_desconto(:0)", cupcod).toInt(), k.changed);
        EXPECT_EQ(linesTotal(cupcod), c(k.total));
        EXPECT_FALSE(Encontrou("select 1 from item where itemcupcod = :0 and (itemvlven < 0 "
                               "or (itemcanchorario is null and itemvlven > 0 and itemvltotal <> round(itemvlven * itemqt, 2)) "
                               "or (itemcanchorario is not null and itemvlven <> itemvltab))",
                               cupcod));
        if (k.capHeld) {
            EXPECT_FALSE(Encontrou("select 1 from item where itemcupcod = :0 and itemvlven > itemvltab", cupcod));
        }
        for (std::size_t i = 0; i < k.prices.size(); ++i) {
            if (*k.prices[i]) {
                EXPECT_EQ(EncontraValor("select itemvlven from item where itemcupcod = :0 and itemseq = :1",
                                        {Value(cupcod), Value(int(i) + 1)})
                              .toCurrency(),
                          c(k.prices[i]))
                    << "line " << i + 1;
            }
        }
        const std::string after = state(cupcod);
        EXPECT_EQ(EncontraValor("select * from f_ratear_desconto(:0)", cupcod).toInt(), 0);
        EXPECT_EQ(state(cupcod), after);
    }
}

// A few thousand random receipts, built, settled and checked in SQL: quantities with 0 to 3
// decimals (now and then a wholesale one over 100 units; one receipt in ten all wholesale),
// prices with up to 4 decimals, cancelled lines, line amounts the till rounded otherwise, and
// totals that are discounted (in part, wholly or to four decimals), short of the lines by a few
// cents, or equal to them. Each receipt has a twin with the same lines inserted in the opposite
// order, which must end the same.
TEST_F(RatearDesconto, PropertyLinesAddUpToTheTotalForRandomReceipts)
{
    ExecutaQuery(R"sql(
select setseed(0.2026);
create temp table gen_cup as
select 900000 + g as cupcod, random() as mode, random() < 0.1 as wholesale, random() as x
  from generate_series(0, 2999) g;
create temp table gen_item as
with l as (
    select c.cupcod, s as seq, c.wholesale or random() < 0.08 as coarse,
           random() as rq, random() as rk, random() as rd, random() as rp, random() as re,
           random() < 0.15 as cancelled, random() < 0.2 as stale
      from gen_cup c,
           generate_series(1, case when c.wholesale then 1 + floor(c.x * 2)::int else 1 + floor(c.x * 10)::int end) s
), d as (
    select l.*, case when rd < 0.4 then 0 else floor(rd * 4)::int end as dq, floor(re * 5)::int as dp from l
)
select cupcod, seq, cancelled, stale,
       greatest(round((case when coarse then 100 + rq * 900 when rk < 0.5 then 1 + rq * 11 else rq * 30 end)::numeric, dq),
                (array[1, 0.1, 0.01, 0.001])[dq + 1]) as qt,
       greatest(round((rp * case when coarse then 5 else 80 end)::numeric, dp), (array[1, 0.1, 0.01, 0.001, 0.0001])[dp + 1]) as vlven
  from d;
insert into item (itemlojacod, itempdvcod, itemopnfcod, itemcupcod, itemseq, itemqt, itemvltab, itemvlven, itemvltotal,
                  itemcanchorario)
select 1, 1, 2, cupcod + m, seq, qt, vlven, vlven,
       case when stale then trunc(qt * vlven, 2) else round(qt * vlven, 2) end,
       case when cancelled then localtimestamp end
  from gen_item, (values (0), (100000)) v(m)
 order by m, cupcod, case when m = 0 then seq else -seq end;
-- mode: [0, 0.35) a discount, [0.35, 0.40) the whole total, [0.40, 0.60) a few cents short,
-- [0.60, 0.75) the total of the amounts the till stored, [0.75, 0.85) equal, [0.85, 1) a
-- discount with four decimals.
insert into cupom (cupcod, cuplojacod, cuppdvcod, cupsta, cuptotal, cupdesc, cupdeschorario)
select cupcod + m, 1, 1, 'ABERTO', greatest(s - d, 0) + shortfall, coalesce(d, 0), localtimestamp
  from (select cupcod, coalesce(s, 0) as s,
               case when mode < 0.35 then round(r1 * s, 2)
                    when mode < 0.40 then s
                    when mode >= 0.60 and mode < 0.75 then s - s_till
                    when mode >= 0.85 then round(r1 * s * 0.1, 4)
                    else 0 end as d,
               case when mode >= 0.40 and mode < 0.60 then ceil(r2 * 9) / 100 else 0 end as shortfall
          from (select *, random()::numeric as r1, random()::numeric as r2 from gen_cup) c
          left join (select cupcod, sum(round(qt * vlven, 2)) as s,
                            sum(case when stale then trunc(qt * vlven, 2) else round(qt * vlven, 2) end) as s_till
                       from gen_item where not cancelled group by cupcod) l using (cupcod)) t,
       (values (0), (100000)) v(m);
create temp table before_call as
select itemcod, itemcupcod, itemseq, itemqt, itemvlven, itemvltotal, itemcanchorario from item where itemcupcod >= 900000;
create temp table ret as
select cupcod, f_ratear_desconto(cupcod) as n from cupom where cupcod >= 900000 order by cupcod;
create temp table res as
select c.cupcod, round(c.cuptotal, 2) as target, coalesce(d.total, 0) as total, coalesce(a.total, 0) as total_before,
       coalesce(a.line_count, 0) as line_count, coalesce(a.fine_lines, 0) as fine_lines
  from cupom c
  left join (select itemcupcod, sum(round(itemqt * itemvlven, 2)) as total from item
              where itemcanchorario is null and itemqt > 0 group by itemcupcod) d on d.itemcupcod = c.cupcod
  left join (select itemcupcod, sum(round(itemqt * itemvlven, 2)) as total, count(*) as line_count,
                    count(*) filter (where itemqt <= 100) as fine_lines
               from before_call where itemcanchorario is null and itemqt > 0 group by itemcupcod) a on a.itemcupcod = c.cupcod
 where c.cupcod >= 900000;
)sql");

    // Each check lists the receipts that break it.
    const struct {
        const char *what;
        const char *sql;
    } checks[] = {
        // The lines reach the total, unless every line is over 100 units and, counted price by
        // price, no prices of one or two such lines add up to it; then they stay below it.
        {"lines off the total", R"sql(
select string_agg(cupcod::text, ' ') from (
select r.cupcod from res r
 where r.line_count > 0 and r.total <> r.target
   and not (r.fine_lines = 0 and r.line_count <= 2 and r.total < r.target and not exists (
         select 1
           from (select min(itemqt) as q2, max(itemqt) as q1, count(*) as k from before_call a
                  where a.itemcupcod = r.cupcod and a.itemcanchorario is null and a.itemqt > 0) q
          cross join lateral generate_series(0, case when q.k = 1 then 0 else floor((r.target + 0.005) * 10000 / q.q1)::int end) g
          cross join lateral (select case when q.k = 1 then r.target else r.target - round(q.q1 * g / 10000, 2) end as t) tt
          where tt.t >= 0
            and round(q.q2 * greatest(ceil(((tt.t - 0.005) * 10000)::numeric(30, 12) / q.q2), 0) / 10000, 2) = tt.t))
 order by 1 limit 10) x)sql"},
        {"line amount not round(qt * price, 2), or a price below zero", R"sql(
select string_agg(distinct itemcupcod::text, ' ') from item
 where itemcupcod >= 900000
   and (itemvlven < 0 or (itemcanchorario is null and itemqt > 0 and itemvltotal <> round(itemqt * itemvlven, 2))))sql"},
        {"cancelled line changed", R"sql(
select string_agg(distinct a.itemcupcod::text, ' ') from before_call a join item i using (itemcod)
 where a.itemcanchorario is not null and (i.itemvlven, i.itemvltotal) is distinct from (a.itemvlven, a.itemvltotal))sql"},
        // Lines above the total go up only when that is the only way to the cent, beside a line
        // over 100 units; fine lines can always be lowered onto it.
        {"a price went up on a receipt above its total", R"sql(
select string_agg(distinct r.cupcod::text, ' ') from res r join before_call a on a.itemcupcod = r.cupcod join item i using (itemcod)
 where r.total_before > r.target and (r.line_count = r.fine_lines or r.total <> r.target) and i.itemvlven > a.itemvlven)sql"},
        {"a price changed on a receipt already on its total", R"sql(
select string_agg(distinct r.cupcod::text, ' ') from res r join before_call a on a.itemcupcod = r.cupcod join item i using (itemcod)
 where r.total_before = r.target and i.itemvlven <> a.itemvlven)sql"},
        {"returned count differs from the lines changed", R"sql(
select string_agg(t.cupcod::text, ' ') from ret t
  left join (select a.itemcupcod, count(*) as n from before_call a join item i using (itemcod)
              where (i.itemvlven, i.itemvltotal) is distinct from (a.itemvlven, a.itemvltotal)
              group by a.itemcupcod) m on m.itemcupcod = t.cupcod
 where t.n <> coalesce(m.n, 0))sql"},
        {"twin receipt ended otherwise", R"sql(
select string_agg(distinct o.itemcupcod::text, ' ') from item o
  join item m on m.itemcupcod = o.itemcupcod + 100000 and m.itemseq = o.itemseq
 where o.itemcupcod between 900000 and 999999
   and (o.itemvlven, o.itemvltotal) is distinct from (m.itemvlven, m.itemvltotal))sql"},
    };
    for (const auto &check : checks)
        EXPECT_EQ(EncontraValor(check.sql).toString().toStdString(), "") << check.what;

    // A second call changes nothing.
    ExecutaQuery("create temp table after_call as select itemcod, itemvlven, itemvltotal from item where itemcupcod >= 900000");
    EXPECT_EQ(EncontraValor("select string_agg(cupcod::text, ' ') from cupom "
                            "where cupcod >= 900000 and f_ratear_desconto(cupcod) <> 0")
                  .toString()
                  .toStdString(),
              "");
    EXPECT_FALSE(Encontrou("select 1 from after_call d join item i using (itemcod) "
                           "where (i.itemvlven, i.itemvltotal) is distinct from (d.itemvlven, d.itemvltotal)"));

    // The data reaches every path.
    const int receipts = EncontraValor("select count(*) from res where line_count > 0").toInt();
    const int above = EncontraValor("select count(*) from res where line_count > 0 and total_before > target").toInt();
    const int shortOf = EncontraValor("select count(*) from res where line_count > 0 and total_before < target").toInt();
    const int wholesale = EncontraValor("select count(*) from res where line_count > fine_lines").toInt();
    const int unreachable = EncontraValor("select count(*) from res where line_count > 0 and total <> target").toInt();
    EXPECT_GT(above, receipts / 4);
    EXPECT_GT(shortOf, receipts / 10);
    EXPECT_GT(receipts - above - shortOf, receipts / 20);
    EXPECT_GT(wholesale - unreachable, receipts / 20);
    std::printf("receipts with lines: %d (above the total %d, short of it %d), with wholesale lines %d, "
                "of which no prices reach the cent %d\n",
                receipts, above, shortOf, wholesale, unreachable);
}

} // namespace
