/*
 * Builds the general menu dialog with four tabs: cash operations, movement export, till settings
 * and administration. The work is passed to the MenuGeral object menu_ and to the Till. The cash
 * buttons open the movement dialogs or the closing screen, and the menu accepts itself when one of
 * them reports a write or a settlement. The settings tab edits the till's FDQueryPDV row: each
 * control writes its column through store when the user edits it, and a list of bindings reloads
 * every control from the row whenever the tab is entered, with loading_ stopping writes during
 * that reload. The export tab lists pending receipts for a date range and runs one export at a
 * time, with the other tabs disabled.
 */
#include "pos/cash/formmenugeral.h"

#include "common/prompt/errorbox.h"
#include "common/db/connection.h"
#include "common/prompt/prompter.h"
#include "pos/cash/formcaixa.h"
#include "pos/cash/formcertificado.h"
#include "pos/cash/formfechcx.h"
#include "pos/till/till.h"
#include "pos/till/datamodule.h"
#include "pos/till/tef.h"
#include "common/util/format.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QCoreApplication>
#include <QDir>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace corvane::pos {

using db::Value;

namespace {

// Printer model entries, each a number before "=" and a name. The binding for pdvimpressoramodelo
// falls back to matching a stored value against the part before "=" when it is not an exact entry.
const QStringList kModelos = {"0 =ppTexto",      "1 =ppEscPosEpson", "2 =ppEscBematech", "3 =ppEscDaruma", "4 =ppEscVox",
                              "5 =ppEscDiebold", "6 =ppEscEpsonP2",  "7 =ppCustomPos",   "8 =ppEscPosStar", "9 =ppEscZJiang",
                              "10=ppEscGPrinter", "11=ppEscDatecs",  "12=ppExterno"};

QPushButton *botao(const QString &text, const char *name, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    // Menu buttons are never auto-default, so pressing Enter in a settings field does not click
    // one of them.
    b->setMinimumHeight(44);
    b->setAutoDefault(false);
    return b;
}

} // namespace

TFormMenuGeral::TFormMenuGeral(Till &till, QWidget *parent)
    : QDialog(parent), till_(till), menu_(till)
{
    setObjectName(QStringLiteral("FormMenuGeral"));
    setWindowTitle(QStringLiteral("Menu Fiscal"));
    setStyleSheet(QStringLiteral("QDialog#FormMenuGeral { background: #fffbf0; }"
                                 "QLabel#Titulo { background: #492e73; color: white; font-size: 22px; font-weight: bold; padding: 10px; }"
                                 "QPushButton { font-size: 15px; padding: 6px 14px; }"));
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    auto *titulo = new QLabel(QStringLiteral("MENU FISCAL"), this);
    titulo->setObjectName(QStringLiteral("Titulo"));
    titulo->setAlignment(Qt::AlignCenter);
    root->addWidget(titulo);

    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    PageControl->addTab(buildCaixa(), QStringLiteral("Operações de Caixa"));
    // The tab positions that addTab returns are stored. The currentChanged handler and
    // bbExportarClick compare against these stored values rather than fixed numbers.
    tabExportacao_ = PageControl->addTab(buildExportacao(), QStringLiteral("Exportação"));
    tabConfig_ = PageControl->addTab(buildConfiguracoes(), QStringLiteral("Configurações"));
    PageControl->addTab(buildAdministracao(), QStringLiteral("Administração"));
    PageControl->setCurrentIndex(0);
    // Each switch to a tab other than settings calls configuracoesMostradas(false), which closes
    // the query. Each switch to settings reopens the query and reloads every control.
    connect(PageControl, &QTabWidget::currentChanged, this, [this](int index) {
        guarded([&] {
            configuracoesMostradas(index == tabConfig_);
            if (index == tabExportacao_)
                atualizarCuponsExportacao();
        });
    });
    root->addWidget(PageControl, 1);
    // If no screen is reported, the dialog keeps its default size and position.
    if (QScreen *tela = screen())
        ajustarATela(tela->availableGeometry());
}

void TFormMenuGeral::ajustarATela(const QRect &area)
{
    // As large as the settings need, within the screen less room for the window's frame.
    resize(QSize(1200, 700).boundedTo(area.size() - QSize(24, 40)));
    // Centres the window in the available area. This comes after resize so the new width and
    // height are used.
    move(area.center() - QPoint(width() / 2, height() / 2));
}

QWidget *TFormMenuGeral::buildCaixa()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *grupo = new QGroupBox(QStringLiteral("Operações de Caixa"), page);
    grupo->setObjectName(QStringLiteral("GroupCaixa"));
    auto *g = new QGridLayout(grupo);
    bbAbrirCaixa = botao(QStringLiteral("Abrir Caixa (F1)"), "bbAbrirCaixa", grupo);
    bbSuprimento = botao(QStringLiteral("Suprimento (F2)"), "bbSuprimento", grupo);
    bbSangria = botao(QStringLiteral("Sangria (F3)"), "bbSangria", grupo);
    bbAbrirGaveta = botao(QStringLiteral("Abrir Gaveta (F4)"), "bbAbrirGaveta", grupo);
    bbFechamento = botao(QStringLiteral("Fechamento Caixa (F5)"), "bbFechamento", grupo);
    const QList<QPushButton *> buttons{bbAbrirCaixa, bbSuprimento, bbSangria, bbAbrirGaveta, bbFechamento};
    for (int i = 0; i < buttons.size(); ++i)
        g->addWidget(buttons[i], i / 3, i % 3);
    connect(bbAbrirCaixa, &QPushButton::clicked, this, &TFormMenuGeral::bbAbrirCaixaClick);
    connect(bbSuprimento, &QPushButton::clicked, this, &TFormMenuGeral::bbSuprimentoClick);
    connect(bbSangria, &QPushButton::clicked, this, &TFormMenuGeral::bbSangriaClick);
    connect(bbAbrirGaveta, &QPushButton::clicked, this, &TFormMenuGeral::bbAbrirGavetaClick);
    connect(bbFechamento, &QPushButton::clicked, this, &TFormMenuGeral::bbFechamentoClick);
    layout->addWidget(grupo);

    auto *gerencial = new QGroupBox(QStringLiteral("Gerencial"), page);
    auto *gl = new QHBoxLayout(gerencial);
    bbCadastroPDV = botao(QStringLiteral("Cadastro PDV"), "bbCadastroPDV", gerencial);
    connect(bbCadastroPDV, &QPushButton::clicked, this, &TFormMenuGeral::bbCadastroPDVClick);
    gl->addWidget(bbCadastroPDV);
    gl->addStretch(1);
    layout->addWidget(gerencial);
    layout->addStretch(1);
    return page;
}

QWidget *TFormMenuGeral::buildConfiguracoes()
{
    // Three columns of groups, sized to fit the screen without scrolling: the till, the fiscal
    // document, and the SAT, software house and TEF settings.
    auto *page = new QWidget;
    auto *outer = new QVBoxLayout(page);
    auto *columns = new QHBoxLayout;
    columns->setSpacing(12);
    outer->addLayout(columns, 1);

    // Every lambda and binding below captures this same query by reference, so all the controls
    // act on one row.
    auto &pdv = till_.dm().FDQueryPDV;
    auto store = [this, &pdv](const QString &column, const Value &v) {
        // Binding loads call setChecked and setCurrentIndex, whose signals would otherwise store
        // the value just read and put the query into Edit. loading_ stops that. A closed query
        // ignores changes.
        if (loading_ || !pdv.active())
            return;
        guarded([&] {
            // edit() puts the dataset into Edit, which is the state bbSalvarClick checks before it
            // posts.
            pdv.edit();
            pdv.setField(column, v);
        });
    };
    // inteiro makes the field store an integer: " 42 " is stored as 42, blank text as an empty
    // Value, and text toLongLong cannot read, such as "abc", as 0. secreto hides the text except
    // while it is being typed.
    auto edit = [&](const char *column, bool inteiro = false, bool secreto = false) {
        auto *e = new QLineEdit(page);
        e->setObjectName(QStringLiteral("Edit_%1").arg(QLatin1String(column)));
        // Security codes are shown only while they are being typed.
        if (secreto)
            e->setEchoMode(QLineEdit::PasswordEchoOnEdit);
        const QString col = QLatin1String(column);
        // textEdited fires only when the user types, never on setText, so a text binding's load
        // does not write back.
        connect(e, &QLineEdit::textEdited, this, [store, col, inteiro](const QString &t) {
            if (inteiro)
                store(col, t.trimmed().isEmpty() ? Value() : Value(t.trimmed().toLongLong()));
            else
                store(col, t.isEmpty() ? Value() : Value(t));
        });
        bindings_.push_back({col, [e, &pdv, col] {
                                 // Stored text is trimmed on load, so padding from the database is
                                 // not shown in the field.
                                 e->setText(pdv.field(col).toString().trimmed());
                                 e->setCursorPosition(0); // a long path shows its beginning
                             }});
        return e;
    };
    auto check = [&](const QString &label, const char *column, const char *on = "S", const char *off = "N") {
        auto *c = new QCheckBox(label, page);
        c->setObjectName(QStringLiteral("Check_%1").arg(QLatin1String(column)));
        const QString col = QLatin1String(column), sim = QLatin1String(on), nao = QLatin1String(off);
        // A check stores its on/off strings: "S" and "N" by default, or "I" and "C" for
        // pdvambientedesc. On load, any value other than the on string, including an empty column,
        // shows the box unchecked.
        connect(c, &QCheckBox::toggled, this, [store, col, sim, nao](bool v) { store(col, v ? sim : nao); });
        bindings_.push_back({col, [c, &pdv, col, sim] { c->setChecked(pdv.field(col).toString().trimmed() == sim); }});
        return c;
    };
    auto list = [&](const char *column, const QStringList &items) {
        auto *cb = new QComboBox(page);
        cb->setObjectName(QStringLiteral("List_%1").arg(QLatin1String(column)));
        cb->addItems(items);
        const QString col = QLatin1String(column);
        // currentTextChanged also fires when a binding sets the index, which is one of the cases
        // loading_ is there for.
        connect(cb, &QComboBox::currentTextChanged, this, [store, col](const QString &t) { store(col, t); });
        bindings_.push_back({col, [cb, &pdv, col] {
                                 const QString v = pdv.field(col).toString().trimmed();
                                 // Exact text first. For the model list a stored "7" matches no
                                 // entry exactly, but its first two characters trimmed equal the
                                 // part before "=" of "7 =ppCustomPos", so that entry is chosen. A
                                 // stored "10" chooses "10=ppEscGPrinter".
                                 int i = cb->findText(v);
                                 if (i < 0 && col == u"pdvimpressoramodelo") // by the number before "="
                                     for (int k = 0; k < cb->count() && i < 0; ++k)
                                         if (cb->itemText(k).section(u'=', 0, 0).trimmed() == v.left(2).trimmed())
                                             i = k;
                                 // With no match the index is -1 and the combo shows nothing
                                 // selected.
                                 cb->setCurrentIndex(i);
                             }});
        return cb;
    };
    // Radio buttons, porLinha of them on each row.
    auto radio = [&](const char *column, const QList<std::pair<QString, QString>> &options, int porLinha) {
        auto *box = new QWidget(page);
        auto *grid = new QGridLayout(box);
        grid->setContentsMargins(0, 0, 0, 0);
        auto *group = new QButtonGroup(box);
        const QString col = QLatin1String(column);
        int i = 0;
        for (const auto &[text, value] : options) {
            auto *r = new QRadioButton(text, box);
            // The value to store is kept on each button as its "valor" property. On load it is
            // compared as text with the trimmed column.
            r->setProperty("valor", value);
            group->addButton(r);
            grid->addWidget(r, i / porLinha, i % porLinha);
            ++i;
            // Only the button being switched on stores, so changing the choice writes once, not
            // also for the button that was switched off.
            connect(r, &QRadioButton::toggled, this, [store, col, value](bool on) {
                if (on)
                    store(col, value);
            });
        }
        bindings_.push_back({col, [group, &pdv, col] {
                                 const QString v = pdv.field(col).toString().trimmed();
                                 // While the group is exclusive, a checked button cannot be
                                 // unchecked by setChecked(false). Lifting exclusivity lets a
                                 // value that matches no button clear them all.
                                 group->setExclusive(false);
                                 for (QAbstractButton *b : group->buttons())
                                     b->setChecked(b->property("valor").toString() == v);
                                 group->setExclusive(true);
                             }});
        return box;
    };
    auto grupo = [&](const QString &title, QVBoxLayout *column) {
        auto *g = new QGroupBox(title, page);
        column->addWidget(g);
        return g;
    };
    auto coluna = [&] {
        auto *c = new QVBoxLayout;
        // Each column gets the same stretch, so the three share the width equally.
        columns->addLayout(c, 1);
        return c;
    };

    // The till.
    QVBoxLayout *c1 = coluna();
    auto *pdvForm = new QFormLayout(grupo(QStringLiteral("PDV"), c1));
    pdvForm->addRow(QStringLiteral("Número"), edit("pdvnum"));
    pdvForm->addRow(QStringLiteral("Nome"), edit("pdvdes"));
    pdvForm->addRow(QStringLiteral("Cód.Loja"), edit("pdvlojacod", true));
    pdvForm->addRow(QStringLiteral("Cód.Caixa"), edit("pdvcxcod", true));
    pdvForm->addRow(QStringLiteral("Pasta sincronismo"), edit("pdvdirsinc"));
    pdvForm->addRow(QStringLiteral("Pasta XML"), edit("pdvdirxml"));
    // This field is also set by escolherImpressora, which writes the column itself, because
    // setText does not fire textEdited.
    EditImpressora = edit("pdvimpressoranfce");
    auto *escolher = new QPushButton(QStringLiteral("..."), page);
    escolher->setObjectName(QStringLiteral("bbImpressora"));
    escolher->setToolTip(QStringLiteral("Escolher impressora"));
    escolher->setAutoDefault(false);
    connect(escolher, &QPushButton::clicked, this,
            [this] { guarded([this] { escolherImpressora(); }); });
    auto *impressora = new QHBoxLayout;
    impressora->addWidget(EditImpressora, 1);
    impressora->addWidget(escolher);
    pdvForm->addRow(QStringLiteral("Impressora DANFE"), impressora);
    pdvForm->addRow(QStringLiteral("Modelo"), list("pdvimpressoramodelo", kModelos));
    auto *opcoes = new QGridLayout;
    const QList<QCheckBox *> checks{check(QStringLiteral("Usa gaveta"), "pdvusagaveta"),
                                    check(QStringLiteral("Usa balança"), "pdvusabalanca"),
                                    check(QStringLiteral("Usa RCA"), "pdvusarca"),
                                    check(QStringLiteral("Usa Cli carteira"), "pdvusaclientecart"),
                                    check(QStringLiteral("Imprime pedido G"), "pdvimprimeped"),
                                    check(QStringLiteral("Fecha caixa pendente"), "pdvpermitefecharcaixa"),
                                    check(QStringLiteral("Usa sincronismo"), "pdvusasincronismo"),
                                    check(QStringLiteral("Desconto nos itens"), "pdvambientedesc", "I", "C"),
                                    check(QStringLiteral("Envia Contigencia"), "pdvenvcont"),
                                    check(QStringLiteral("Usa busca de produtos"), "pdvusabuscaproduto")};
    // Two checks to a row, filling rows 0 to 4 for the ten entries.
    for (int i = 0; i < checks.size(); ++i)
        opcoes->addWidget(checks[i], i / 2, i % 2);
    // The preview check goes on the row after them, 10/2 = 5, and spans both columns.
    opcoes->addWidget(check(QStringLiteral("Visualiza DANFE antes de imprimir"), "pdvpreviewdanfe"),
                      int(checks.size()) / 2, 0, 1, 2);
    pdvForm->addRow(opcoes);
    c1->addStretch(1);

    // The fiscal document.
    QVBoxLayout *c2 = coluna();
    auto *nfce = new QFormLayout(grupo(QStringLiteral("NFC-e"), c2));
    nfce->addRow(QStringLiteral("Ambiente SEFAZ"), radio("pdvsefazambiente",
                                                         {{QStringLiteral("Produção"), QStringLiteral("P")},
                                                          {QStringLiteral("Homologação"), QStringLiteral("H")}},
                                                         2));
    // The signing certificate, chosen from the till's store; the label shows until when it is valid.
    EditCertificado = edit("pdvcertnumserie");
    LabelCertificado = new QLabel(QStringLiteral("Certificado"), page);
    LabelCertificado->setObjectName(QStringLiteral("LabelCertificado"));
    // This second binding for pdvcertnumserie is added after the one edit() made. On load it
    // therefore builds the label from the text that binding has just put into EditCertificado.
    bindings_.push_back({QStringLiteral("pdvcertnumserie"), [this] {
                             LabelCertificado->setText(menu_.rotuloCertificadoAtual(EditCertificado->text()));
                         }});
    auto *escolherCert = new QPushButton(QStringLiteral("..."), page);
    escolherCert->setObjectName(QStringLiteral("bbCertificado"));
    escolherCert->setToolTip(QStringLiteral("Escolher certificado"));
    escolherCert->setAutoDefault(false);
    connect(escolherCert, &QPushButton::clicked, this, [this] { guarded([this] { escolherCertificado(); }); });
    auto *certificado = new QHBoxLayout;
    certificado->addWidget(EditCertificado, 1);
    certificado->addWidget(escolherCert);
    nfce->addRow(LabelCertificado, certificado);
    nfce->addRow(QStringLiteral("ID CSC"), edit("pdvidcsc"));
    nfce->addRow(QStringLiteral("CSC"), edit("pdvcsc", false, true));
    // Numbering: sequence, series and operation of the fiscal and the other documents.
    auto *numeracao = new QGridLayout;
    // Indexed as [row][field][label, column]: row 0 is the fiscal note and row 1 the other
    // documents. Field k uses grid columns 2k and 2k+1, so Série.Doc sits on row 1, columns 2 and
    // 3.
    const char *numeros[2][3][2] = {
        {{"Seq.NF", "pdvseqnf"}, {"Série.NF", "pdvserienf"}, {"Opnf.NF", "pdvopnfnf"}},
        {{"Seq.Doc", "pdvseqdoc"}, {"Série.Doc", "pdvseriedoc"}, {"Opnf.Doc", "pdvopnfdoc"}}};
    for (int r = 0; r < 2; ++r)
        for (int k = 0; k < 3; ++k) {
            numeracao->addWidget(new QLabel(QString::fromUtf8(numeros[r][k][0]), page), r, 2 * k);
            numeracao->addWidget(edit(numeros[r][k][1], true), r, 2 * k + 1);
            numeracao->setColumnStretch(2 * k + 1, 1);
        }
    nfce->addRow(numeracao);
    // In these lists the entry text itself is the stored value. Matching by number applies only to
    // pdvimpressoramodelo.
    nfce->addRow(QStringLiteral("SSLCryptLib"),
                 list("pdvnfesslcryptlib", {"", "cryNone", "cryOpenSSL", "cryCapicom", "cryWinCrypt"}));
    nfce->addRow(QStringLiteral("SSLHttpLib"),
                 list("pdvnfesslhttplib", {"", "httpNone", "httpWinINet", "httpWinHttp", "httpOpenSSL", "httpIndy"}));
    nfce->addRow(QStringLiteral("SSLLib"), list("pdvnfessllib", {"", "libNone", "libOpenSSL", "libCapicom",
                                                                 "libCapicomSoap", "libWinCrypt", "libCustom"}));
    nfce->addRow(QStringLiteral("SSLXmlSignLib"),
                 list("pdvnfesslxmlsignlib", {"", "xsNone", "xsXmlSec", "xsMsXml", "xsMsXmlCapicom", "xsLibXml2"}));
    nfce->addRow(QStringLiteral("SSLType"),
                 list("pdvnfessltype", {"", "LT_all,", "LT_SSLv2", "LT_SSLv3", "LT_TLSv1", "LT_TLSv1_1", "LT_TLSv1_2",
                                        "LT_TLSv1_3", "LT_SSHv2"}));
    c2->addStretch(1);

    // SAT, the software house that signs it, and TEF.
    QVBoxLayout *c3 = coluna();
    auto *sat = new QFormLayout(grupo(QStringLiteral("SAT"), c3));
    sat->addRow(check(QStringLiteral("Usa SAT"), "pdvusasat"));
    sat->addRow(QStringLiteral("Arq.Log"), edit("pdvsatarqlog"));
    sat->addRow(QStringLiteral("Nome DLL"), edit("pdvsatdll"));
    sat->addRow(QStringLiteral("Código de Ativação"), edit("pdvsatcodativacao", false, true));
    // The version field is built by hand because it stores a number: a comma is read as a decimal
    // point, so "1,5" is stored as 1.5, and text that does not parse stores an empty Value. Its
    // binding does not trim.
    auto *versao = new QLineEdit(page);
    versao->setObjectName(QStringLiteral("Edit_pdvsatversao"));
    connect(versao, &QLineEdit::textEdited, this, [store](const QString &t) {
        const auto v = Currency::parse(QString(t).replace(u',', u'.'));
        store(QStringLiteral("pdvsatversao"), v ? Value(*v) : Value());
    });
    bindings_.push_back({QStringLiteral("pdvsatversao"),
                         [versao, &pdv] { versao->setText(pdv.field(QStringLiteral("pdvsatversao")).toString()); }});
    sat->addRow(QStringLiteral("Versão"), versao);
    sat->addRow(QStringLiteral("Modelo SAT"), radio("pdvsatmodelo",
                                                    {{QStringLiteral("satNenhum"), QStringLiteral("0")},
                                                     {QStringLiteral("satDinamico_cdecl"), QStringLiteral("1")},
                                                     {QStringLiteral("satDinamico_stdcall"), QStringLiteral("2")},
                                                     {QStringLiteral("mfe_Integrador_XML"), QStringLiteral("3")}},
                                                    1));
    auto *sh = new QFormLayout(grupo(QStringLiteral("S.H."), c3));
    sh->addRow(QStringLiteral("CNPJ"), edit("pdvsatshcnpj"));
    sh->addRow(QStringLiteral("Assinatura"), edit("pdvsatshassinatura", false, true));
    auto *tef = new QFormLayout(grupo(QStringLiteral("TEF"), c3));
    tef->addRow(check(QStringLiteral("Usa TEF"), "pdvusatef"));
    // In a form label "&&" shows a single ampersand instead of marking a shortcut key.
    tef->addRow(QStringLiteral("Rede Pay&&Go Web"), list("pdvtefrede", {"REDE", "DEMO", "ITI"}));
    auto *bbAdministrativo = botao(QStringLiteral("Administrativo"), "bbAdministrativo", page);
    tef->addRow(bbAdministrativo);
    // The TEF administrative function runs straight away and does not depend on the unsaved
    // settings.
    connect(bbAdministrativo, &QPushButton::clicked, this, [this] { guarded([this] { till_.tef().Administrativo(); }); });
    c3->addStretch(1);

    bbSalvar = botao(QStringLiteral("&Salvar Configurações"), "bbSalvar", page);
    connect(bbSalvar, &QPushButton::clicked, this, &TFormMenuGeral::bbSalvarClick);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(bbSalvar);
    outer->addLayout(buttons);
    return page;
}

QWidget *TFormMenuGeral::buildExportacao()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *filtro = new QHBoxLayout;
    const auto data = [&](const char *nome) {
        // Both dates start at today. Any change to either one refreshes the pending-receipt grid.
        auto *d = new QDateEdit(QDate::currentDate(), page);
        d->setObjectName(QLatin1String(nome));
        d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        d->setCalendarPopup(true);
        connect(d, &QDateEdit::dateChanged, this, [this] { guarded([this] { atualizarCuponsExportacao(); }); });
        return d;
    };
    DTPDeExportacao = data("DTPDeExportacao");
    DTPAteExportacao = data("DTPAteExportacao");
    EditCupom = new QLineEdit(page);
    EditCupom->setObjectName(QStringLiteral("EditCupom"));
    EditCupom->setPlaceholderText(QStringLiteral("todos (ou códigos separados por vírgula)"));
    EditCupom->setMaxLength(2000);
    cbExibirSQLExportacao = new QCheckBox(QStringLiteral("Exibir SQL"), page);
    cbExibirSQLExportacao->setObjectName(QStringLiteral("cbExibirSQLExportacao"));
    bbExportar = botao(QStringLiteral("&Exportar Movimento"), "bbExportar", page);
    connect(bbExportar, &QPushButton::clicked, this, &TFormMenuGeral::bbExportarClick);
    filtro->addWidget(new QLabel(QStringLiteral("De"), page));
    filtro->addWidget(DTPDeExportacao);
    filtro->addWidget(new QLabel(QStringLiteral("Até"), page));
    filtro->addWidget(DTPAteExportacao);
    filtro->addWidget(new QLabel(QStringLiteral("Cupons"), page));
    filtro->addWidget(EditCupom, 1);
    filtro->addWidget(cbExibirSQLExportacao);
    filtro->addWidget(bbExportar);
    layout->addLayout(filtro);

    // Column titles come from MenuGeral::kColunasExportacao. The fill loop places cells by result
    // column index, so the headers line up only if cuponsPendentes returns its columns in that
    // order.
    GridExportacao = new QTableWidget(0, static_cast<int>(MenuGeral::kColunasExportacao.size()), page);
    GridExportacao->setObjectName(QStringLiteral("GridExportacao"));
    QStringList titulos;
    for (const auto &[titulo, coluna] : MenuGeral::kColunasExportacao)
        titulos << titulo;
    GridExportacao->setHorizontalHeaderLabels(titulos);
    GridExportacao->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridExportacao->setSelectionBehavior(QAbstractItemView::SelectRows);
    GridExportacao->verticalHeader()->setVisible(false);
    layout->addWidget(GridExportacao, 2);
    GaugeExportacao = new QProgressBar(page);
    GaugeExportacao->setObjectName(QStringLiteral("GaugeExportacao"));
    GaugeExportacao->setVisible(false);
    layout->addWidget(GaugeExportacao);
    MemoExportacao = new QPlainTextEdit(page);
    MemoExportacao->setObjectName(QStringLiteral("MemoExportacao"));
    MemoExportacao->setReadOnly(true);
    layout->addWidget(MemoExportacao, 1);
    return page;
}

// The export is given this dialog; these accessors, log and gauge expose the page's filter fields,
// memo and progress bar.
QDate TFormMenuGeral::de() const { return DTPDeExportacao->date(); }
QDate TFormMenuGeral::ate() const { return DTPAteExportacao->date(); }
QString TFormMenuGeral::cupons() const { return EditCupom->text(); }
bool TFormMenuGeral::exibirSql() const { return cbExibirSQLExportacao->isChecked(); }

void TFormMenuGeral::log(const QStringList &linhas)
{
    MemoExportacao->setPlainText(linhas.join(u'\n'));
}

void TFormMenuGeral::gauge(int maximo, int progresso, bool visivel)
{
    // A minimum and maximum both at 0 would make QProgressBar show a busy indicator. With at least
    // 1, a total of zero shows an empty bar instead.
    GaugeExportacao->setMaximum(std::max(maximo, 1));
    GaugeExportacao->setValue(progresso);
    GaugeExportacao->setVisible(visivel);
}

void TFormMenuGeral::atualizarCuponsExportacao()
{
    // The grid is cleared before the query, so if cuponsPendentes fails the grid is left empty,
    // not showing the old rows.
    GridExportacao->setRowCount(0);
    const db::Result r = menu_.cuponsPendentes(de(), ate());
    GridExportacao->setRowCount(r.rows());
    for (int row = 0; row < r.rows(); ++row) {
        for (int col = 0; col < r.columns(); ++col) {
            const Value v = r.value(row, col);
            QString texto = v.toString();
            // Date-times are shown as dd/MM/yyyy HH:mm:ss and numerics with "#,##0.00"; other
            // kinds use toString. Numeric and integer cells are right-aligned.
            if (v.kind() == Value::Kind::DateTime)
                texto = v.toDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
            else if (v.kind() == Value::Kind::Numeric)
                texto = FormatFloat("#,##0.00", v.toCurrency());
            auto *item = new QTableWidgetItem(texto);
            if (v.kind() == Value::Kind::Numeric || v.kind() == Value::Kind::Int)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            GridExportacao->setItem(row, col, item);
        }
    }
    GridExportacao->resizeColumnsToContents();
}

void TFormMenuGeral::bbExportarClick()
{
    // One run at a time; the page stays responsive while it runs, but nothing else starts.
    if (exportando_)
        return;
    // The other pages closed while it runs (Ctrl+Tab included).
    const auto outrasPaginas = [this](bool habilitar) {
        for (int i = 0; i < PageControl->count(); ++i)
            if (i != tabExportacao_)
                PageControl->setTabEnabled(i, habilitar);
    };
    exportando_ = true;
    outrasPaginas(false);
    bbExportar->setEnabled(false);
    // The flag, the gauge, the tabs and the button are restored once guarded returns, whatever the
    // export did.
    guarded([this] { till_.sincronismo().Exportar(QStringLiteral("FISCAL"), this); });
    exportando_ = false;
    GaugeExportacao->setVisible(false);
    outrasPaginas(true);
    bbExportar->setEnabled(true);
    // Refreshed after the export so the grid shows what remains pending.
    guarded([this] { atualizarCuponsExportacao(); });
}

QWidget *TFormMenuGeral::buildAdministracao()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    CheckListBoxAdm = new QListWidget(page);
    CheckListBoxAdm->setObjectName(QStringLiteral("CheckListBoxAdm"));
    // A single checkable item at row 0. bbProcessarClick reads item(0) to decide whether
    // tributação is processed.
    auto *item = new QListWidgetItem(QStringLiteral("Tributação"), CheckListBoxAdm);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    CheckListBoxAdm->setMaximumHeight(80);
    layout->addWidget(CheckListBoxAdm);
    CBExibirSQLAdm = new QCheckBox(QStringLiteral("Exibir SQL"), page);
    CBExibirSQLAdm->setObjectName(QStringLiteral("CBExibirSQLAdm"));
    layout->addWidget(CBExibirSQLAdm);
    bbProcessar = botao(QStringLiteral("&Processar"), "bbProcessar", page);
    connect(bbProcessar, &QPushButton::clicked, this, &TFormMenuGeral::bbProcessarClick);
    layout->addWidget(bbProcessar, 0, Qt::AlignLeft);
    Gauge1 = new QProgressBar(page);
    Gauge1->setObjectName(QStringLiteral("Gauge1"));
    Gauge1->setValue(0);
    layout->addWidget(Gauge1);
    MemoProcessar = new QPlainTextEdit(page);
    MemoProcessar->setObjectName(QStringLiteral("MemoProcessar"));
    MemoProcessar->setReadOnly(true);
    layout->addWidget(MemoProcessar, 1);
    return page;
}

void TFormMenuGeral::reject()
{
    // While an export runs, Esc and closing the window are ignored, so the dialog cannot close in
    // the middle of a run.
    if (!exportando_)
        QDialog::reject();
}

void TFormMenuGeral::keyPressEvent(QKeyEvent *event)
{
    // While an export runs the page only shows its progress.
    if (exportando_)
        return;
    // Only keys the focused control did not use reach here. While exporting, every such key is
    // dropped, Esc included.
    switch (event->key()) {
    case Qt::Key_F1: bbAbrirCaixaClick(); return;
    case Qt::Key_F2: bbSuprimentoClick(); return;
    case Qt::Key_F3: bbSangriaClick(); return;
    case Qt::Key_F4: bbAbrirGavetaClick(); return;
    case Qt::Key_F5: bbFechamentoClick(); return;
    // Keys other than F1–F5, Esc among them, go to QDialog, which closes the menu on Esc through
    // reject().
    default: QDialog::keyPressEvent(event);   // Esc closes the menu
    }
}

void TFormMenuGeral::bbAbrirCaixaClick()
{
    guarded([this] {
        // Each cash operation first asks menu_ whether it is allowed. The dialog is modal and
        // lives on the stack, so gravou() is read after exec() returns.
        if (!menu_.podeAbrirCaixa())
            return;
        TFormAbrirCX f(menu_.caixa(), this);
        f.exec();
        if (f.gravou())
            accept();
    });
}

void TFormMenuGeral::bbSuprimentoClick()
{
    guarded([this] {
        if (!menu_.podeMovimentar())
            return;
        TFormSuprimento f(menu_.caixa(), this);
        f.exec();
        if (f.gravou())
            accept();
    });
}

void TFormMenuGeral::bbSangriaClick()
{
    guarded([this] {
        if (!menu_.podeMovimentar())
            return;
        TFormSangria f(menu_.caixa(), this);
        f.exec();
        if (f.gravou())
            accept();
    });
}

void TFormMenuGeral::bbAbrirGavetaClick()
{
    guarded([this] { menu_.AbrirGaveta(); });
}

void TFormMenuGeral::bbFechamentoClick()
{
    guarded([this] {
        if (!menu_.podeFecharCaixa())
            return;
        // The closing screen takes till_, not menu_, and builds its own Fechamento from it.
        TFormFechCX form(till_, this);
        form.exec();
        if (form.FecharMenu)   // settled: the period is closed and the till freed
            accept();
    });
}

void TFormMenuGeral::bbCadastroPDVClick()
{
    // menu_.CadastroPDV is given the application's directory.
    guarded([this] { menu_.CadastroPDV(QCoreApplication::applicationDirPath()); });
}

void TFormMenuGeral::configuracoesMostradas(bool shown)
{
    auto &pdv = till_.dm().FDQueryPDV;
    if (!shown) {
        pdv.close();   // leaving the tab discards what was not saved
        return;
    }
    // Opening again each time the tab is entered reloads the row, so a switch away and back shows
    // the stored values.
    pdv.open();
    // loading_ stays set while every binding reloads its control, so the signals that setChecked
    // and setCurrentIndex emit make no writes.
    loading_ = true;
    for (const Binding &b : bindings_)
        b.load();
    loading_ = false;
}

void TFormMenuGeral::bbSalvarClick()
{
    guarded([this] {
        auto &pdv = till_.dm().FDQueryPDV;
        // Only a query that some change put into Edit is posted. With nothing changed nothing is
        // written and no message is shown.
        if (pdv.state() != db::Dataset::State::Edit)
            return;
        pdv.post();
        Mensagem(QStringLiteral("Dados gravados com sucesso!"), Informacao);
    });
}

void TFormMenuGeral::escolherImpressora()
{
    // The CUPS queues, the printer devices present and the other kinds of port.
    QStringList options;
    QProcess lpstat;
    // lpstat -e prints one queue name per line. If it does not finish within three seconds, or
    // cannot start, no queues are listed.
    lpstat.start(QStringLiteral("lpstat"), {QStringLiteral("-e")});
    if (lpstat.waitForFinished(3000))
        options << QString::fromLocal8Bit(lpstat.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    for (const QString &pattern : {QStringLiteral("/dev/usb/lp*"), QStringLiteral("/dev/ttyUSB*"), QStringLiteral("/dev/ttyS0")}) {
        const QFileInfo info(pattern);
        // Each pattern is split into a directory and a name filter, so "/dev/usb/lp*" lists
        // entries matching "lp*" in /dev/usb. QDir::System lets device files match. "/dev/ttyS0"
        // appears only if it exists.
        for (const QString &dev : QDir(info.path(), info.fileName(), QDir::Name, QDir::System).entryList())
            options << QDir(info.path()).filePath(dev);
    }
    // Two fixed entries end the list, one for each of the tcp: and sim: forms.
    options << QStringLiteral("tcp:192.168.0.100:9100") << QStringLiteral("sim:/tmp/corvanepdv-impressora");
    bool ok = false;
    // The list is editable, so a queue, device or path that is not listed can be typed in. The
    // first option is preselected.
    const QString chosen = QInputDialog::getItem(this, QStringLiteral("Impressora"),
                                                 QStringLiteral("Fila CUPS, dispositivo, tcp:host:porta, sim:PASTA ou arquivo:"),
                                                 options, 0, true, &ok);
    if (!ok)
        return;
    auto &pdv = till_.dm().FDQueryPDV;
    // The column is written directly, without store's loading_ and active checks, and the field's
    // text is set here by hand.
    pdv.edit();
    pdv.setField(QStringLiteral("pdvimpressoranfce"), chosen);
    EditImpressora->setText(chosen);
}

void TFormMenuGeral::escolherCertificado()
{
    auto &pdv = till_.dm().FDQueryPDV;
    // Nothing happens while the settings row is not loaded.
    if (!pdv.active())
        return;
    pdv.edit();
    const std::vector<nfce::CertificateInfo> lista = menu_.certificadosInstalados();
    if (lista.empty())
        return;
    std::vector<QStringList> linhas;
    int atual = -1;
    for (const nfce::CertificateInfo &c : lista) {
        // The installed certificate whose serial matches the field, ignoring case, is preselected.
        // atual is taken before the push, so it is that row's index. With duplicates the last
        // match wins.
        if (c.serial.compare(EditCertificado->text().trimmed(), Qt::CaseInsensitive) == 0)
            atual = int(linhas.size());
        linhas.push_back(MenuGeral::colunasCertificado(c));
    }
    TFormCertificado form(linhas, atual, this);
    // Cancelling, or accepting with no row selected, leaves the field and the row as they were.
    if (form.exec() != QDialog::Accepted || form.escolhido() < 0)
        return;
    const nfce::CertificateInfo &escolhido = lista[size_t(form.escolhido())];
    // menu_.escolherCertificado receives the chosen certificate. The edit and label are set here
    // directly because setText fires no textEdited.
    menu_.escolherCertificado(escolhido);
    EditCertificado->setText(escolhido.serial);
    EditCertificado->setCursorPosition(0);
    LabelCertificado->setText(MenuGeral::rotuloCertificado(escolhido));
}

void TFormMenuGeral::bbProcessarClick()
{
    guarded([this] {
        MemoProcessar->clear();
        // Row 0 is the only item, the Tributação option.
        const bool tributacao = CheckListBoxAdm->item(0)->checkState() == Qt::Checked;
        menu_.Processar(
            tributacao, CBExibirSQLAdm->isChecked(),
            [this](const QString &text, bool novaLinha) {
                // A new-line message becomes its own paragraph. Otherwise the text continues the
                // last line at the end of the memo.
                if (novaLinha) {
                    MemoProcessar->appendPlainText(text);
                } else {
                    QTextCursor c = MemoProcessar->textCursor();
                    c.movePosition(QTextCursor::End);
                    c.insertText(text);
                }
            },
            [this](int done, int total) {
                // At least 1, for the same reason as in gauge(): a zero total shows an empty bar
                // rather than a busy indicator.
                Gauge1->setMaximum(std::max(total, 1));
                Gauge1->setValue(done);
            });
    });
}

} // namespace corvane::pos
