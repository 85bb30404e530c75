#pragma once
// Description of the local database: every table the programs use, with its columns as the
// schema check adds them, its key column and sequence, primary key and triggers. The
// installation and the schema check are both generated from it.

#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

namespace corvane::db {
class Connection;
}

namespace corvane::schema {

struct Column {
    enum class Form {
        Normal,         // "ALTER TABLE public.t ADD COLUMN IF NOT EXISTS c type NULL|NOT NULL [DEFAULT d]"
        NoConstraint,   // same without the NULL / NOT NULL word
        LowerCase,      // "alter table public.t add COLUMN IF NOT EXISTS c type"
    };
    QString name;
    QString type;          // as added, e.g. "varchar(80)", "numeric(14, 4)"
    bool nullable = true;
    QString defaultSql;    // e.g. "'S'::bpchar", "0.07"; empty for none
    Form form = Form::Normal;
    QString finalType;     // type after the check widens it; empty when unchanged

    QString installedType() const { return finalType.isEmpty() ? type : finalType; }
};

struct Trigger {
    QString name;
    QString dropSql;
    QString createSql;
};

struct Table {
    QString name;
    std::vector<Column> columns;   // in the order the check adds them
    QString keyColumn;             // int4 key column created by the installation, if any
    QString keySequence;           // its sequence, if the programs take values from one
    QStringList primaryKey;
    std::vector<Trigger> triggers;
    QStringList afterColumns;      // statements closing the table's column text
};

// Every table, in the order the schema check handles them.
const std::vector<Table> &tables();
const Table *findTable(const QString &name);

// What the database holds of the public schema: each table's owner and whether postgres holds
// all its privileges explicitly, its columns with their types (as format_type writes them) and
// its triggers with their definitions.
struct Catalogue {
    struct Table {
        QString owner;
        bool grantedToPostgres = false;
        QHash<QString, QString> columns;    // name -> type
        QHash<QString, QString> triggers;   // name -> pg_get_triggerdef
    };
    QHash<QString, Table> tables;
};
Catalogue readCatalogue(db::Connection &conn);

// The schema check: first one text creating every table (and re-creating the triggers),
// then one text per table adding its columns. Given the catalogue, a statement whose effect the
// database already holds is left out (a missing table, column, owner, grant or a trigger whose
// definition differs is still handled as always); a text left with nothing is empty.
QString checkTablesText(const Catalogue *catalogue = nullptr);
QStringList checkColumnTexts(const Catalogue *catalogue = nullptr);

// Installation DDL of one table (sequence, table with key and columns, primary key),
// idempotent so that an upgrade only adds what is missing.
QStringList installTableStatements(const Table &table);

} // namespace corvane::schema
