#include "common/util/funcao.h"

#include <array>
#include <cstdint>
#include <cstddef>
#include <cstdlib>

namespace corvane {

namespace {

constexpr std::array<std::int64_t, 19> kPow10 = [] {
    std::array<std::int64_t, 19> p{};
    p[0] = 1;
    for (std::size_t i = 1; i < p.size(); ++i)
        p[i] = p[i - 1] * 10;
    return p;
}();

// Rounding step as a count of ten-thousandths; e.g. 100 for 2 places.
struct Step {
    std::int64_t units;   // 0: nothing to do (4 or more places)
    bool beyondRange;     // step larger than any value: everything rounds to 0
};

Step stepFor(int casas)
{
    if (casas >= 4)
        return {0, false};
    const int exponent = 4 - casas;
    if (exponent >= static_cast<int>(kPow10.size()))
        return {0, true};
    return {kPow10[static_cast<std::size_t>(exponent)], false};
}

} // namespace

Currency ArredondarMoeda(Currency valor, int casasDecimais, QAnyStringView tipo)
{
    const Step step = stepFor(casasDecimais);
    if (step.beyondRange)
        return Currency{};
    if (step.units == 0)
        return valor;
    const Rounding modo = tipo == u"T" ? Rounding::Truncate : Rounding::System;
    if (casasDecimais >= 0)
        return valor.rounded(casasDecimais, modo);
    // Tens, hundreds, ...: whole steps of the value.
    return Currency::fromUnits(valor.dividedBy(Currency::fromUnits(step.units), 0, modo).units() / Currency::kScale * step.units);
}

double Arredondar(Currency valor, int casasDecimais, QAnyStringView tipo)
{
    const Currency rounded = ArredondarMoeda(valor, casasDecimais, tipo);
    if (casasDecimais >= 4)
        return rounded.toDouble();
    if (casasDecimais >= 0) {
        // One division of the exact whole count by 10^places: the double nearest the decimal
        // result (1.99, not 199 * 0.01).
        const auto places = static_cast<std::size_t>(casasDecimais);
        const std::int64_t whole = rounded.units() / kPow10[4 - places];
        return static_cast<double>(whole) / static_cast<double>(kPow10[places]);
    }
    return static_cast<double>(rounded.units() / Currency::kScale);
}

double Arredondar(double valor, int casasDecimais, QAnyStringView tipo)
{
    return Arredondar(Currency::fromDouble(valor), casasDecimais, tipo);
}

Currency centavos(Currency valor) { return valor.rounded(2, Rounding::HalfUp); }

// qt x preco has 8 decimals: one rounding from there to the cent, never two.
Currency valorLinha(Currency qt, Currency preco) { return qt.times(preco, 2, Rounding::HalfUp); }

std::optional<Currency> precoParaValor(Currency qt, Currency alvo)
{
    if (qt.units() <= 0)
        return std::nullopt;
    // The amount grows with the price: start at alvo / qt and step to the nearest price whose
    // amount is alvo.
    std::int64_t v = alvo.dividedBy(qt, 4, Rounding::HalfUp).units();
    for (int passo = 0; passo < 3 && valorLinha(qt, Currency::fromUnits(v)) < alvo; ++passo)
        ++v;
    for (int passo = 0; passo < 3 && valorLinha(qt, Currency::fromUnits(v)) > alvo; ++passo)
        --v;
    if (valorLinha(qt, Currency::fromUnits(v)) == alvo)
        return Currency::fromUnits(v);
    return std::nullopt;
}

QString LPad(const QString &value, int tamanho, QChar caractere)
{
    if (value.size() >= tamanho)
        return value;
    return QString(tamanho - value.size(), caractere) + value;
}

QString RPad(const QString &value, int tamanho, QChar caractere)
{
    if (value.size() >= tamanho)
        return value;
    return value + QString(tamanho - value.size(), caractere);
}

namespace {

// Modulo-11 check digit over the digits with the given weights.
int checkDigit(const QString &nr, const int *weights, int count)
{
    int sum = 0;
    for (int i = 0; i < count; ++i)
        sum += (nr[i].unicode() - u'0') * weights[i];
    const int rest = sum % 11;
    return rest < 2 ? 0 : 11 - rest;
}

} // namespace

QString ValidarCNPJCPF(const QString &nrCgc, bool formata)
{
    Q_UNUSED(formata);   // the POS always passes false; the number is returned as typed
    static constexpr int kCpf1[] = {10, 9, 8, 7, 6, 5, 4, 3, 2};
    static constexpr int kCpf2[] = {11, 10, 9, 8, 7, 6, 5, 4, 3, 2};
    static constexpr int kCnpj1[] = {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
    static constexpr int kCnpj2[] = {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};

    const qsizetype length = nrCgc.size();
    if (length != 11 && length != 14)
        return {};
    // A non-digit makes the number invalid here; the original let the conversion error of
    // that character escape to the caller instead.
    for (QChar c : nrCgc) {
        if (c < u'0' || c > u'9')
            return {};
    }
    const bool cpf = length == 11;
    const int d1 = cpf ? checkDigit(nrCgc, kCpf1, 9) : checkDigit(nrCgc, kCnpj1, 12);
    const int d2 = cpf ? checkDigit(nrCgc, kCpf2, 10) : checkDigit(nrCgc, kCnpj2, 13);
    if (nrCgc[length - 2].unicode() - u'0' != d1 || nrCgc[length - 1].unicode() - u'0' != d2)
        return {};
    return nrCgc;
}

QString RetirarPonto(QString s)
{
    return s.remove(u'.');
}

QString SomenteDigitos(const QString &s)
{
    QString d;
    for (const QChar c : s)
        if (c.isDigit())
            d += c;
    return d;
}

} // namespace corvane
