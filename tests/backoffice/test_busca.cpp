// The search dialogs' typing: the list narrowed by the chosen column, the typed text taken
// literally whatever it holds, and the password column never shown nor searched.

#include "backoffice/core/busca.h"
#include "common/db/sqlhelpers.h"
#include "support/pgtest.h"

#include <Qt>

using namespace corvane;
using namespace corvane::db;
using namespace corvane::storekeep;
using corvane::test::PgTest;

namespace {

class Buscas : public PgTest {
protected:
    static void SetUpTestSuite()
    {
        PgTest::SetUpTestSuite();
        int cod = 0;
        for (const char *des : {"ABACAXI", "Cabo USB", "arroz tabela", "100% SUCO", "A_B", "D'AGUA", "SEM"})
            ExecutaQuery("insert into pro (procod, proembcod, prosta, protipoemb, prodes, provl) values (:0, :0, 'A', 'P', :1, 27.9)",
                         {Value(++cod), Value(des)});
        ExecutaQuery("update pro set prodes = null where prodes = 'SEM'");
        ExecutaQuery("insert into usu (usucod, usuusuario, ususenha) values (1, 'ANA', md5('x'))");
    }
    static QString produtos(const Busca &b)
    {
        QStringList out;
        for (int i = 0; i < b.lista().rows(); ++i)
            out << b.texto(i, 2);
        return out.join(u'|');
    }
    // Types each character of text as its key.
    static void digitar(Busca &b, const QString &texto)
    {
        for (const QChar c : texto)
            EXPECT_TRUE(b.tecla(0, QString(c)));
    }
};

TEST_F(Buscas, TypingNarrowsTheChosenColumnLiterally)
{
    Busca b = buscaProduto(conn());
    b.FormShow();
    EXPECT_EQ(b.lista().rows(), 7);
    b.setColuna(2);   // "Produto"
    digitar(b, "ab");
    EXPECT_EQ(b.digitado(), "AB");
    EXPECT_EQ(produtos(b), "ABACAXI|Cabo USB|arroz tabela");

    struct Caso {
        const char *digitado, *encontrados;
    };
    for (const Caso &c : {Caso{"%", "100% SUCO"}, Caso{"_", "A_B"}, Caso{"'", "D'AGUA"}, Caso{"\\", ""}}) {
        SCOPED_TRACE(c.digitado);
        b.FormShow();
        digitar(b, c.digitado);
        EXPECT_EQ(produtos(b), c.encontrados);
    }

    // Backspace takes back the last character; with nothing typed it lists every row with a
    // description. A space before anything is typed is ignored.
    b.FormShow();
    digitar(b, "x");
    EXPECT_TRUE(b.tecla(Qt::Key_Backspace, {}));
    EXPECT_TRUE(b.tecla(Qt::Key_Backspace, {}));
    EXPECT_EQ(b.lista().rows(), 6);
    EXPECT_TRUE(b.tecla(Qt::Key_Space, " "));
    EXPECT_EQ(b.digitado(), "");
    EXPECT_FALSE(b.tecla(Qt::Key_Return, "\r"));

    // A number column is searched as its text.
    b.FormShow();
    b.setColuna(5);
    digitar(b, "27,9");   // as the grid shows it
    EXPECT_EQ(b.lista().rows(), 7);
    EXPECT_EQ(b.texto(0, 5), "27,90");
    b.setColuna(99);   // not a column of the grid: the chosen one stays
    EXPECT_EQ(b.coluna(), 5);
}

TEST_F(Buscas, ThePasswordDigestIsNeitherShownNorSearched)
{
    Busca b = buscaUsu(conn());
    b.FormShow();
    ASSERT_EQ(b.lista().rows(), 1);
    EXPECT_EQ(b.texto(0, 2), "********");
    b.setColuna(2);
    digitar(b, "zz");
    EXPECT_EQ(b.lista().rows(), 1);
}

} // namespace
