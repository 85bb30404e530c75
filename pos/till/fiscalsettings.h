#pragma once
// What the till's configuration sets for its fiscal components: the NFC-e issuer, the SAT device
// and the TEF client. CarregarACBR fills these from the till and shop rows (and the NFCe section
// of CorvanePDV.ini for what those rows do not hold); nothing reloads them during a run.

#include <QString>

namespace corvane::pos {

struct NfceSettings {
    // The security libraries as the till names them; a column naming none of the known values
    // leaves the design value. Our issuer always works on OpenSSL, xmlsec and libcurl.
    QString sslCryptLib = QStringLiteral("cryNone");
    QString sslHttpLib = QStringLiteral("httpWinHttp");
    QString sslLib = QStringLiteral("libCustom");
    QString sslXmlSignLib = QStringLiteral("xsNone");
    QString sslType = QStringLiteral("LT_all");

    QString impressora;             // DANFE printer (pdvimpressoranfce)
    bool mostraPreview = false;     // pdvpreviewdanfe = "S"
    bool homologacao = false;       // pdvsefazambiente = "H"; anything else is production
    QString idCSC;
    QString CSC;                    // secret: never logged or shown
    QString numeroSerie;            // the signing certificate's serial (pdvcertnumserie)
    QString uf = QStringLiteral("SP");

    // Not in the till's rows (section NFCe of CorvanePDV.ini).
    int versaoQRCode = 200;         // 200, or 300 where the state requires it
    QString pastaCertificados;      // the certificate store; empty: its default folder
    QString respTecCNPJ, respTecContato, respTecEmail, respTecFone;   // infRespTec
    QString servidor;               // the web services' base address in place of the state's (tests, demo)
    QString pastaConfianca;         // certificates the authority's chain ends in (ICP-Brasil)
    int tempoConexaoMs = 3000;      // connecting to the authority
    int tempoRespostaMs = 10000;    // a whole call
};

struct SatSettings {
    int modelo = 0;                 // 0 none, 1 cdecl, 2 stdcall, 3 integrator XML
    QString arqLog, nomeDLL;
    int numeroCaixa = 0;
    bool homologacao = true;
    QString ideCNPJ;                // the software house
    QString emitCNPJ, emitIE;
    bool simplesNacional = true;
    int paginaDeCodigo = 0;
    bool ehUTF8 = false;
    double versaoDadosEnt = 0.07;
};

struct TefSettings {
    bool autoEfetuarPagamento = false;
    bool autoFinalizarCupom = false;
    QString softwareHouse = QStringLiteral("Quillmont");
    QString registroCertificacao = QStringLiteral("000000");
    QString nomeAplicacao = QStringLiteral("CorvanePDV");
    QString versaoAplicacao = QStringLiteral("22.05.12.2");
    bool suportaNSUEstendido = true;
    bool suportaViasDiferenciadas = true;
    bool multiplosCartoes = true;
    // The client library and its working folder (section TEF of CorvanePDV.ini).
    QString biblioteca;
    QString pasta;
};

} // namespace corvane::pos
