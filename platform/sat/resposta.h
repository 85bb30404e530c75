#pragma once
// The SAT library's replies: pipe-separated fields, the session number first and the five-digit
// result code (EEEEE: two digits of the function, three of the result) second. Which fields
// follow depends on the function and on success; the code decides, never the message.

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace corvane::sat {

// The reply layouts.
enum class Funcao {
    Padrao,         // numeroSessao|EEEEE|mensagem|cod|mensagemSEFAZ
    Documento,      // sale and cancellation: numeroSessao|EEEEE|CCCC|mensagem|cod|mensagemSEFAZ|
                    // arquivoCFeBase64|timeStamp|chaveConsulta|valorTotalCFe|CPFCNPJValue|assinaturaQRCODE
    Status,         // the five default fields and the 23 of the operational status
};

// Result codes the till acts on.
inline constexpr int kStatusEntregue = 10000;
inline constexpr int kVendaEmitida = 6000;
inline constexpr int kCancelamentoAceito = 7000;
inline constexpr int kSessaoInexistente = 11003;

struct Resposta {
    QString bruto;           // the reply as the library gave it
    QStringList campos;
    QString numeroSessao;
    int codigo = 0;          // EEEEE; 0: not a reply of a SAT library
    QString cccc;            // sale and cancellation replies that carry it
    QString mensagem, cod, mensagemSefaz;

    bool valida() const { return codigo > 0; }
    // The function that answered (the two leading digits of the code).
    int funcao() const { return codigo / 1000; }

    // Sale and cancellation replies, when issued.
    QString arquivoCFeBase64, timeStamp, chaveConsulta, valorTotalCFe, cpfCnpj, assinaturaQRCode;
    // The issued document, decoded; empty when the reply carries none.
    QByteArray xml() const;
    // The QR code of the receipt printout: key without "CFe", timestamp, total, CPF/CNPJ, signature.
    QString qrCode() const;

    // The text shown for a reply: "<code> - <message>".
    QString texto() const;
};

// Reads a reply; a text that is not a SAT reply gives codigo 0 (bruto keeps it).
Resposta lerResposta(const QByteArray &texto, Funcao funcao);

// ConsultarStatusOperacional's 23 fields.
struct StatusOperacional {
    QString nserie, tipoLan, lanIp, lanMac, lanMask, lanGw, lanDns1, lanDns2, statusLan, nivelBateria, mtTotal,
        mtUsada, dhAtual, verSb, verLayout, ultimoCFe, listaInicial, listaFinal, dhCFe, dhUltima, certEmissao,
        certVencimento, estadoOperacao;

    static StatusOperacional de(const Resposta &r);
    // The lines the sale screen's tape shows at start-up, dates in the short format.
    QStringList linhas() const;
    // ESTADO_OPERACAO in words.
    QString estadoTexto() const;
};

// "AAAAMMDDhhmmss" (or "AAAAMMDD") as shown on the tape: "dd/MM/yyyy hh:mm:ss"; the text as it is
// when it is not a date.
QString dataCurta(const QString &valor);

} // namespace corvane::sat
