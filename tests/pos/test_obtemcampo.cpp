// The TEF client's data entry without its window: keys typed one by one as the window forwards
// them (a character goes in where tecla lets it, at the end; '\b' is Backspace).

#include "pos/payment/obtemcampo.h"
#include "support/qtprint.h"

#include <gtest/gtest.h>

using namespace corvane::pos;

namespace {

// Mimics the window: '\b' drops the last shown character through alterar. Any other key goes
// through tecla, which returns the character to append (possibly changed, as upper-cased letters
// show) or nothing to refuse it. Typing only appends at the end.
void digitar(ObtemCampo &campo, const QString &teclas)
{
    for (QChar c : teclas) {
        if (c == u'\b') {
            campo.alterar(campo.texto().chopped(1));
        } else if (const auto posto = campo.tecla(c)) {
            campo.alterar(campo.texto() + *posto);
        }
    }
}

// Zero lengths mean not given, so mask and kind may fill them in.
CampoTef campo(TipoCampo tipo, const QString &mascara = {}, int minimo = 0, int maximo = 0)
{
    CampoTef c;
    c.tipo = tipo;
    c.mascara = mascara;
    c.tamanhoMinimo = minimo;
    c.tamanhoMaximo = maximo;
    return c;
}

CampoTef comValor(CampoTef c, const QString &valorInicial, bool somenteLeitura = false)
{
    c.valorInicial = valorInicial;
    c.somenteLeitura = somenteLeitura;
    return c;
}

} // namespace

TEST(ObtemCampo, TypingShowsAndAnswersByKind)
{
    using enum TipoCampo;
    struct Case {
        const char *nome;
        CampoTef campo;
        QString teclas;
        QString mostrado;
        QString resposta;
    };
    // Currency fields take digits as cents: "1234" shows "R$ 12,34" and answers "12.34" with a
    // dot. A currency field starts at zero even with an initial value. With the mask "(@@)
    // @@@@-@@@@", only ten of eleven typed digits fit. The answer keeps just the digits,
    // "1198765432". A read-only field ignores typing and Backspace.
    const QList<Case> cases = {
        {"currency starts at zero", campo(tcoCurrency), "", "R$ 0,00", "0.00"},
        {"currency in cents", campo(tcoCurrency), "1234", "R$ 12,34", "12.34"},
        {"currency groups thousands", campo(tcoCurrency), "123456", "R$ 1.234,56", "1234.56"},
        {"currency leading zeros", campo(tcoCurrency), "00012", "R$ 0,12", "0.12"},
        {"currency refuses letters", campo(tcoCurrency, "R$ @.@@@,@@"), "1a2,3", "R$ 1,23", "1.23"},
        {"currency backspace", campo(tcoCurrency), "1234\b", "R$ 1,23", "1.23"},
        {"currency backspace at zero", campo(tcoCurrency), "5\b\b", "R$ 0,00", "0.00"},
        {"currency starts at zero whatever the initial value", comValor(campo(tcoCurrency), "999"), "1", "R$ 0,01", "0.01"},
        {"decimal has no symbol", campo(tcoDecimal, "@,@@"), "505", "5,05", "5.05"},
        {"numeric takes digits only", campo(tcoNumeric), "1a2 b3.", "123", "123"},
        {"letters upper-cased, no digits", campo(tcoAlfa), "ab1c d", "ABCD", "ABCD"},
        {"letters and digits upper-cased", campo(tcoAlfaNum), "a1-B2", "A1B2", "A1B2"},
        {"free text as typed", campo(tcoString), "Ab 1/ç", "Ab 1/ç", "Ab 1/ç"},
        {"free text backspace", campo(tcoString), "abc\b", "ab", "ab"},
        {"masked", campo(tcoNumeric, "@@/@@"), "1225", "12/25", "1225"},
        {"masked partly typed", campo(tcoNumeric, "@@/@@"), "122", "12/2", "122"},
        {"masked backspace across the literal", campo(tcoNumeric, "@@/@@"), "122\b", "12", "12"},
        {"masked full: no more", campo(tcoNumeric, "@@/@@"), "122599", "12/25", "1225"},
        {"masked leading literal", campo(tcoNumeric, "(@@) @@@@-@@@@"), "11987654321", "(11) 9876-5432", "1198765432"},
        {"the mask's own character typed at its place", campo(tcoString, "@@/@@"), "12/25", "12/25", "1225"},
        {"masked initial value", comValor(campo(tcoNumeric, "@@/@@"), "1225"), "", "12/25", "1225"},
        {"masked initial value already masked", comValor(campo(tcoNumeric, "@@/@@"), "12/25"), "", "12/25", "1225"},
        {"max length stops typing", campo(tcoString, "", 0, 3), "abcd", "abc", "abc"},
        {"max length of an amount in digits", campo(tcoCurrency, "", 0, 4), "12345", "R$ 12,34", "12.34"},
        {"initial value", comValor(campo(tcoString), "abc"), "d", "abcd", "abcd"},
        {"read-only keeps its value", comValor(campo(tcoNumeric, "@@/@@", 0, 2), "VISA 1234", true), "5\b",
         "VISA 1234", "VISA 1234"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.nome);
        // A new object per case, so no typed text carries over.
        ObtemCampo logic(c.campo);
        digitar(logic, c.teclas);
        EXPECT_EQ(logic.texto(), c.mostrado);
        EXPECT_EQ(logic.resposta(), c.resposta);
    }
}

// A mask's '@' slots are shown as '*', and the slot count fills only lengths that were not given.
// An amount's maximum gets one more for its separator: 10 becomes 11. The decimal mask "@,@@"
// without lengths leaves both at 0.
TEST(ObtemCampo, MaskAndKindSettleTheLengths)
{
    using enum TipoCampo;
    struct Case {
        const char *nome;
        CampoTef campo;
        QString mascara;
        int minimo, maximo;
    };
    const QList<Case> cases = {
        {"mask gives both", campo(tcoNumeric, "@@/@@"), "**/**", 4, 4},
        {"given lengths stay", campo(tcoString, "@@@@-@@", 2, 8), "****-**", 2, 8},
        {"only the missing one", campo(tcoAlfa, "@@@", 0, 5), "***", 3, 5},
        {"no mask, no lengths", campo(tcoString), "", 0, 0},
        {"amount: maximum makes room for the separator", campo(tcoCurrency, "R$ @.@@@,@@", 1, 10), "R$ *.***,**", 1, 11},
        {"amount without maximum", campo(tcoDecimal, "@,@@"), "*,**", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.nome);
        const ObtemCampo logic(c.campo);
        EXPECT_EQ(logic.mascara(), c.mascara);
        EXPECT_EQ(logic.tamanhoMinimo(), c.minimo);
        EXPECT_EQ(logic.tamanhoMaximo(), c.maximo);
    }
}

// enterAceito says whether Enter may finish the field. recusaOk gives the refusal message, or
// nothing when OK accepts.
TEST(ObtemCampo, EnterAndOkCheckTheLengths)
{
    using enum TipoCampo;
    // Each message ends with the limit it breaks, as in curto + "3".
    const QString curto = QStringLiteral("O Tamanho Mínimo para este campo e: ");
    const QString longo = QStringLiteral("O Tamanho Maximo para este campo e: ");
    struct Case {
        const char *nome;
        CampoTef campo;
        QString teclas;
        QString colado;    // a text put into the box at once, as a paste; empty for none
        bool enter;
        QString recusa;    // empty: OK takes it
    };
    // Pasting "abcdef" into a maximum of 4 still lets Enter through, but OK refuses it. The pasted
    // amount is measured against 5, the given 4 plus the separator. The zero amount "0,00" already
    // meets a minimum of 4. A read-only "ab" passes a minimum of 5.
    const QList<Case> cases = {
        {"short", campo(tcoString, "", 3), "ab", "", false, curto + "3"},
        {"minimum reached", campo(tcoString, "", 3), "abc", "", true, ""},
        {"masked short", campo(tcoNumeric, "@@/@@"), "122", "", false, curto + "4"},
        {"masked whole", campo(tcoNumeric, "@@/@@"), "1225", "", true, ""},
        {"pasted beyond the maximum", campo(tcoString, "", 0, 4), "", "abcdef", true, longo + "4"},
        {"pasted letters into digits", campo(tcoNumeric, "", 0, 4), "", "1a2b3", true, ""},
        {"pasted amount", campo(tcoCurrency, "", 0, 4), "", "R$ 1.234,5", true, longo + "5"},
        {"amount: zero already has four characters", campo(tcoCurrency, "", 4), "", "", true, ""},
        {"read-only is taken as it is", comValor(campo(tcoString, "", 5), "ab", true), "", "", true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.nome);
        ObtemCampo logic(c.campo);
        digitar(logic, c.teclas);
        // The pasted text goes in through alterar in one step, bypassing tecla, the way a paste
        // would.
        if (!c.colado.isEmpty())
            logic.alterar(logic.texto() + c.colado);
        EXPECT_EQ(logic.enterAceito(), c.enter);
        EXPECT_EQ(logic.recusaOk().value_or(QString()), c.recusa);
    }
}
