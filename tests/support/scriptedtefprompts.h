#pragma once
// The TEF client's windows answered from a script: menu choices and typed fields in order, the
// messages and QR codes recorded.

#include "pos/till/tefprompts.h"

#include <QStringList>
#include <deque>
#include <optional>
#include <vector>

namespace corvane::test {

class ScriptedTefPrompts : public pos::TefPrompts {
public:
    ScriptedTefPrompts() { pos::setTefPrompts(this); }
    ~ScriptedTefPrompts() override { pos::setTefPrompts(nullptr); }

    // Chosen options (an index, or nullopt to give up); without one the menu is cancelled.
    std::deque<std::optional<int>> choices;
    // Typed answers (nullopt to give up); without one the field is cancelled.
    std::deque<std::optional<QString>> fields;

    struct Menu {
        QString titulo;
        QStringList opcoes;
        int itemSelecionado = -1;
        bool teclasAtalho = false;
    };
    std::vector<Menu> menus;
    std::vector<pos::CampoTef> campos;
    QStringList mensagens;     // "texto|ms"
    int qrMostrados = 0, qrOcultados = 0;
    QImage ultimoQr;

    std::optional<int> menuTef(const QString &titulo, const QStringList &opcoes, int itemSelecionado, bool teclasAtalho) override
    {
        menus.push_back({titulo, opcoes, itemSelecionado, teclasAtalho});
        if (choices.empty())
            return std::nullopt;
        const std::optional<int> c = choices.front();
        choices.pop_front();
        return c;
    }
    bool obtemCampo(const pos::CampoTef &campo, QString &resposta) override
    {
        campos.push_back(campo);
        if (fields.empty())
            return false;
        const std::optional<QString> f = fields.front();
        fields.pop_front();
        resposta = f.value_or(QString());
        return f.has_value();
    }
    void exibeMensagem(const QString &mensagem, int tempoMs) override
    {
        mensagens << QStringLiteral("%1|%2").arg(mensagem).arg(tempoMs);
    }
    void exibirQRCode(const QImage &imagem) override
    {
        ++qrMostrados;
        ultimoQr = imagem;
    }
    void ocultarQRCode() override { ++qrOcultados; }
};

} // namespace corvane::test
