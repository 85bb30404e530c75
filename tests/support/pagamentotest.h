#pragma once
// A free till on the demo shop whose payment screen is scripted: each step runs against the
// open screen, in order, and the cashier then leaves it as far as it lets them.

#include "pos/payment/pagamento.h"
#include "pos/discount/desconto.h"
#include "support/postest.h"

#include <QFile>
#include <functional>
#include <vector>

namespace corvane::test {

class PagamentoTest : public PosTest {
protected:
    void SetUp() override
    {
        PosTest::SetUp();
        iniciarCaixaLivre();
        principal->exibirPagamento = [this](pos::Pagamento &p) {
            p.escolherCobranca = [this](const std::vector<pos::Oferta> &ofertas) {
                ofertasVistas = ofertas;
                return cobranca;
            };
            p.FormShow();
            campos << p.EditRestante;
            for (auto &passo : passos) {
                passo(p);
                if (p.fechar && p.FormCloseQuery())
                    return;
                p.fechar = false;
            }
            // A refused Esc ends the script with the screen closed as the window would (a
            // test never waits).
            p.FormCloseQuery();
        };
    }
    // Tenders an amount with a key.
    static std::function<void(pos::Pagamento &)> paga(const QString &valor, int key)
    {
        return [valor, key](pos::Pagamento &p) {
            p.EditRestante = valor;
            p.MeuEfetuarPagamento(key);
        };
    }
    // Ctrl+F7 on the open screen: a discount on the total, by value ('V') or percentage ('P'),
    // confirmed, within the operator's limit.
    std::function<void(pos::Pagamento &)> descontoTotal(const QString &valor, QChar tipo = u'V')
    {
        return [this, valor, tipo](pos::Pagamento &p) {
            principal->exibirDescTotal = [this, valor, tipo](pos::DescTotal &d) {
                d.FormShow();
                d.EditDesconto = valor;
                prompts.answers = {mrYes};
                d.Aplicar(tipo);
            };
            p.MeuDescontoTotal();
        };
    }
    void f5() { principal->FormKeyDown(Qt::Key_F5, Qt::NoModifier); }
    // What the printer simulator decoded so far.
    QString impresso()
    {
        QFile f(dir.filePath("impressora/impressora.txt"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    std::vector<std::function<void(pos::Pagamento &)>> passos;
    std::vector<pos::Oferta> ofertasVistas;
    int cobranca = 0;
    QStringList campos;
};

} // namespace corvane::test
