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

class PaymentTest : public PosTest {
protected:
    void SetUp() override
    {
        PosTest::SetUp();
        startFreeTill();
        principal->exibirPagamento = [this](pos::Pagamento &p) {
            p.escolherCobranca = [this](const std::vector<pos::Oferta> &offers) {
                offersSeen = offers;
                return offerChosen;
            };
            p.FormShow();
            remainingShown << p.EditRestante;
            for (auto &step : steps) {
                step(p);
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
    static std::function<void(pos::Pagamento &)> pay(const QString &amount, int key)
    {
        return [amount, key](pos::Pagamento &p) {
            p.EditRestante = amount;
            p.MeuEfetuarPagamento(key);
        };
    }
    // Ctrl+F7 on the open screen: a discount on the total, by value ('V') or percentage ('P'),
    // confirmed, within the operator's limit.
    std::function<void(pos::Pagamento &)> totalDiscount(const QString &amount, QChar kind = u'V')
    {
        return [this, amount, kind](pos::Pagamento &p) {
            principal->exibirDescTotal = [this, amount, kind](pos::DescTotal &d) {
                d.FormShow();
                d.EditDesconto = amount;
                prompts.answers = {mrYes};
                d.Aplicar(kind);
            };
            p.MeuDescontoTotal();
        };
    }
    void f5() { principal->FormKeyDown(Qt::Key_F5, Qt::NoModifier); }
    // What the printer simulator decoded so far.
    QString printed()
    {
        QFile f(dir.filePath("impressora/impressora.txt"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    std::vector<std::function<void(pos::Pagamento &)>> steps;
    std::vector<pos::Oferta> offersSeen;
    int offerChosen = 0;
    QStringList remainingShown;   // the amount left to pay, each time the screen opened
};

} // namespace corvane::test
