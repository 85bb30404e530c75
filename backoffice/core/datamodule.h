#pragma once
// Storekeep's data module: the connection to the shop's database (section Local of
// CorvanePDV.ini), the record queries of the four registration windows and their open
// routines, and the password rule of the users.

#include "common/db/connection.h"
#include "common/db/dataset.h"

#include <QString>

namespace corvane::storekeep {

class TDM {
public:
    // dir: the program's folder, where CorvanePDV.ini lies.
    explicit TDM(QString dir);

    // Reads section Local and connects; raises what the connection raises (the program goes on
    // without a database).
    void FormCreate();
    QString iniPath() const;

    db::Connection FDConnection1;
    db::Dataset FDQueryPro;
    db::Dataset FDQueryTrib;
    db::Dataset FDQueryUsu;
    db::Dataset FDQueryEmp;

    // Each reopens its record query on one record; code 0 leaves it open and empty.
    void AbrirPro(qint64 Codigo, qint64 Embalagem);
    void AbrirTrib(qint64 Codigo);
    void AbrirUsu(qint64 Codigo);
    void AbrirEmp(qint64 Codigo);

    // The password of a user as the database keeps it: its MD5 digest, never the typed text.
    void FDQueryUsuAfterPost(const QString &senha, qint64 usucod);

private:
    static void abrir(db::Dataset &ds, const QString &sql, const db::Parametro &params);
    QString dir_;
};

} // namespace corvane::storekeep
