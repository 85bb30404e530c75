#include "platform/scale/protocol.h"

#include <QList>
#include <QString>
#include <algorithm>
#include <ostream>

namespace corvane::scale {

namespace {

constexpr char STX = 0x02;
constexpr char ETX = 0x03;
constexpr char LF = 0x0A;
constexpr char CR = 0x0D;
// A body longer than this lost its terminator: look for the next frame.
constexpr qsizetype kMaxCorpo = 32;

const ModeloInfo kModelos[] = {
    {Modelo::Nenhum, "Nenhuma", {}, {}, 8, 'N', 1, 9600},
    {Modelo::Filizola, "Filizola", QByteArray("\x05"), {}, 8, 'N', 1, 9600},
    {Modelo::Toledo, "Toledo Prix", QByteArray("\x05"), {}, 8, 'N', 1, 9600},
    {Modelo::Toledo8217, "Toledo 8217", QByteArray("W"), {}, 7, 'E', 1, 9600},
    // UDC models answer EOT instead of ENQ. Two stop bits: what one driver uses, and an 8N1
    // scale reads them as idle line.
    {Modelo::Urano, "Urano", QByteArray("\x05"), QByteArray("\x04"), 8, 'N', 2, 9600},
    {Modelo::Generica, "Genérica contínua", {}, {}, 8, 'N', 1, 9600},
};

bool ehDigito(char c) { return c >= '0' && c <= '9'; }

Peso so(Leitura leitura) { return Peso{leitura, {}}; }

// A weight field: I/N/S filling it, or an optional sign and a number. A number without a
// decimal separator has 3 implied decimals (01250 = 1,250 kg); ',' or '.' mark the decimals.
Peso interpretarCampo(QByteArrayView campo)
{
    QByteArray c = campo.toByteArray().trimmed();
    if (c.isEmpty())
        return so(Leitura::Erro);
    if (std::all_of(c.begin(), c.end(), [&](char x) { return x == c[0]; })) {
        switch (c[0]) {
        case 'I': return so(Leitura::Instavel);
        case 'N': return so(Leitura::Negativo);
        case 'S': return so(Leitura::Sobrecarga);
        default: break;
        }
    }
    bool negativo = false;
    if (c[0] == '-' || c[0] == '+') {
        negativo = c[0] == '-';
        c = c.mid(1).trimmed();
    }
    if (c.contains(',')) {
        c.replace('.', QByteArray());
        c.replace(',', '.');
    }
    if (c.isEmpty() || c.count('.') > 1 || !std::all_of(c.begin(), c.end(), [](char x) { return ehDigito(x) || x == '.'; }))
        return so(Leitura::Erro);
    std::optional<Currency> kg;
    if (c.contains('.')) {
        kg = Currency::parse(QString::fromLatin1(c));
    } else if (c.size() <= 9) {
        kg = Currency::fromUnits(c.toLongLong() * (Currency::kScale / 1000));
    }
    if (!kg)
        return so(Leitura::Erro);
    if (negativo && *kg > Currency())
        return so(Leitura::Negativo);
    return Peso{Leitura::Ok, *kg};
}

Peso statusDo8217(char s)
{
    if (s & 0x02)
        return so(Leitura::Sobrecarga);
    if (s & 0x04)
        return so(Leitura::Negativo);
    if (s & 0x01)
        return so(Leitura::Instavel);
    return so(Leitura::Erro);   // 0x40 bad command, or nothing we can weigh with
}

// STX body (ETX | CR). The 8217 also sends STX '?' status CR, whose status byte may be any value.
std::optional<Peso> decodificarStx(Modelo modelo, QByteArrayView d)
{
    std::optional<Peso> ultimo;
    const qsizetype n = d.size();
    qsizetype k = 0;
    while (k < n) {
        if (d[k] != STX) {
            ++k;
            continue;
        }
        const qsizetype j = k + 1;
        if (modelo == Modelo::Toledo8217 && j < n && d[j] == '?') {
            if (j + 2 >= n)
                break;
            if (d[j + 2] == CR) {
                ultimo = statusDo8217(d[j + 1]);
                k = j + 3;
            } else {
                k = j;
            }
            continue;
        }
        qsizetype m = j;
        while (m < n && d[m] != ETX && d[m] != CR && d[m] != STX && m - j <= kMaxCorpo)
            ++m;
        if (m == n)
            break;
        if (d[m] == STX || m - j > kMaxCorpo) {
            k = m;
            continue;
        }
        QByteArrayView corpo = d.sliced(j, m - j);
        // 8217: a trailing N marks a net weight.
        if (modelo == Modelo::Toledo8217 && corpo.size() > 1 && corpo.back() == 'N' && ehDigito(corpo[0]))
            corpo.chop(1);
        ultimo = interpretarCampo(corpo);
        k = m + 1;
    }
    return ultimo;
}

// Urano: "PESO L:  1,234kg" (or "PESO: ...") among other lines; TARA and price lines are not weights.
std::optional<Peso> decodificarUrano(QByteArrayView d)
{
    std::optional<Peso> ultimo;
    const auto fimDeCampo = [](char c) { return c == CR || c == LF || c == STX || c == ETX; };
    const qsizetype n = d.size();
    for (qsizetype p = d.indexOf(QByteArrayView("PESO")); p >= 0; p = d.indexOf(QByteArrayView("PESO"), p + 4)) {
        qsizetype q = p + 4;
        while (q < n && q - p < 12 && d[q] != ':' && !fimDeCampo(d[q]))
            ++q;
        if (q >= n || d[q] != ':')
            continue;
        const auto unidade = [&](qsizetype i) { return (d[i] == 'k' || d[i] == 'K') && i + 1 < n && (d[i + 1] == 'g' || d[i + 1] == 'G'); };
        qsizetype e = q + 1;
        while (e < n && !fimDeCampo(d[e]) && !unidade(e))
            ++e;
        if (e == n)
            continue;
        ultimo = interpretarCampo(d.sliced(q + 1, e - q - 1));
    }
    return ultimo;
}

// Generic streaming: "ST,GS,+  1.234kg" lines; US in motion, OL overload, a '-' weight negative.
std::optional<Peso> decodificarGenerica(QByteArrayView d)
{
    std::optional<Peso> ultimo;
    qsizetype inicio = 0;
    for (qsizetype i = 0; i < d.size(); ++i) {
        if (d[i] != CR && d[i] != LF)
            continue;
        const QByteArray linha = d.sliced(inicio, i - inicio).toByteArray().trimmed();
        inicio = i + 1;
        const QList<QByteArray> campos = linha.split(',');
        if (campos.size() < 2)
            continue;
        const QByteArray estado = campos.front().trimmed();
        if (estado == "OL") {
            ultimo = so(Leitura::Sobrecarga);
            continue;
        }
        if (estado != "ST" && estado != "US")
            continue;
        QByteArray campo = campos.back().trimmed();
        if (!campo.toLower().endsWith("kg")) {
            ultimo = so(Leitura::Erro);
            continue;
        }
        campo.chop(2);
        Peso peso = interpretarCampo(campo);
        if (estado == "US" && peso.leitura == Leitura::Ok)
            peso = so(Leitura::Instavel);
        ultimo = peso;
    }
    return ultimo;
}

} // namespace

Modelo modeloDoNumero(int numero)
{
    for (const ModeloInfo &info : kModelos) {
        if (static_cast<int>(info.modelo) == numero)
            return info.modelo;
    }
    return Modelo::Nenhum;
}

const ModeloInfo &infoModelo(Modelo modelo)
{
    for (const ModeloInfo &info : kModelos) {
        if (info.modelo == modelo)
            return info;
    }
    return kModelos[0];
}

std::ostream &operator<<(std::ostream &saida, const Peso &peso)
{
    static const char *const kNomes[] = {"Ok", "Instavel", "Negativo", "Sobrecarga", "SemResposta", "Erro"};
    saida << kNomes[static_cast<int>(peso.leitura)];
    if (peso.leitura == Leitura::Ok)
        saida << ' ' << peso.kg.toSqlText().toStdString();
    return saida;
}

std::optional<Peso> decodificar(Modelo modelo, QByteArrayView recebido)
{
    switch (modelo) {
    case Modelo::Filizola:
    case Modelo::Toledo:
    case Modelo::Toledo8217:
        return decodificarStx(modelo, recebido);
    case Modelo::Urano:
        return decodificarUrano(recebido);
    case Modelo::Generica:
        return decodificarGenerica(recebido);
    case Modelo::Nenhum:
        break;
    }
    return std::nullopt;
}

} // namespace corvane::scale
