// The demo shop is coherent enough to sell with.

#include "common/db/sqlhelpers.h"
#include "common/util/funcao.h"
#include "support/pgtest.h"

using namespace corvane;
using namespace corvane::db;
using corvane::test::DemoPgTest;

namespace {

// Accepts only a non-empty all-digit string whose last digit is the check digit: digits are
// weighted 3, 1, 3, ... starting from the one left of the check digit, and the check digit lifts
// the sum to a multiple of ten. For 12345670: 7*3+6+5*3+4+3*3+2+1*3 = 60, so the check digit must
// be 0.
bool validGtin(const QString &code)
{
    if (code.isEmpty() || !std::all_of(code.begin(), code.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return false;
    int sum = 0;
    // w = 4 - w swaps the weight between 3 and 1 at each step leftwards.
    for (qsizetype i = code.size() - 2, w = 3; i >= 0; --i, w = 4 - w)
        sum += code[i].digitValue() * w;
    return (10 - sum % 10) % 10 == code.back().digitValue();
}

class DemoShop : public DemoPgTest {};

TEST_F(DemoShop, CompanyTillAndOperationsAreWired)
{
    const Value emp = EncontraValor("select empcnpj, empmuncod, empufcod, empuf from emp");
    // The test expects the validator to hand back a valid document unchanged.
    EXPECT_EQ(ValidarCNPJCPF(emp[0].toString()), emp[0].toString());
    // The company's municipality code, uf code and uf letters must all name one mun row joined to
    // its uf row.
    EXPECT_TRUE(Encontrou("select 1 from mun join uf on ufsigla = munufsigla where muncodibge = :0 and ufcodibge = :1 and ufsigla = :2",
                          {emp[1], emp[2], emp[3]}));
    // The two subselects read opnfsta of the operations the till points at; a dangling code gives
    // null and fails the last two checks.
    const Value pdv = EncontraValor("select pdvcod, pdvnum, pdvusagaveta, pdvusasat, pdvusatef, pdvsefazambiente, "
                                    "(select opnfsta from opnf where opnfcod = pdvopnfdoc), "
                                    "(select opnfsta from opnf where opnfcod = pdvopnfnf) from pdv");
    EXPECT_EQ(pdv[0].toInt(), 1);
    EXPECT_EQ(pdv[1].toString(), "001");
    EXPECT_EQ(pdv[2].toString(), "S");
    EXPECT_EQ(pdv[3].toString(), "N");
    EXPECT_EQ(pdv[4].toString(), "N");
    EXPECT_EQ(pdv[5].toString(), "H");
    EXPECT_EQ(pdv[6].toString(), "G");
    EXPECT_EQ(pdv[7].toString(), "GC");
    EXPECT_EQ(EncontraValor("select count(*) from estado").toInt(), 1);
}

TEST_F(DemoShop, LoginsCompareAgainstTheDatabasesDigest)
{
    // The password is hashed with md5 inside the database, and the two profile flags are joined
    // into one string, so each user's pair is checked in a single comparison.
    const char *login = "select usuperfiloperador || usuperfilfiscal from usu where usuusuario = :0 and ususenha = md5(:1)";
    EXPECT_EQ(EncontraValor(login, {Value("CAIXA"), Value("1234")}).toString(), "SN");
    EXPECT_EQ(EncontraValor(login, {Value("FISCAL"), Value("1234")}).toString(), "NS");
    EXPECT_EQ(EncontraValor(login, {Value("GERENTE"), Value("1234")}).toString(), "SS");
    EXPECT_FALSE(Encontrou(login, {Value("CAIXA"), Value("4321")}));
}

TEST_F(DemoShop, ProductsHaveValidBarCodesAndTheSpecialCases)
{
    Query q;
    q.setSql("select procod, procodbar from pro where procodbar <> ''");
    sql_OpenQuery(q);
    // At least 45 products carry a bar code, and every one the loop reads must pass validGtin.
    EXPECT_GE(q.recordCount(), 45);
    for (; !q.eof(); q.next())
        EXPECT_TRUE(validGtin(q.field("procodbar").toString())) << qPrintable(q.field("procodbar").toString());
    EXPECT_TRUE(Encontrou("select 1 from pro where probalanca = 'S' and prosta = 'A'"));
    EXPECT_TRUE(Encontrou("select 1 from pro where prosta = 'I'"));
    EXPECT_TRUE(Encontrou("select 1 from pro where protribcod is null"));
    EXPECT_TRUE(Encontrou("select 1 from pro where length(procodbar) < 13"));
    EXPECT_FALSE(Encontrou("select 1 from pro where protribcod is not null and protribcod not in (select tribcod from trib)"));
    // The quantity-discount tier points at a product and has ranges.
    EXPECT_TRUE(Encontrou("select 1 from descqtde join pro on procod = dqprocod and proembcod = dquvecod "
                          "join descqtdei on dqidqcod = dqcod where dqsta = 'A' and current_date between dqdtini and dqdtfim"));
}

TEST_F(DemoShop, CustomersAndPaymentKeys)
{
    Query q;
    q.setSql("select clicnpjcpf from cli");
    sql_OpenQuery(q);
    QSet<int> lengths;
    for (; !q.eof(); q.next()) {
        const QString doc = q.field(0).toString();
        EXPECT_EQ(ValidarCNPJCPF(doc), doc);
        lengths << doc.size();
    }
    // Both 11- and 14-character documents must occur among the customers.
    EXPECT_TRUE(lengths.contains(11) && lengths.contains(14));
    // Each payment type needs an fin row with a cob row and a key from F1 to F12; the pattern
    // rejects F0 and F13.
    for (const char *type : {"DH", "CH", "POS", "TEF", "PIX", "CONV"})
        EXPECT_TRUE(Encontrou("select 1 from fin join cob on cobfincod = fincod where fintipo = :0 and fintecla ~ '^F([1-9]|1[0-2])$'", type))
            << type;
    EXPECT_EQ(EncontraValor("select findes from fin where fintipo = 'DH'").toString(), "DINHEIRO");
    // Some plpg condition, split on ';', must have exactly three parts, e.g. a value shaped like
    // x;y;z.
    EXPECT_TRUE(Encontrou("select 1 from plpg join cred on credplpgcod = plpgcod "
                          "where array_length(string_to_array(plpgcondicao, ';'), 1) = 3"));
}

} // namespace
