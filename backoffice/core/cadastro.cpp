/*
 * Drives the registration windows through their record datasets. Each button method moves the
 * dataset between browsing, inserting and editing, then sets the five button states through
 * definir, which calls the botoesDefinidos hook. Gravar runs the checks, fills in new codes and
 * the window's own values, saves through gravarRegistro, and rebuilds the typed record if that
 * raises. Subclasses supply the empty-form open routine, the next-code query, the saved message
 * and their lists, whose "code-text" strings codigoDaLista reads back into codes.
 */
#include "backoffice/core/cadastro.h"

#include "common/db/sqlhelpers.h"
#include "common/prompt/prompter.h"
#include "common/schema/schema.h"

#include <QRegularExpression>

namespace corvane::storekeep {

using db::Dataset;
using db::Value;

namespace {

// Shown: only search and new. Editing: only save. Saved: everything except save.
const Botoes kMostrado{true, false, false, true, false};
const Botoes kEditando{false, false, true, false, false};
const Botoes kGravado{true, true, false, true, true};

// The first column of every row, as text; an empty result gives an empty list.
QStringList lista(db::Connection &conn, const QString &sql, const db::Parametro &params = {})
{
    QStringList out;
    const db::Result r = conn.exec(sql, params);
    for (int i = 0; i < r.rows(); ++i)
        out << r.text(i, 0);
    return out;
}

// The first row's text, or empty when the query finds nothing.
QString primeiro(db::Connection &conn, const QString &sql, const Value &param)
{
    const QStringList l = lista(conn, sql, param);
    return l.isEmpty() ? QString() : l.first();
}

} // namespace

qint64 codigoDaLista(const QString &texto)
{
    // A text without a dash, or with no number before it (e.g. "SP" or "abc-1"), gives 0, so a
    // cleared or free-typed list saves code 0.
    const qsizetype traco = texto.indexOf(u'-');
    if (traco < 0)
        return 0;
    bool ok = false;
    const qint64 n = texto.left(traco).trimmed().toLongLong(&ok);
    return ok ? n : 0;
}

Cadastro::Cadastro(TDM &dm, Dataset &registro, QString codigo, QHash<QString, QString> rotulos)
    : dm_(dm), registro_(registro), codigo_(std::move(codigo)), rotulos_(std::move(rotulos))
{
}

void Cadastro::definir(const Botoes &b)
{
    botoes_ = b;
    botoesDefinidos();
}

void Cadastro::FormShow()
{
    definir(kMostrado);
    // The buttons are set before the empty form opens, so they stand even if opening raises.
    abrirVazio();
}

void Cadastro::Novo()
{
    abrirVazio();
    // Lists load after abrirVazio has cleared the list texts, so a new product or company starts
    // with blank choices.
    carregarListas();
    definir(kEditando);
}

void Cadastro::Alterar()
{
    // Without an open dataset, or on an empty one, nothing changes, buttons included.
    if (!registro_.active() || registro_.isEmpty())
        return;
    // A record already being inserted or edited stays in that state.
    if (registro_.state() == Dataset::State::Browse)
        registro_.edit();
    carregarListas();
    definir(kEditando);
}

bool Cadastro::emEdicao() const
{
    return registro_.state() == Dataset::State::Insert || registro_.state() == Dataset::State::Edit;
}

bool Cadastro::escolhido() const
{
    // A code below 1 counts as no record chosen.
    return registro_.active() && registro_.field(codigo_).toInt() >= 1;
}

Value Cadastro::valor(const QString &coluna) const { return registro_.field(coluna); }

void Cadastro::comecarRegistro()
{
    // A closed dataset, as after Sair, is first reopened empty.
    if (!registro_.active())
        abrirVazio();
    if (registro_.state() == Dataset::State::Browse) {
        // The first change on an empty form appends a new row; on a loaded record it edits that
        // row. Insert and Edit states are left as they are.
        if (registro_.isEmpty())
            registro_.append();
        else
            registro_.edit();
    }
}

void Cadastro::alterar(const QString &coluna, const Value &valor)
{
    comecarRegistro();
    registro_.setField(coluna, valor);
}

void Cadastro::novosCodigos(const Value &proximos)
{
    // The next-code query gives one value or a row of them; only the first is the code. proximo
    // turns a null max+1 from an empty table into 1.
    registro_.setField(codigo_, proximo(proximos.isArray() ? proximos[0] : proximos));
}

void Cadastro::conferirTamanhos() const
{
    const schema::Table *tabela = schema::findTable(registro_.table());
    if (!tabela)
        return;
    for (const schema::Column &c : tabela->columns) {
        // Only columns typed with a length, such as varchar(40), are checked; numbers, text and
        // varchar without a length pass.
        static const QRegularExpression largura(QStringLiteral("^(?:varchar|bpchar|character varying|character)\\((\\d+)\\)$"));
        const auto m = largura.match(c.installedType());
        if (!m.hasMatch() || !registro_.hasField(c.name))
            continue;
        const Value v = registro_.field(c.name);
        const int maximo = m.captured(1).toInt();
        // Length counts the QString's UTF-16 units; an empty value is never too long.
        if (!v.isEmpty() && v.toString().size() > maximo)
            throw std::runtime_error(QStringLiteral("O campo \"%1\" aceita até %2 caracteres; foram digitados %3.")
                                         .arg(rotulos_.value(c.name, c.name))
                                         .arg(maximo)
                                         .arg(v.toString().size())
                                         .toStdString());
    }
}

void Cadastro::Gravar()
{
    if (!emEdicao()) {
        // Saving with nothing typed is not an error: the buttons still move to the saved state.
        Mensagem(QStringLiteral("Nenhum dado a ser salvo!"), Informacao);
        definir(kGravado);
        return;
    }
    // The hook runs before the length check and before any code is given, so a refusal here leaves
    // the record untouched.
    if (antesDeGravar)
        antesDeGravar();
    conferirTamanhos();
    // Read on every save, but used only when the record has no code yet.
    const Value proximos = db::EncontraValor(dm_.FDConnection1, sqlProximoCodigo());
    // The codes this save gives, taken again by the next try if the database refuses the row.
    QStringList vazios, dados;
    // Columns still empty before any code is given.
    for (const QString &c : registro_.columns())
        if (registro_.field(c).isEmpty())
            vazios << c;
    if (registro_.field(codigo_).isEmpty())
        novosCodigos(proximos);
    // Only the columns the new codes filled, e.g. procod and proembcod of a new product, but not a
    // packaging code the user typed.
    for (const QString &c : vazios)
        if (!registro_.field(c).isEmpty())
            dados << c;
    // Set after the codes, so they overwrite anything in the same columns; they are recorded in
    // digitado like typed values.
    valoresProprios();

    // What was typed, to put back if the database refuses the row.
    const bool inserindo = registro_.state() == Dataset::State::Insert;
    std::vector<std::pair<QString, Value>> digitado;
    // The codes this save gave are recorded as empty, so a retry after a refusal gets fresh ones
    // from the next-code query.
    for (const QString &c : registro_.columns())
        digitado.emplace_back(c, dados.contains(c) ? Value() : registro_.field(c));
    try {
        gravarRegistro();
    } catch (...) {
        // The record stays as typed, inserting or editing, for the user to correct or leave;
        // every column is set again, whatever the row now reads.
        if (inserindo)
            registro_.append();
        else if (!registro_.isEmpty())
            registro_.edit();
        // A retried insert gets only the non-empty values on its fresh row; an edit sets every
        // column, including emptied codes.
        for (const auto &[c, v] : digitado)
            if (!inserindo || !v.isEmpty())
                registro_.setField(c, v);
        // The database's error goes on to the caller; the saved message and the button change are
        // skipped, so Gravar stays enabled.
        throw;
    }
    Mensagem(mensagemSalvo(), Informacao);
    definir(kGravado);
}

void Cadastro::Buscar()
{
    // By now the search dialog has reopened the dataset on the chosen record, or left it as it
    // was; the hook lets the window drop what belonged to the previous record.
    registroAberto();
    // A chosen record enables Alterar and Excluir; a cancelled dialog over an empty form keeps the
    // shown state.
    definir(escolhido() ? kGravado : kMostrado);
}

bool Cadastro::Sair()
{
    if (emEdicao()) {
        // mrYes saves, mrNo drops the changes, and any other answer keeps the window open.
        const int resposta = Mensagem(QStringLiteral("Deseja salvar alterações antes de sair?"), Gravacao);
        if (resposta == mrYes)
            Gravar();
        else if (resposta == mrNo)
            registro_.cancel();
        else
            return false;
    }
    // The closed dataset is reopened empty on the next change through comecarRegistro, or by
    // FormShow.
    registro_.close();
    registroAberto();
    definir(kMostrado);
    return true;
}

void Cadastro::Excluir()
{
    if (confirmaExclusao())
        Mensagem(QStringLiteral("Tem certeza que deseja excluir?"), Exclusao);
    definir(kMostrado);
}

// ---- products ----

CadastroProduto::CadastroProduto(TDM &dm)
    : Cadastro(dm, dm.FDQueryPro, QStringLiteral("procod"),
               {{QStringLiteral("prodes"), QStringLiteral("Descrição")},
                {QStringLiteral("prodesreduzida"), QStringLiteral("Descrição reduzida")},
                {QStringLiteral("procodbar"), QStringLiteral("Código de barras")},
                {QStringLiteral("proemb"), QStringLiteral("Embalagem")},
                {QStringLiteral("proun"), QStringLiteral("UN")},
                {QStringLiteral("proncm"), QStringLiteral("NCM")}})
{
}

void CadastroProduto::abrirVazio()
{
    // Code 0 with packaging 0 opens the product dataset empty; the tax rule text is cleared with
    // it.
    dm_.AbrirPro(0, 0);
    tributacao.clear();
}

QString CadastroProduto::sqlProximoCodigo() const
{
    // One row gives both next codes: index 0 is the product code, index 1 the packaging code.
    return QStringLiteral("select max(procod)+1 as novo_procod, max(proembcod)+1 as novo_embcod from pro");
}

void CadastroProduto::novosCodigos(const Value &proximos)
{
    registro_.setField(QStringLiteral("procod"), proximo(proximos[0]));
    // A packaging code the user typed is kept; only an empty one gets max+1, or 1 on an empty
    // table.
    if (registro_.field(QStringLiteral("proembcod")).isEmpty())
        registro_.setField(QStringLiteral("proembcod"), proximo(proximos[1]));
}

void CadastroProduto::valoresProprios()
{
    // Fixed values every saved product gets, overwriting whatever the row held.
    registro_.setField(QStringLiteral("procstpiscofinscod"), QStringLiteral("49"));
    registro_.setField(QStringLiteral("protipoemb"), QStringLiteral("P"));
    // The rule's code is read from the list's text: "12-ICMS 18%" saves 12, an empty text 0.
    registro_.setField(QStringLiteral("protribcod"), codigoDaLista(tributacao));
}

void CadastroProduto::carregarListas()
{
    // Reloaded on each Novo and Alterar so newly saved tax rules appear; the current text stays as
    // it was.
    tributacoes = lista(dm_.FDConnection1,
                        QStringLiteral("select cast(tribcod||'-'||tribdes as varchar(120)) as trib from trib order by tribdes"));
}

// The fields follow Gravar's button: editable only while a record is being typed.
void CadastroProduto::botoesDefinidos() { camposHabilitados_ = botoes().gravar; }

bool CadastroProduto::escolhido() const
{
    // A product counts as chosen by its tax rule code, so a product without a rule keeps the shown
    // buttons after a search.
    return registro_.active() && registro_.field(QStringLiteral("protribcod")).toInt() >= 1;
}

void CadastroProduto::mostrarTributacao()
{
    // Empty when no tax rule has that code, which leaves the list blank.
    tributacao = primeiro(dm_.FDConnection1,
                          QStringLiteral("select cast(tribcod||'-'||tribdes as varchar(120)) as trib from trib where tribcod = :0"),
                          registro_.field(QStringLiteral("protribcod")));
}

// ---- tax rules ----

CadastroTrib::CadastroTrib(TDM &dm)
    : Cadastro(dm, dm.FDQueryTrib, QStringLiteral("tribcod"),
               {{QStringLiteral("tribdes"), QStringLiteral("Descrição")}, {QStringLiteral("tribcst"), QStringLiteral("CST")}})
{
}

// ---- users ----

CadastroUsu::CadastroUsu(TDM &dm)
    : Cadastro(dm, dm.FDQueryUsu, QStringLiteral("usucod"), {{QStringLiteral("usuusuario"), QStringLiteral("Usuário")}})
{
}

void CadastroUsu::abrirVazio()
{
    dm_.AbrirUsu(0);
    // The typed password goes with the empty form.
    senha_.clear();
}

void CadastroUsu::digitarSenha(const QString &senha)
{
    // Like any field, the first change of an empty form starts the new user. An emptied field
    // keeps a user's stored password.
    comecarRegistro();
    // Kept out of the dataset; gravarRegistro applies it only after the row is posted.
    senha_ = senha;
}

void CadastroUsu::gravarRegistro()
{
    // The typed password never reaches the table: the row and its digest are saved together.
    const bool novo = registro_.state() == Dataset::State::Insert;
    // Read before post, so the code novosCodigos gave is the one the digest update targets.
    const qint64 usucod = registro_.field(QStringLiteral("usucod")).toInt();
    // The post and the digest update share one transaction; commit is reached only when both
    // succeed.
    db::Transacao t(dm_.FDConnection1);
    registro_.post();
    // A new user always gets a digest, even of an empty password; an existing user gets one only
    // when something was typed.
    if (novo || !senha_.isEmpty())
        dm_.FDQueryUsuAfterPost(senha_, usucod);
    t.commit();
    // Cleared only after the commit, so a refused save keeps the typed password for the retry.
    senha_.clear();
}

// ---- companies ----

CadastroEmp::CadastroEmp(TDM &dm)
    : Cadastro(dm, dm.FDQueryEmp, QStringLiteral("empcod"),
               {{QStringLiteral("empdes"), QStringLiteral("Razão")},
                {QStringLiteral("empfan"), QStringLiteral("Fantasia")},
                {QStringLiteral("empcnpj"), QStringLiteral("CNPJ / CPF")},
                {QStringLiteral("empie"), QStringLiteral("Insc.Estadual")},
                {QStringLiteral("emprua"), QStringLiteral("Endereço")},
                {QStringLiteral("empbai"), QStringLiteral("Bairro")},
                {QStringLiteral("empendernum"), QStringLiteral("Nº")},
                {QStringLiteral("empfone"), QStringLiteral("Telefone")}})
{
}

void CadastroEmp::abrirVazio()
{
    dm_.AbrirEmp(0);
    // The UF and municipality texts and the town list go with the empty form; the UF list stays
    // until the next load.
    uf.clear();
    municipio.clear();
    municipios.clear();
}

void CadastroEmp::carregarListas()
{
    ufs = lista(dm_.FDConnection1, QStringLiteral("select cast(ufcodibge||'-'||ufsigla as varchar(120)) as uf from uf order by ufdes"));
    // Editing a company with a UF refills its towns; a new form has no UF yet, so its town list
    // stays empty.
    if (!uf.isEmpty())
        alterarUf(uf);
}

void CadastroEmp::alterarUf(const QString &texto)
{
    // The list text "35-SP" gives 35, which the query turns into the UF's sigla to match the
    // towns.
    uf = texto;
    // The municipality's IBGE code, the number the company keeps and the document carries.
    municipios = lista(dm_.FDConnection1,
                       QStringLiteral("select cast(muncodibge||'-'||mundes as varchar(120)) as municipio from mun "
                                      "where munufsigla=(select ufsigla from uf where ufcodibge = :0) order by mundes"),
                       Value(codigoDaLista(texto)));
    // A town of another state does not stay.
    if (!municipios.contains(municipio))
        municipio.clear();
}

void CadastroEmp::mostrarLocalidade()
{
    // Rebuilds both list texts from the chosen company's stored codes; a code with no row gives an
    // empty text.
    uf = primeiro(dm_.FDConnection1,
                  QStringLiteral("select cast(ufcodibge||'-'||ufsigla as varchar(120)) as uf from uf where ufcodibge = :0 order by ufdes"),
                  registro_.field(QStringLiteral("empufcod")));
    municipio = primeiro(dm_.FDConnection1,
                         QStringLiteral("select cast(muncodibge||'-'||mundes as varchar(120)) as mun from mun where muncodibge = :0 "
                                        "order by mundes"),
                         registro_.field(QStringLiteral("empmuncod")));
    // Refills the towns of that UF; the municipality is cleared if it is not among them.
    alterarUf(uf);
}

void CadastroEmp::valoresProprios()
{
    // Both codes come from the list texts; an empty or free-typed text saves 0.
    registro_.setField(QStringLiteral("empmuncod"), codigoDaLista(municipio));
    registro_.setField(QStringLiteral("empufcod"), codigoDaLista(uf));
}

} // namespace corvane::storekeep
