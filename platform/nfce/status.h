#pragma once
// The steps of a conversation with the tax authority's web services, reported as they happen
// so the till can show them (and keep painting) while it waits.

#include <functional>

namespace corvane::nfce {

enum class Status {
    Idle,
    StatusServico,
    Recepcao,
    RetRecepcao,
    Consulta,
    Cancelamento,
    Inutilizacao,
    Recibo,
    Cadastro,
    Email,
    CCe,
    Evento,
    ConsNFeDest,
    DownloadNFe,
    AdmCSCNFCe,
    DistDFeInt,
    EnvioWebService,
};

using StatusListener = std::function<void(Status)>;

} // namespace corvane::nfce
