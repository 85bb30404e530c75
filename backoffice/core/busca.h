#pragma once
// A search dialog's logic: the whole table in a list ordered by its description, the text the
// user types, and the list narrowed to the rows whose chosen column, read as text, contains it
// in any letter case. The typed text is bound as a parameter and taken literally; the column
// comes only from the dialog's own list.

#include "common/db/connection.h"

#include <QString>
#include <vector>

namespace corvane::storekeep {

class Busca {
public:
    struct Coluna {
        QString campo, titulo;
        bool sigilosa = false;   // shown masked and never searched (a password digest)
    };
    Busca(db::Connection &conn, QString tabela, QString ordem, std::vector<Coluna> colunas);

    // The whole table again; the typed text cleared.
    void FormShow();
    // A key typed in the dialog (Qt key code and its text): Backspace takes back the last
    // character, a space before anything is typed is ignored, any other character is added in
    // upper case; each change searches again. False: not a key of the search.
    bool tecla(int key, const QString &texto);
    // The grid's current column, by its position in colunas().
    void setColuna(int indice);
    int coluna() const { return coluna_; }
    void pesquisar();

    const QString &digitado() const { return digitado_; }
    const db::Result &lista() const { return lista_; }
    const std::vector<Coluna> &colunas() const { return colunas_; }
    // A row's value of a column as the grid shows it.
    QString texto(int linha, int indice) const;

    // The LIKE pattern of a plain substring: %, _ and \ stand for themselves.
    static QString padrao(const QString &texto);

private:
    db::Connection &conn_;
    QString tabela_, ordem_;
    std::vector<Coluna> colunas_;
    int coluna_ = 0;
    QString digitado_;
    db::Result lista_;
};

// The four dialogs' lists.
Busca buscaProduto(db::Connection &conn);
Busca buscaTrib(db::Connection &conn);
Busca buscaUsu(db::Connection &conn);
Busca buscaEmp(db::Connection &conn);

} // namespace corvane::storekeep
