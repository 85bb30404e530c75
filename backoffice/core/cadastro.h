#pragma once
// The registration windows' logic, one template for the four: the record query in hand
// (browsing, inserting from the first change typed, editing), the five buttons' states, the
// next code, the window's own values on saving, and the questions of Sair and Excluir. The
// windows forward their buttons and fields here.

#include "backoffice/core/datamodule.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>

namespace corvane::storekeep {

// Enabled buttons; Sair is always enabled.
struct Botoes {
    bool buscar = true, alterar = false, gravar = false, novo = true, excluir = false;
    bool operator==(const Botoes &) const = default;
};

class Cadastro {
public:
    // codigo: the table's code column; rotulos: the label of each edited text column, for the
    // message of a text too long for it.
    Cadastro(TDM &dm, db::Dataset &registro, QString codigo, QHash<QString, QString> rotulos);
    virtual ~Cadastro() = default;

    const Botoes &botoes() const { return botoes_; }
    db::Dataset &registro() { return registro_; }

    void FormShow();
    void Novo();
    void Alterar();
    // Saves the record in hand; a row the database refuses raises its message and the record
    // stays as it was typed, inserting or editing.
    void Gravar();
    // After the search dialog, which opened the chosen record (or left the form as it was).
    void Buscar();
    // False: the user cancelled and the window stays open with its changes.
    bool Sair();
    void Excluir();

    // A field the user typed into: on an empty form the first change starts the new record.
    void alterar(const QString &coluna, const db::Value &valor);
    db::Value valor(const QString &coluna) const;
    bool emEdicao() const;
    // A record is in hand (its code at least 1).
    virtual bool escolhido() const;
    // Runs first in Gravar, from the button or from Sair; what it raises stops the save.
    std::function<void()> antesDeGravar;

protected:
    virtual void abrirVazio() = 0;   // the window's open routine with code 0: the empty form
    virtual QString sqlProximoCodigo() const = 0;
    virtual QString mensagemSalvo() const = 0;
    // Gives the new record its code(s) from the next-code query's row.
    virtual void novosCodigos(const db::Value &proximos);
    virtual void valoresProprios() {}
    virtual bool confirmaExclusao() const { return false; }
    // Saves the record; the user window adds its password.
    virtual void gravarRegistro() { registro_.post(); }
    // Novo and Alterar: the lists of the window.
    virtual void carregarListas() {}
    // The buttons were set (the product window enables its fields with Gravar's).
    virtual void botoesDefinidos() {}
    // Another record (or none) is in hand after a search or Sair.
    virtual void registroAberto() {}
    // The first change: a new record on an empty form, the record in hand edited otherwise.
    void comecarRegistro();
    // The first code of an empty table.
    static db::Value proximo(const db::Value &v) { return v.isEmpty() || v.toInt() < 1 ? db::Value(1) : v; }

    TDM &dm_;
    db::Dataset &registro_;
    QString codigo_;

private:
    void definir(const Botoes &b);
    // Texts longer than their column are refused before the database sees them.
    void conferirTamanhos() const;

    QHash<QString, QString> rotulos_;
    Botoes botoes_;
};

// The number before the first "-" of a list's text ("12-ICMS 18%" gives 12); 0 without one.
qint64 codigoDaLista(const QString &texto);

class CadastroProduto : public Cadastro {
public:
    explicit CadastroProduto(TDM &dm);
    // The "Tributação" list and its text.
    QStringList tributacoes;
    QString tributacao;
    // The nine edits are enabled only while a record is typed.
    bool camposHabilitados() const { return camposHabilitados_; }
    bool escolhido() const override;
    // After a search: the chosen product's tax rule as the list shows it.
    void mostrarTributacao();

protected:
    void abrirVazio() override;
    QString sqlProximoCodigo() const override;
    QString mensagemSalvo() const override { return QStringLiteral("Produto salvo com sucesso!"); }
    void novosCodigos(const db::Value &proximos) override;
    void valoresProprios() override;
    void carregarListas() override;
    void botoesDefinidos() override;

private:
    bool camposHabilitados_ = false;
};

class CadastroTrib : public Cadastro {
public:
    explicit CadastroTrib(TDM &dm);

protected:
    void abrirVazio() override { dm_.AbrirTrib(0); }
    QString sqlProximoCodigo() const override { return QStringLiteral("select max(tribcod)+1 as novo_tribcod from trib"); }
    QString mensagemSalvo() const override { return QStringLiteral("Tributação salva com sucesso!"); }
    bool confirmaExclusao() const override { return true; }
};

class CadastroUsu : public Cadastro {
public:
    explicit CadastroUsu(TDM &dm);
    // The password typed in "Senha"; empty keeps the stored one of a user being changed.
    void digitarSenha(const QString &senha);
    const QString &senha() const { return senha_; }

protected:
    void abrirVazio() override;
    QString sqlProximoCodigo() const override { return QStringLiteral("select max(usucod)+1 as novo_usucod from usu"); }
    QString mensagemSalvo() const override { return QStringLiteral("Usuário salvo com sucesso!"); }
    bool confirmaExclusao() const override { return true; }
    void gravarRegistro() override;
    void registroAberto() override { senha_.clear(); }

private:
    QString senha_;
};

class CadastroEmp : public Cadastro {
public:
    explicit CadastroEmp(TDM &dm);
    QStringList ufs, municipios;
    QString uf, municipio;
    // A new UF text refills the municipalities.
    void alterarUf(const QString &texto);
    // After a search: the chosen company's UF and municipality as the lists show them.
    void mostrarLocalidade();

protected:
    void abrirVazio() override;
    QString sqlProximoCodigo() const override { return QStringLiteral("select max(empcod)+1 as novo_empcod from emp"); }
    QString mensagemSalvo() const override { return QStringLiteral("Empresa salva com sucesso!"); }
    void valoresProprios() override;
    void carregarListas() override;
};

} // namespace corvane::storekeep
