#pragma once
// The CF-e-SAT receipt ("extrato") in the receipt printer's tag language: the issuer, the
// number, the items with their approximate taxes, the total, payments and change, the
// taxpayer's notes, the device's serial number and the date, the key in groups of four and the
// QR code with the consultation app's note. The cancellation receipt shows the cancelled
// document and the cancelling one, each with its key and QR code. Read from the device's own
// signed documents.

#include <QByteArray>
#include <QString>

namespace corvane::sat {

struct ExtratoOpcoes {
    int colunas = 48;     // as the printer's: 48 on 80 mm, 32 on 58 mm
    QString sistema = QStringLiteral("CorvanePDV");
};

// Throws nfce::DocumentError when the text is no CF-e.
QString extratoVenda(const QByteArray &cfe, const ExtratoOpcoes &opcoes = {});
QString extratoCancelamento(const QByteArray &cfe, const QByteArray &cfeCanc, const ExtratoOpcoes &opcoes = {});

// The QR code of a CF-e or of its cancellation: key|dEmi hEmi|vCFe|CPF or CNPJ|assinaturaQRCODE.
QString qrCodeCFe(const QByteArray &xml);

} // namespace corvane::sat
