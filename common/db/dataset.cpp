/*
 * Holds the rows one query reads for a single table and writes edits back as INSERT or UPDATE ...
 * RETURNING * statements handed to the connection with defer. open copies each result row into a
 * Row that keeps current values, the database's original text, NULL flags and changed marks. edit
 * copies the current row to backup_, setField marks columns, and post builds the statement from
 * the changed columns and records a Save. saved then reloads that row from the returned row, or
 * rolls every pending Save back. close, edit, locate, field, fieldAt and valueAt call settle
 * first, which flushes the connection while a Save is pending.
 */
#include "common/db/dataset.h"

#include "common/schema/schema.h"

namespace corvane::db {

Dataset::Dataset(Connection &conn, QString table) : conn_(&conn), table_(std::move(table))
{
    // When the schema lists no such table, key_ stays empty, and post then matches by every column
    // read and limits the update to one row through ctid.
    if (const schema::Table *t = schema::findTable(table_))
        key_ = t->primaryKey;
}

// defer is given this as the owner of the saved callback, and the same pointer is handed to forget
// here.
Dataset::~Dataset() { conn_->forget(this); }

void Dataset::settle() const
{
    if (!saves_.empty())
        conn_->flush();
}

void Dataset::setSql(const QString &sql)
{
    close();
    sql_ = sql;
}

void Dataset::open()
{
    close();
    const Result res = conn_->exec(sql_, params_);
    columnNames_.clear();
    columns_.clear();
    for (int c = 0; c < res.columns(); ++c) {
        columnNames_ << res.columnName(c);
        // Keys are lower case. With two result columns of the same name, the later position wins
        // here, while columnMap fills both positions from the first one.
        columns_.insert(res.columnName(c).toLower(), c);
    }
    rows_.resize(res.rows());
    const std::vector<int> map = columnMap(res);
    for (int r = 0; r < res.rows(); ++r)
        loadRow(rows_[r], res, r, map);
    state_ = State::Browse;
    row_ = 0;
    scrolled();
}

void Dataset::rebind(const QString &sql, const Parametro &params)
{
    settle();
    sql_ = sql;
    params_ = params;
}

void Dataset::close()
{
    settle();
    // Settling comes before clearing because saved and undo address rows_ by the index stored in
    // each Save.
    rows_.clear();
    row_ = 0;
    state_ = State::Inactive;
}

std::vector<int> Dataset::columnMap(const Result &res) const
{
    // The dataset's columns in the result, looked up once per statement: -1 where it lacks one.
    QHash<QString, int> primeira;   // each name of the result at its first column
    // Walked from last to first, so each insert overwrites with a lower index and the first result
    // column per lower-cased name remains: for result columns (id, nome, ID) the key id maps to 0.
    // saved calls this with a RETURNING * row whose column order can differ from the query's.
    for (int rc = res.columns() - 1; rc >= 0; --rc)
        primeira.insert(res.columnName(rc).toLower(), rc);
    std::vector<int> map;
    map.reserve(static_cast<std::size_t>(columnNames_.size()));
    for (const QString &nome : columnNames_)
        map.push_back(primeira.value(nome.toLower(), -1));
    return map;
}

void Dataset::loadRow(Row &row, const Result &res, int r, const std::vector<int> &map)
{
    const int n = static_cast<int>(columnNames_.size());
    // All four vectors are reset to the dataset's width, so a column that is NULL or absent from
    // the result ends up empty, without original text and flagged NULL, and every changed mark is
    // cleared.
    row.values.assign(n, Value());
    row.rawOriginal.assign(n, QString());
    row.nullOriginal.assign(n, true);
    row.changed.assign(n, false);
    for (int c = 0; c < n; ++c) {
        const int rc = map[static_cast<std::size_t>(c)];
        if (rc < 0 || res.isNull(r, rc))
            continue;
        row.values[c] = res.value(r, rc);
        row.rawOriginal[c] = res.text(r, rc);
        row.nullOriginal[c] = false;
    }
}

void Dataset::scrolled()
{
    if (afterScroll)
        afterScroll(*this);
}

void Dataset::first()
{
    row_ = 0;
    scrolled();
}

void Dataset::next()
{
    if (row_ < recordCount())
        ++row_;
    scrolled();
}

void Dataset::last()
{
    row_ = rows_.empty() ? 0 : recordCount() - 1;
    scrolled();
}

bool Dataset::locate(const QString &column, const Value &value)
{
    settle();
    const int c = columnIndex(column);
    for (int r = 0; r < recordCount(); ++r) {
        const Value &v = rows_[r].values[c];
        // Equal values match, and so do non-empty values with the same text form: an Int 5 in the
        // row matches a Text "5" sought. An empty cell matches only an empty value sought.
        if (v == value || (!v.isEmpty() && v.toString() == value.toString())) {
            row_ = r;
            scrolled();
            return true;
        }
    }
    return false;
}

int Dataset::columnIndex(const QString &column) const
{
    // Names are kept in lower case, as the code writes them: a copy only for other spellings.
    auto it = columns_.constFind(column);
    if (it == columns_.constEnd())
        it = columns_.constFind(column.toLower());
    if (it == columns_.constEnd())
        throw DbError(QStringLiteral("Campo '%1' não encontrado em %2").arg(column, table_));
    return it.value();
}

Value Dataset::field(const QString &column) const
{
    settle();
    const int c = columnIndex(column);
    return eof() ? Value() : rows_[row_].values[c];
}

Value Dataset::fieldAt(int row, const QString &column) const
{
    settle();
    const int c = columnIndex(column);
    return row >= 0 && row < recordCount() ? rows_[row].values[c] : Value();
}

void Dataset::setField(const QString &column, const Value &value)
{
    if (state_ != State::Edit && state_ != State::Insert)
        throw DbError(QStringLiteral("%1 não está em edição").arg(table_));
    const int c = columnIndex(column);
    rows_[row_].values[c] = value;
    rows_[row_].changed[c] = true;
}

void Dataset::append()
{
    if (state_ == State::Inactive)
        throw DbError(QStringLiteral("%1 não está aberto").arg(table_));
    if (state_ != State::Browse)
        post();
    Row row;
    const int n = static_cast<int>(columnNames_.size());
    row.values.assign(n, Value());
    row.rawOriginal.assign(n, QString());
    row.nullOriginal.assign(n, true);
    row.changed.assign(n, false);
    rows_.push_back(std::move(row));
    row_ = recordCount() - 1;
    state_ = State::Insert;
    // Called after the state becomes Insert, so setField calls made by the handler are allowed and
    // their columns go into the INSERT.
    if (onNewRecord)
        onNewRecord(*this);
}

void Dataset::edit()
{
    if (state_ == State::Edit || state_ == State::Insert)
        return;
    settle();   // the original values of a row being saved are those the database returns
    if (eof()) {
        append();
        return;
    }
    // backup_ serves both cancel and the WHERE clause post builds from the original values.
    backup_ = rows_[row_];
    state_ = State::Edit;
}

void Dataset::cancel()
{
    settle();
    if (state_ == State::Insert) {
        // The cursor is pulled back when it is left past the end: with 3 rows read and the
        // appended one at index 3, the erase leaves row_ at 2.
        rows_.erase(rows_.begin() + row_);
        if (row_ > 0 && row_ >= recordCount())
            --row_;
    } else if (state_ == State::Edit) {
        rows_[row_] = backup_;
    }
    if (state_ != State::Inactive)
        state_ = State::Browse;
}

void Dataset::post()
{
    if (state_ != State::Edit && state_ != State::Insert)
        return;
    Row &row = rows_[row_];
    QStringList assignments, names, placeholders;
    std::vector<Value> values;
    // Each value gets the next positional name, :0, :1, ..., in the order the values are pushed.
    const auto param = [&](const Value &v) {
        values.push_back(v);
        return QStringLiteral(":%1").arg(values.size() - 1);
    };
    QString sql;
    if (state_ == State::Insert) {
        for (int c = 0; c < static_cast<int>(columnNames_.size()); ++c) {
            if (!row.changed[c])
                continue;
            names << columnNames_[c];
            placeholders << param(row.values[c]);
        }
        sql = names.isEmpty() ? QStringLiteral("INSERT INTO public.%1 DEFAULT VALUES RETURNING *").arg(table_)
                              : QStringLiteral("INSERT INTO public.%1 (%2) VALUES (%3) RETURNING *")
                                    .arg(table_, names.join(QStringLiteral(", ")), placeholders.join(QStringLiteral(", ")));
    } else {
        for (int c = 0; c < static_cast<int>(columnNames_.size()); ++c)
            if (row.changed[c])
                assignments << QStringLiteral("%1 = %2").arg(columnNames_[c], param(row.values[c]));
        if (assignments.isEmpty()) {
            state_ = State::Browse;
            return;
        }
        QStringList where;
        // Without a key, every column read identifies the row. It is compared against the original
        // text in backup_, and NULL originals become IS NULL. Example: key id, originally 7, with
        // nome changed gives UPDATE public.t SET nome = :0 WHERE id = :1 RETURNING * with the
        // values [new nome, "7"].
        const QStringList keys = key_.isEmpty() ? columnNames_ : key_;
        for (const QString &k : keys) {
            const int c = columnIndex(k);
            if (backup_.nullOriginal[c])
                where << QStringLiteral("%1 IS NULL").arg(k);
            else
                where << QStringLiteral("%1 = %2").arg(k, param(Value(backup_.rawOriginal[c])));
        }
        // A key-less table: one row at most (the first match).
        const QString target = key_.isEmpty()
                                   ? QStringLiteral("ctid = (SELECT ctid FROM public.%1 WHERE %2 LIMIT 1)")
                                         .arg(table_, where.join(QStringLiteral(" AND ")))
                                   : where.join(QStringLiteral(" AND "));
        sql = QStringLiteral("UPDATE public.%1 SET %2 WHERE %3 RETURNING *")
                  .arg(table_, assignments.join(QStringLiteral(", ")), target);
    }

    // Inside a transaction of the caller the row is saved as part of it, sent with the next
    // statement; the caller commits or rolls back (and re-reads what it showed). Else BEGIN,
    // the row and COMMIT go in one round trip.
    const bool own = !conn_->inTransaction();
    const bool inserting = state_ == State::Insert;
    try {
        if (own)
            conn_->begin();
        // saved receives the statement's result once it runs. If sending raises, an own
        // transaction is rolled back, the row returns to its state before the edit (an inserted
        // row is removed), and the error is raised again.
        conn_->defer(sql, Parametro(values), [this](const Result *res) { saved(res); }, this);
    } catch (const DbError &) {
        if (own) {
            try {
                conn_->rollback();
            } catch (const DbError &) {
            }
        }
        undo(Save{row_, inserting, backup_});
        state_ = State::Browse;
        throw;
    }
    saves_.push_back(Save{row_, inserting, inserting ? Row{} : backup_});
    state_ = State::Browse;
    if (own) {
        try {
            // A failed commit is followed by a rollback whose own error is ignored, and the
            // commit's error is then raised.
            conn_->commit();
        } catch (const DbError &) {
            try {
                conn_->rollback();
            } catch (const DbError &) {
            }
            throw;
        }
    }
}

void Dataset::saved(const Result *res)
{
    if (saves_.empty())
        return;
    if (res && res->rows() == 1) {
        // The oldest pending Save is answered first, in the order the posts were deferred, and its
        // row is reloaded from the returned row.
        const Save save = std::move(saves_.front());
        saves_.erase(saves_.begin());
        loadRow(rows_[save.row], *res, 0, columnMap(*res));
        return;
    }
    // Refused, or never run: every row still waiting goes back to what the database holds,
    // the last first (an inserted row is removed from its place).
    std::vector<Save> undone;
    undone.swap(saves_);
    for (auto it = undone.rbegin(); it != undone.rend(); ++it)
        undo(*it);
    // A null result, meaning a statement never run, restores the rows quietly. A result with zero
    // or several rows also raises DbError.
    if (res)
        throw DbError(QStringLiteral("O registro de %1 não foi encontrado para gravação.").arg(table_));
}

void Dataset::undo(const Save &save)
{
    // The screen shows only what the database holds.
    if (save.inserting) {
        rows_.erase(rows_.begin() + save.row);
        if (row_ > 0 && row_ >= recordCount())
            --row_;
    } else {
        rows_[save.row] = save.before;
    }
}

} // namespace corvane::db
