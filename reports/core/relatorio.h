#pragma once
// A filled report, independent of its output: a title, header fields, and blocks of fields,
// tables and text. The outputs (HTML, PDF, printer, spreadsheet) draw it; the report
// definitions fill it from the database.

#include "common/util/currency.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <vector>

namespace corvane::relatorios {

enum class Tipo {
    Texto,
    Inteiro,      // "12"
    Moeda,        // "1.234,56"
    Reais,        // "R$ 1.234,56"
    Quantidade,   // "1.234,5" (up to three decimals)
    Percentual,   // "12,35" (the value in per cent)
};

struct Celula {
    Tipo tipo = Tipo::Texto;
    QString texto;    // Texto
    Currency valor;   // the number of every other type (an Inteiro holds whole units)

    static Celula de(const QString &texto) { return {Tipo::Texto, texto, {}}; }
    static Celula de(Tipo tipo, Currency valor) { return {tipo, {}, valor}; }
    static Celula inteiro(qint64 n) { return {Tipo::Inteiro, {}, Currency::fromUnits(n * Currency::kScale)}; }
    // As the report shows it.
    QString mostrado() const;
};

struct Coluna {
    QString titulo;
    Tipo tipo = Tipo::Texto;
    int largura = 0;   // per cent of the paper's width; 0: what is left
};

struct Campo {
    QString rotulo;
    Celula valor;
};

struct Bloco {
    enum class Tipo { Campos, Tabela, Texto, Assinaturas } tipo = Tipo::Campos;
    QString titulo;
    std::vector<Campo> campos;                 // Campos: "label: value" lines
    std::vector<Coluna> colunas;               // Tabela
    std::vector<std::vector<Celula>> linhas;   // Tabela
    std::vector<Celula> total;                 // Tabela: the total line, when there is one
    QStringList textos;                        // Texto: paragraphs; Tabela: the text when empty;
                                               // Assinaturas: one name under each line
    // Tabela on paper: the first column on a line of its own above the others (a product's
    // name above its figures); a spreadsheet keeps one row.
    bool primeiraEmLinhaPropria = false;
};

struct Relatorio {
    QString nome;     // the report's name, as the launcher asks for it
    QString titulo;   // "VENDAS ACUMULADAS"
    QString empresa;  // the shop, above the title
    std::vector<Campo> cabecalho;
    std::vector<Bloco> blocos;
    QDateTime emitido;
};

} // namespace corvane::relatorios
