/*
 * Gives each cash-closing test a till on the demo shop, with a Fechamento built over the main
 * screen's till and the login globals set to till 1 ("001"), operator kCaixa and fiscal kFiscal.
 * Static helpers insert rows straight into abertura, mv, cupom and item, so a test builds periods
 * and their sales without driving the screens. period and cupom return the generated keys, which
 * mv, sale and item then take.
 */
#pragma once
// A copy of the demo shop for the cash closing: periods, movements and sales written straight
// into the database.

#include "common/db/sqlhelpers.h"
#include "pos/cash/caixa.h"
#include "pos/cash/fechamento.h"
#include "pos/cash/menugeral.h"
#include "pos/sale/principal.h"
#include "pos/till/datamodule.h"
#include "pos/till/funcao.h"
#include "support/postest.h"

namespace corvane::test {

using namespace corvane;
using namespace corvane::db;
using namespace corvane::pos;

// These are the user codes that the login globals and the inserted rows refer to. period opens
// every period with kFiscal and kCaixa, and by default closes a finished one with kGerente.
constexpr int kCaixa = 1, kFiscal = 2, kGerente = 3;   // users of the demo shop

class CashClosing : public corvane::test::PosTest {
protected:
    void SetUp() override
    {
        PosTest::SetUp();
        recordVouchers();
        // This is built after the base SetUp so that the main screen and its till exist. The
        // globals below name the same till and users that period writes, so the closing sees the
        // inserted periods as this till's.
        fechamento = std::make_unique<Fechamento>(principal->till());
        CodigoPDVLogado = 1;
        NumeroPDVLogado = "001";
        CodigoOperadLogado = kCaixa;
        CodigoFiscalLogado = kFiscal;
    }

    static Currency c(const char *s) { return *Currency::parse(s); }
    // A cash period; end empty: still open.
    static int period(const char *start, const char *end = nullptr, int closingFiscal = kGerente)
    {
        return static_cast<int>(
            EncontraValor("insert into abertura (abertpdvcod, abertpdvnum, abertinihorario, abertinifiscalcod, "
                          "abertoperadcod, abertfimhorario, abertfimfiscalcod) "
                          "values (1, '001', cast(:0 as timestamp), :1, :2, cast(:3 as timestamp), :4) "
                          "returning abertcod",
                          {Value(start), Value(kFiscal), Value(kCaixa), end ? Value(end) : Value(),
                           end ? Value(closingFiscal) : Value()})
                .toInt());
    }
    // Inserts a movement of a period. When cancelled is true, mvcanchorario is stamped with now();
    // otherwise it stays null. An absent fin, fintipo or cob is stored as null.
    static void mv(int abertcod, const char *type, const char *amount, int operad = kCaixa, const char *fin = nullptr,
                   const char *fintipo = nullptr, const char *cob = nullptr, bool cancelled = false)
    {
        ExecutaQuery("insert into mv (mvabertcod, mvtipo, mvvalor, mvoperadcod, mvfindes, mvfintipo, mvcobdes, "
                     "mvcanchorario) values (:0, :1, :2, :3, :4, :5, :6, case when :7 then now() end)",
                     {Value(abertcod), Value(type), Value(c(amount)), Value(operad), fin ? Value(fin) : Value(),
                      fintipo ? Value(fintipo) : Value(), cob ? Value(cob) : Value(), Value(cancelled)});
    }
    static void sale(int abertcod, const char *amount, int operad, const char *fin, const char *fintipo,
                     bool cancelled = false)
    {
        // A sale stores the finance description in both mvfindes and mvcobdes.
        mv(abertcod, "VENDA", amount, operad, fin, fintipo, fin, cancelled);
    }
    static int cupom(int abertcod, int num, const char *total, bool cancelled = false)
    {
        return static_cast<int>(
            EncontraValor("insert into cupom (cuplojacod, cuppdvcod, cupabertcod, cupnum, cuptotal, cupcanchorario) "
                          "values (1, 1, :0, :1, :2, case when :3 then now() end) returning cupcod",
                          {Value(abertcod), Value(num), Value(c(total)), Value(cancelled)})
                .toInt());
    }
    static void item(int cupcod, int seq, const char *qt, const char *tab, const char *ven, bool cancelled = false)
    {
        // The statement computes itemvltotal as qt times the sold price, so qt 2 at 3.50 totals
        // 7.00. The table price only fills itemvltab.
        ExecutaQuery("insert into item (itemlojacod, itempdvcod, itemcupcod, itemseq, itemqt, itemvltab, itemvlven, "
                     "itemvltotal, itemcanchorario) "
                     "values (1, 1, :0, :1, :2, :3, :4, cast(:2 as numeric) * :4, case when :5 then now() end)",
                     {Value(cupcod), Value(seq), Value(c(qt)), Value(c(tab)), Value(c(ven)), Value(cancelled)});
    }

    std::unique_ptr<Fechamento> fechamento;
};

} // namespace corvane::test
