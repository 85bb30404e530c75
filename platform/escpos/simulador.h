#pragma once
// Printer simulator, port "sim:DIR". Files in DIR (created when missing):
//   impressora.bin    every job's bytes, appended as the printer would receive them
//   impressora.txt    the decoded text of every job, appended (UTF-8; format in visualizacao.h)
//   ultimo-cupom.png  picture of the last job that put something on paper (a drawer pulse on
//                     its own leaves it alone); written only when a QGuiApplication exists
// Status: always known; the drawer reads open while DIR/gaveta-aberta exists, and the files
// DIR/sem-papel, DIR/pouco-papel and DIR/offline raise the other flags. Opening the drawer does
// not create gaveta-aberta: whoever plays the cashier creates and removes it.

#include "platform/escpos/porta.h"

namespace corvane::escpos {

class PortaSimulador : public Porta {
public:
    PortaSimulador(const QString &pasta, Familia familia, int colunas);
    void abrir() override;
    void enviar(const QByteArray &trabalho) override;
    std::optional<StatusImpressora> statusSimulado() const override;
    void configurar(Familia familia, int colunas) override;

    static QString arquivoBytes() { return QStringLiteral("impressora.bin"); }
    static QString arquivoTexto() { return QStringLiteral("impressora.txt"); }
    static QString arquivoImagem() { return QStringLiteral("ultimo-cupom.png"); }

private:
    QString caminho(const QString &nome) const;
    void anexar(const QString &nome, const QByteArray &dados) const;

    QString pasta_;
    Familia familia_;
    int colunas_;
};

} // namespace corvane::escpos
