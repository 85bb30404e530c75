#pragma once
// The registration windows: the template (title band, the six buttons, fields bound to the
// record's columns) and the four windows with their own fields and lists; the search dialog
// they open; the main window.

#include "backoffice/core/busca.h"
#include "backoffice/core/cadastro.h"

#include <QDialog>
#include <QMainWindow>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QToolButton;

namespace corvane::storekeep {

class TFormRelVendasAcu;
class TFormRelABCPro;

// The title band of the windows: the system's colour with white text.
QLabel *faixaTitulo(const QString &texto, QWidget *parent);

class TFormBusca : public QDialog {
    Q_OBJECT
public:
    // abrir: opens the chosen row's record (its row in busca's list).
    TFormBusca(Busca busca, std::function<void(const db::Result &, int)> abrir, bool digitacao, QWidget *parent = nullptr);
    int exec() override;

    QTableWidget *DBGrid1 = nullptr;
    QLineEdit *EditBusca = nullptr;

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void preencher();
    void escolher();

    Busca busca_;
    std::function<void(const db::Result &, int)> abrir_;
    bool digitacao_;
};

class TFormCadastro : public QWidget {
    Q_OBJECT
public:
    // cadastro: the window's logic, a member of the derived window, built after this class (it
    // is only stored here).
    TFormCadastro(Cadastro &cadastro, const QString &titulo, const QString &faixa, QWidget *parent = nullptr);

    QPushButton *bbAlterar, *bbNovo, *bbGravar, *bbExcluir, *bbBuscar, *bbSair;

    // The fields from the record, and the buttons from the logic.
    void mostrar();

protected:
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

    enum class Tipo { Texto, Maiusculas, Decimal, Inteiro, Senha };
    QLineEdit *campo(const QString &rotulo, const QString &coluna, Tipo tipo, int maximo = 0);
    QCheckBox *marca(const QString &rotulo, const QString &coluna, const QString &sim, const QString &nao);
    QComboBox *lista(const QString &rotulo);
    static void somenteLeitura(QLineEdit *edit);
    void focarPrimeiroCampo();
    // The record query's fields are enabled (the product window keeps its edits off unless
    // Novo or Alterar).
    virtual void habilitarCampos() {}
    // The window's lists, after each action.
    virtual void mostrarListas() {}
    // Before the search dialog returns: the record was chosen (lists follow it).
    virtual void aposBusca() {}
    virtual std::unique_ptr<TFormBusca> criarBusca() = 0;
    void acao(const std::function<void()> &f);

    Cadastro &cadastro_;
    QFormLayout *form_ = nullptr;
    std::vector<QWidget *> editaveis_;
    std::vector<QWidget *> campos_;   // the edits, in the window's order

private:
    struct Vinculo {
        QString coluna;
        std::function<void()> carregar;
    };
    std::vector<Vinculo> vinculos_;
    QStringList invalidos_;
    bool carregando_ = false;
    bool fechando_ = false;
};

class TFormProduto : public TFormCadastro {
    Q_OBJECT
public:
    explicit TFormProduto(TDM &dm, QWidget *parent = nullptr);
    QComboBox *CBTributacao = nullptr;

protected:
    void habilitarCampos() override;
    void mostrarListas() override;
    void aposBusca() override;
    std::unique_ptr<TFormBusca> criarBusca() override;

private:
    TDM &dm_;
    CadastroProduto logica_;
};

class TFormTrib : public TFormCadastro {
    Q_OBJECT
public:
    explicit TFormTrib(TDM &dm, QWidget *parent = nullptr);

protected:
    std::unique_ptr<TFormBusca> criarBusca() override;

private:
    TDM &dm_;
    CadastroTrib logica_;
};

class TFormUsu : public TFormCadastro {
    Q_OBJECT
public:
    explicit TFormUsu(TDM &dm, QWidget *parent = nullptr);

protected:
    std::unique_ptr<TFormBusca> criarBusca() override;
    void mostrarListas() override;

private:
    TDM &dm_;
    CadastroUsu logica_;
    QLineEdit *EditSenha = nullptr;
};

class TFormEmp : public TFormCadastro {
    Q_OBJECT
public:
    explicit TFormEmp(TDM &dm, QWidget *parent = nullptr);
    QComboBox *CBUF = nullptr, *CBMunicipio = nullptr;

protected:
    void mostrarListas() override;
    void aposBusca() override;
    std::unique_ptr<TFormBusca> criarBusca() override;

private:
    TDM &dm_;
    CadastroEmp logica_;
};

class TFormPrincipal : public QMainWindow {
    Q_OBJECT
public:
    explicit TFormPrincipal(TDM &dm, QWidget *parent = nullptr);
    ~TFormPrincipal() override;

    QToolButton *bbCadProduto, *bbCadTrib, *bbCadUsu, *bbCadEmp, *bbVendasAcu, *bbCurvaABC;
    TFormProduto *FormProduto;
    TFormTrib *FormTrib;
    TFormUsu *FormUsu;
    TFormEmp *FormEmp;
    TFormRelVendasAcu *FormRelVendasAcu;
    TFormRelABCPro *FormRelABCPro;

protected:
    void keyPressEvent(QKeyEvent *e) override;
};

} // namespace corvane::storekeep
