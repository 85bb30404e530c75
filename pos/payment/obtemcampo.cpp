#include "pos/payment/obtemcampo.h"

#include "common/util/currency.h"
#include "common/util/format.h"

namespace corvane::pos {

namespace {

// An amount typed without a maximum stops below ten trillion reais.
constexpr qint64 kCentavosLimite = 1'000'000'000'000'000LL;

bool digito(QChar c) { return c >= u'0' && c <= u'9'; }
// The client's letter fields are plain ASCII, as a card or a document carries them.
bool letra(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

} // namespace

ObtemCampo::ObtemCampo(const CampoTef &campo) : campo_(campo)
{
    campo_.mascara.replace(u'@', u'*');
    if (campo_.somenteLeitura) {
        texto_ = campo_.valorInicial;
        return;
    }
    if (valor()) {
        // An amount starts at zero; its maximum makes room for the decimal separator.
        if (campo_.tamanhoMaximo > 0)
            ++campo_.tamanhoMaximo;
        return;
    }
    if (mascarado()) {
        const int posicoes = int(campo_.mascara.count(u'*'));
        if (campo_.tamanhoMaximo == 0)
            campo_.tamanhoMaximo = posicoes;
        if (campo_.tamanhoMinimo == 0)
            campo_.tamanhoMinimo = posicoes;
    }
    alterar(campo_.valorInicial);
}

bool ObtemCampo::aceita(QChar c) const
{
    switch (campo_.tipo) {
    case TipoCampo::tcoNumeric:
    case TipoCampo::tcoCurrency:
    case TipoCampo::tcoDecimal:
        return digito(c);
    case TipoCampo::tcoAlfa:
        return letra(c);
    case TipoCampo::tcoAlfaNum:
        return letra(c) || digito(c);
    case TipoCampo::tcoString:
        break;
    }
    return c.isPrint();
}

QChar ObtemCampo::posto(QChar c) const
{
    const bool maiusculas = campo_.tipo == TipoCampo::tcoAlfa || campo_.tipo == TipoCampo::tcoAlfaNum;
    return maiusculas ? c.toUpper() : c;
}

std::optional<QChar> ObtemCampo::tecla(QChar c) const
{
    if (campo_.somenteLeitura || !aceita(c))
        return std::nullopt;
    const int maximo = campo_.tamanhoMaximo;
    if (valor()) {
        const qint64 novo = centavos_ * 10 + (c.unicode() - u'0');
        if (novo >= kCentavosLimite || (maximo > 0 && decimal(novo).size() > maximo))
            return std::nullopt;
    } else if (maximo > 0 && (mascarado() ? bruto_ : texto_).size() >= maximo) {
        return std::nullopt;
    }
    return posto(c);
}

QString ObtemCampo::filtrado(const QString &texto) const
{
    QString saida;
    for (QChar c : texto) {
        if (aceita(c))
            saida += posto(c);
    }
    return saida;
}

QString ObtemCampo::desmascarado(const QString &texto) const
{
    // The mask's own characters stand at their places; everything else was typed.
    const QString &mascara = campo_.mascara;
    QString bruto;
    for (qsizetype i = 0; i < texto.size(); ++i) {
        if (i < mascara.size() && mascara[i] != u'*' && texto[i] == mascara[i])
            continue;
        bruto += texto[i];
    }
    return bruto;
}

QString ObtemCampo::mascarado(const QString &bruto) const
{
    // The typed characters fill the '*' places; the mask's other characters show up to the
    // last one typed, so that Backspace always takes a typed character away.
    QString saida;
    qsizetype i = 0;
    for (QChar m : campo_.mascara) {
        if (i >= bruto.size())
            break;
        saida += m == u'*' ? bruto[i++] : m;
    }
    return saida + bruto.mid(i);
}

QString ObtemCampo::decimal(qint64 centavos)
{
    return QStringLiteral("%1.%2").arg(centavos / 100).arg(centavos % 100, 2, 10, QLatin1Char('0'));
}

QString ObtemCampo::alterar(const QString &texto)
{
    if (campo_.somenteLeitura)
        return texto_;
    // Only typing stops at the maximum: a longer text pasted or given at the start stays, and
    // OK tells the length allowed.
    if (valor()) {
        // The digits, whatever else the box holds, are the cents.
        qint64 centavos = 0;
        for (QChar c : texto) {
            if (!digito(c))
                continue;
            const qint64 novo = centavos * 10 + (c.unicode() - u'0');
            if (novo >= kCentavosLimite)
                break;
            centavos = novo;
        }
        centavos_ = centavos;
        return this->texto();
    }
    (mascarado() ? bruto_ : texto_) = filtrado(mascarado() ? desmascarado(texto) : texto);
    return this->texto();
}

QString ObtemCampo::texto() const
{
    if (campo_.somenteLeitura)
        return texto_;
    if (valor()) {
        const QString quantia = FormatFloat(u"#,##0.00", Currency::fromUnits(centavos_ * 100), NumberLocale{});
        return campo_.tipo == TipoCampo::tcoCurrency ? QStringLiteral("R$ ") + quantia : quantia;
    }
    return mascarado() ? mascarado(bruto_) : texto_;
}

QString ObtemCampo::resposta() const
{
    if (campo_.somenteLeitura)
        return texto_;
    if (valor())
        return decimal(centavos_);
    return mascarado() ? bruto_ : texto_;
}

std::optional<QString> ObtemCampo::recusaOk() const
{
    // A read-only answer cannot be put right: OK takes it as it is.
    if (campo_.somenteLeitura)
        return std::nullopt;
    const int n = tamanho();
    if (n < campo_.tamanhoMinimo)
        return QStringLiteral("O Tamanho Mínimo para este campo e: ") + QString::number(campo_.tamanhoMinimo);
    if (campo_.tamanhoMaximo > 0 && n > campo_.tamanhoMaximo)
        return QStringLiteral("O Tamanho Maximo para este campo e: ") + QString::number(campo_.tamanhoMaximo);
    return std::nullopt;
}

} // namespace corvane::pos
