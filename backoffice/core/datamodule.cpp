/*
 * Builds the data module: four record datasets on one connection, each with a default select. The
 * Abrir routines reopen each dataset on one record through abrir. FormCreate reads the connection
 * settings from the ini in the program's folder and connects; until it succeeds, the datasets have
 * no open connection.
 */
#include "backoffice/core/datamodule.h"

#include "common/db/sqlhelpers.h"
#include "common/util/inifile.h"

#include <QDir>

namespace corvane::storekeep {

using db::Value;

TDM::TDM(QString dir)
    : FDQueryPro(FDConnection1, QStringLiteral("pro")), FDQueryTrib(FDConnection1, QStringLiteral("trib")),
      FDQueryUsu(FDConnection1, QStringLiteral("usu")), FDQueryEmp(FDConnection1, QStringLiteral("emp")), dir_(std::move(dir))
{
    // Placeholders until an Abrir routine sets the one-record query with its parameters.
    FDQueryPro.setSql(QStringLiteral("select * from pro"));
    FDQueryTrib.setSql(QStringLiteral("select * from trib"));
    FDQueryUsu.setSql(QStringLiteral("select * from usu"));
    FDQueryEmp.setSql(QStringLiteral("select * from emp"));
}

QString TDM::iniPath() const { return QDir(dir_).filePath(QStringLiteral("CorvanePDV.ini")); }

void TDM::FormCreate()
{
    const IniFile ini(iniPath());
    // Closing first lets FormCreate run again, for instance after the ini changed.
    FDConnection1.close();
    // The fields follow ConnectionSettings' order: server, port, user name, password, database.
    FDConnection1.open(db::ConnectionSettings{ini.readString("Local", "server"), ini.readString("Local", "port"),
                                              ini.readString("Local", "user_name"), ini.readString("Local", "password"),
                                              ini.readString("Local", "database")});
}

void TDM::abrir(db::Dataset &ds, const QString &sql, const db::Parametro &params)
{
    // The dataset is closed before its SQL and parameters change, then opened on the new ones.
    ds.close();
    ds.setSql(sql);
    ds.setParams(params);
    ds.open();
}

void TDM::AbrirPro(qint64 Codigo, qint64 Embalagem)
{
    // Code and packaging must both match; 0 and 0 give the empty form.
    abrir(FDQueryPro, QStringLiteral("select *\nfrom pro\nwhere procod=:0 and proembcod=:1\norder by prodes"),
          {Value(Codigo), Value(Embalagem)});
}

void TDM::AbrirTrib(qint64 Codigo)
{
    abrir(FDQueryTrib, QStringLiteral("select *\nfrom trib\nwhere tribcod=:0\norder by tribdes"), Value(Codigo));
}

void TDM::AbrirUsu(qint64 Codigo)
{
    abrir(FDQueryUsu, QStringLiteral("select *\nfrom usu\nwhere usucod=:0\norder by usuusuario"), Value(Codigo));
}

void TDM::AbrirEmp(qint64 Codigo)
{
    abrir(FDQueryEmp, QStringLiteral("select *\nfrom emp\nwhere empcod=:0\norder by empdes"), Value(Codigo));
}

void TDM::FDQueryUsuAfterPost(const QString &senha, qint64 usucod)
{
    // The database computes the digest from the bound text, so the typed password never appears in
    // the SQL string.
    db::ExecutaQuery(FDConnection1, QStringLiteral("update usu set ususenha=md5(:0) where usucod=:1"),
                     {Value(senha), Value(usucod)});
}

} // namespace corvane::storekeep
