// The registration windows' logic on a fresh shop database: the buttons after each action, the
// next codes, each window's own values, rows the database refuses or that are too long, the
// question of Sair, and the password a user saved here logging in at the till.

#include "backoffice/core/cadastro.h"
#include "common/db/sqlhelpers.h"
#include "pos/till/datamodule.h"
#include "pos/till/till.h"
#include "support/storekeeptest.h"

using namespace corvane;
using namespace corvane::db;
using namespace corvane::storekeep;

namespace corvane::storekeep {
// Readable buttons in failure messages.
inline void PrintTo(const Botoes &b, std::ostream *os)
{
    *os << "B" << b.buscar << " A" << b.alterar << " G" << b.gravar << " N" << b.novo << " E" << b.excluir;
}
} // namespace corvane::storekeep

namespace {

using Cadastros = test::StorekeepTest;

const Botoes kMostrado{true, false, false, true, false};
const Botoes kEditando{false, false, true, false, false};
const Botoes kGravado{true, true, false, true, true};


TEST_F(Cadastros, ButtonsAfterEachAction)
{
    CadastroTrib trib(*dm);
    struct Passo {
        const char *acao;
        std::function<void()> fazer;
        Botoes depois;
        QString mensagem;   // the last message shown, if any
    };
    const std::vector<Passo> passos = {
        {"mostrada", [&] { trib.FormShow(); }, kMostrado, {}},
        {"novo", [&] { trib.Novo(); }, kEditando, {}},
        {"gravar sem nada", [&] { trib.Gravar(); }, kGravado, "Nenhum dado a ser salvo!"},
        {"novo", [&] { trib.Novo(); }, kEditando, {}},
        {"digitar", [&] { trib.alterar("tribdes", "ICMS 18%"); }, kEditando, {}},
        {"gravar", [&] { trib.Gravar(); }, kGravado, "Tributação salva com sucesso!"},
        {"alterar", [&] { trib.Alterar(); }, kEditando, {}},
        {"gravar alterada", [&] { trib.Gravar(); }, kGravado, "Tributação salva com sucesso!"},
        {"excluir", [&] { trib.Excluir(); }, kMostrado, "Tem certeza que deseja excluir?"},
        {"buscar com escolha", [&] { dm->AbrirTrib(1); trib.Buscar(); }, kGravado, {}},
        {"sair", [&] { EXPECT_TRUE(trib.Sair()); }, kMostrado, {}},
        {"buscar sem escolha", [&] { trib.FormShow(); trib.Buscar(); }, kMostrado, {}},
    };
    for (const Passo &p : passos) {
        SCOPED_TRACE(p.acao);
        prompts.messages.clear();
        p.fazer();
        EXPECT_EQ(trib.botoes(), p.depois);
        EXPECT_EQ(prompts.messages.isEmpty() ? QString() : prompts.messages.last(), p.mensagem);
    }
    // Nothing was deleted.
    EXPECT_EQ(EncontraValor("select count(*) from trib").toInt(), 1);
}

TEST_F(Cadastros, NextCodesAndTheProductsOwnValues)
{
    // An empty table starts at 1; the next gets the highest plus one; an edited rule keeps its.
    CadastroTrib trib(*dm);
    for (const char *des : {"ISENTO", "ICMS 18%"}) {
        trib.FormShow();
        trib.Novo();
        trib.alterar("tribdes", des);
        trib.Gravar();
    }
    EXPECT_EQ(EncontraValor("select string_agg(tribcod || ':' || tribdes, ',' order by tribcod) from trib").toString(),
              "1:ISENTO,2:ICMS 18%");
    trib.Alterar();
    trib.alterar("tribcst", "00");
    trib.Gravar();
    EXPECT_EQ(EncontraValor("select tribcod from trib where tribcst = '00'").toInt(), 2);

    CadastroProduto pro(*dm);
    pro.FormShow();
    EXPECT_FALSE(pro.camposHabilitados());
    pro.Novo();
    EXPECT_TRUE(pro.camposHabilitados());
    EXPECT_EQ(pro.tributacoes, QStringList({"2-ICMS 18%", "1-ISENTO"}));
    pro.alterar("prodes", "ARROZ 5KG");
    pro.alterar("prosta", "A");
    pro.alterar("provl", *Currency::fromText("27.9"));
    pro.tributacao = "2-ICMS 18%";
    pro.Gravar();
    EXPECT_FALSE(pro.camposHabilitados());
    EXPECT_EQ(EncontraValor("select procod || '/' || proembcod || '/' || procstpiscofinscod || '/' || protipoemb || '/' || "
                            "protribcod from pro")
                  .toString(),
              "1/1/49/P/2");
    // Edited: its own values are written again.
    ExecutaQuery("update pro set procstpiscofinscod = '01', protipoemb = 'C'");
    dm->AbrirPro(1, 1);
    pro.Buscar();
    pro.mostrarTributacao();
    EXPECT_EQ(pro.tributacao, "2-ICMS 18%");
    EXPECT_EQ(pro.botoes(), kGravado);
    pro.Alterar();
    pro.alterar("prodes", "ARROZ TIPO 1 5KG");
    pro.Gravar();
    EXPECT_EQ(EncontraValor("select procstpiscofinscod || protipoemb || prodes from pro").toString(), "49PARROZ TIPO 1 5KG");

    // A tax-rule text without "-" saves 0, and such a product reads as not chosen.
    pro.Novo();
    pro.alterar("prodes", "FEIJAO");
    pro.alterar("prosta", "A");
    pro.tributacao = "ISENTO";
    pro.Gravar();
    EXPECT_EQ(EncontraValor("select procod || '/' || proembcod || '/' || protribcod from pro where prodes = 'FEIJAO'").toString(),
              "2/2/0");
    dm->AbrirPro(2, 2);
    pro.Buscar();
    EXPECT_EQ(pro.botoes(), kMostrado);
}

TEST_F(Cadastros, ARefusedOrTooLongRowStaysAsTyped)
{
    CadastroProduto pro(*dm);
    pro.FormShow();
    pro.Novo();
    pro.alterar("prodes", "ARROZ");   // "Ativo" never clicked: prosta is NULL
    prompts.messages.clear();
    EXPECT_THROW(pro.Gravar(), DbError);
    EXPECT_TRUE(prompts.messages.isEmpty());
    EXPECT_EQ(pro.registro().state(), Dataset::State::Insert);
    EXPECT_EQ(pro.valor("prodes").toString(), "ARROZ");
    EXPECT_TRUE(pro.valor("procod").isEmpty());   // taken again by the next try
    EXPECT_EQ(pro.botoes(), kEditando);

    pro.alterar("prosta", "A");
    pro.alterar("prodesreduzida", QString(31, u'X'));
    try {
        pro.Gravar();
        ADD_FAILURE() << "saved";
    } catch (const std::exception &e) {
        EXPECT_STREQ(e.what(), "O campo \"Descrição reduzida\" aceita até 30 caracteres; foram digitados 31.");
    }
    EXPECT_EQ(EncontraValor("select count(*) from pro").toInt(), 0);
    pro.alterar("prodesreduzida", "ARROZ 'TIPO 1'");
    pro.Gravar();
    EXPECT_EQ(EncontraValor("select prodesreduzida from pro").toString(), "ARROZ 'TIPO 1'");

    // An edited company the database refuses keeps its edit.
    ExecutaQuery("insert into emp (empcod, empcnpj, empdes) values (1, '27495183000110', 'LOJA')");
    CadastroEmp emp(*dm);
    emp.FormShow();
    dm->AbrirEmp(1);
    emp.Buscar();
    emp.Alterar();
    emp.alterar("empdes", Value());
    EXPECT_THROW(emp.Gravar(), DbError);
    EXPECT_EQ(emp.registro().state(), Dataset::State::Edit);
    emp.alterar("empdes", "LOJA CENTRO");
    emp.Gravar();
    EXPECT_EQ(EncontraValor("select empdes from emp").toString(), "LOJA CENTRO");
}

TEST_F(Cadastros, SairAsksWhatToDoWithTheChanges)
{
    CadastroTrib trib(*dm);
    trib.FormShow();
    trib.Novo();
    trib.alterar("tribdes", "ISENTO");
    prompts.answers = {mrCancel};
    EXPECT_FALSE(trib.Sair());
    EXPECT_EQ(prompts.messages.last(), "Deseja salvar alterações antes de sair?");
    EXPECT_EQ(trib.valor("tribdes").toString(), "ISENTO");
    EXPECT_EQ(trib.botoes(), kEditando);
    prompts.answers = {mrNo};
    EXPECT_TRUE(trib.Sair());
    EXPECT_EQ(EncontraValor("select count(*) from trib").toInt(), 0);

    trib.FormShow();
    trib.Novo();
    trib.alterar("tribdes", "ISENTO");
    prompts.answers = {mrYes};
    EXPECT_TRUE(trib.Sair());
    EXPECT_EQ(prompts.messages.last(), "Tributação salva com sucesso!");
    EXPECT_EQ(trib.botoes(), kMostrado);
    EXPECT_EQ(EncontraValor("select count(*) from trib").toInt(), 1);
}

// A user saved here logs in at the till with the password typed here; changing the user without
// typing a password keeps it; the table never holds the typed text.
TEST_F(Cadastros, TheTillLogsInWithThePasswordSavedHere)
{
    CadastroUsu usu(*dm);
    usu.FormShow();
    usu.Novo();
    usu.alterar("usuusuario", "ANA");
    usu.alterar("usuperfiloperador", "S");
    usu.digitarSenha("s3nh@ com 'aspas' e mais de trinta e dois caracteres");
    usu.Gravar();
    EXPECT_EQ(EncontraValor("select ususenha from usu").toString(),
              EncontraValor("select md5(:0)", "s3nh@ com 'aspas' e mais de trinta e dois caracteres").toString());

    pos::TDM pdv(QString{});
    pdv.FDDBCorvane.open(database().settings());
    pos::Till till(pdv);
    EXPECT_TRUE(till.LogarOperador("ANA", "s3nh@ com 'aspas' e mais de trinta e dois caracteres"));

    usu.Alterar();
    usu.alterar("usudesc", 5);
    usu.Gravar();
    EXPECT_TRUE(till.LogarOperador("ANA", "s3nh@ com 'aspas' e mais de trinta e dois caracteres"));
    usu.Alterar();
    usu.digitarSenha("nova");
    usu.Gravar();
    EXPECT_FALSE(till.LogarOperador("ANA", "s3nh@ com 'aspas' e mais de trinta e dois caracteres"));
    EXPECT_TRUE(till.LogarOperador("ANA", "nova"));

    // A field typed and emptied again keeps the stored password; a password typed for one user
    // does not follow the search to another.
    usu.Alterar();
    usu.digitarSenha("x");
    usu.digitarSenha("");
    usu.Gravar();
    EXPECT_TRUE(till.LogarOperador("ANA", "nova"));
    ExecutaQuery("insert into usu (usucod, usuusuario, ususenha, usuperfiloperador) values (9, 'BIA', md5('dela'), 'S')");
    usu.digitarSenha("intrusa");
    dm->AbrirUsu(9);
    usu.Buscar();
    usu.Alterar();
    usu.alterar("usudesc", 1);
    usu.Gravar();
    EXPECT_TRUE(till.LogarOperador("BIA", "dela"));
}

TEST_F(Cadastros, TheCompanyKeepsTheIbgeCodesOfItsLists)
{
    CadastroEmp emp(*dm);
    emp.FormShow();
    emp.Novo();
    ASSERT_EQ(emp.ufs.size(), 27);
    const QString sp = emp.ufs.filter("-SP").value(0);
    EXPECT_EQ(sp, "35-SP");
    emp.alterarUf(sp);
    const QString campinas = emp.municipios.filter("-Campinas").value(0);
    EXPECT_EQ(campinas, "3509502-Campinas");
    emp.municipio = campinas;
    emp.alterar("empdes", "LOJA");
    emp.alterar("empcnpj", "27495183000110");
    emp.Gravar();
    EXPECT_EQ(EncontraValor("select empcod || '/' || empufcod || '/' || empmuncod from emp").toString(), "1/35/3509502");
    emp.FormShow();
    dm->AbrirEmp(1);
    emp.Buscar();
    emp.mostrarLocalidade();
    EXPECT_EQ(emp.uf, sp);
    EXPECT_EQ(emp.municipio, campinas);
    EXPECT_TRUE(emp.municipios.contains(campinas));
    // Another state takes the town away; a new company starts without either.
    emp.Alterar();
    emp.alterarUf(emp.ufs.filter("-RJ").value(0));
    EXPECT_EQ(emp.municipio, "");
    emp.Novo();
    EXPECT_EQ(emp.uf, "");
    EXPECT_TRUE(emp.municipios.isEmpty());
}

} // namespace
