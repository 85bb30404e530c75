#pragma once
// The data module: the local connection, the back-office connection, the shared datasets of
// the sale screen with their new-record defaults, the schema check and the report viewer's
// configuration file.

#include "common/db/connection.h"
#include "common/db/dataset.h"
#include "platform/escpos/posprinter.h"
#include "platform/nfce/status.h"
#include "platform/scale/scale.h"
#include "pos/till/fiscalsettings.h"
#include "pos/till/statuswindow.h"

#include <QString>
#include <functional>
#include <memory>

namespace corvane::pos {

class TDM {
public:
    // dir: the program's folder, where CorvanePDV.ini and conf.ini lie.
    explicit TDM(QString dir);

    // Reads section Local of CorvanePDV.ini and connects; raises what the connection raises
    // (the data module exists all the same).
    void DataModuleCreate();
    // Writes the report viewer's configuration; true to go on starting.
    bool PodeIniciar();
    void GravarConfiguracaoJasper();
    // (Re)connects to the back-office database from section Retag, read anew at every call,
    // within the given limits in milliseconds (0: the connection's defaults).
    void ConectarRetag(int conexaoMs = 0, int comandoMs = 0, int redeMs = 0);
    // The schema check; mensagem shows its progress in the sale screen's entry line.
    void ValidaBanco(const std::function<void(const QString &)> &mensagem = {});
    // Reads the till and shop rows (and section NFCe of CorvanePDV.ini) and configures the
    // devices: the receipt printer now; the fiscal document, SAT and TEF settings are kept for
    // their components.
    void CarregarACBR();
    // The issuer's status listener: each step of a web-service conversation in FormStatus.
    void NFCeStatusChange(nfce::Status status);

    const QString &dir() const { return dir_; }
    QString iniPath() const;

    // Values of section Local as read.
    QString server, port, user_name, password, database;

    db::Connection FDDBCorvane;
    db::Connection FDDBRemoto;

    db::Dataset FDQueryAbertura;
    db::Dataset FDQueryEstado;
    db::Dataset FDQueryMv;
    db::Dataset FDQueryCup;
    db::Dataset FDQueryItem;
    db::Dataset FDQueryPDV;
    db::Dataset FDQueryEmp;
    db::Dataset FDQueryBal;

    // Devices.
    escpos::PosPrinter impressora;
    scale::Scale balanca;

    // Till settings read by CarregarACBR.
    bool UsaSat = false;
    bool UsaTef = false;
    bool satInicializado = true;   // cleared when the printer falls back to its file
    QString signAC, codigoDeAtivacao, cont, FTefRede;
    bool CBOpHabilitado = true;    // the sale screen's CBOp: off when the till takes cards by TEF
    NfceSettings nfce;
    SatSettings sat;
    TefSettings tef;
    // Starts the TEF client (Inicializar) when the till uses TEF; the client installs it. What it
    // raises is shown and the configuration goes on.
    std::function<void(const TefSettings &)> inicializarTef;

    // The status window, built by the factory on the first step with a text and kept, hidden
    // between conversations, for the rest of the run. Without a factory the steps only let
    // events run.
    std::function<std::unique_ptr<StatusWindow>()> statusWindowFactory;
    std::function<void()> processEvents;   // pending events; QCoreApplication's by default
    std::unique_ptr<StatusWindow> FormStatus;

private:
    void FDQueryAberturaNewRecord(db::Dataset &ds);
    void FDQueryCupNewRecord(db::Dataset &ds);
    void FDQueryItemNewRecord(db::Dataset &ds);
    void FDQueryMvNewRecord(db::Dataset &ds);
    void FDQueryCupAfterScroll(db::Dataset &ds);

    QString dir_;
};

// The data module of the running program.
TDM &DM();
void setDM(TDM *dm);

} // namespace corvane::pos
