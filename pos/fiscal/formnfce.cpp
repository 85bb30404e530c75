/*
 * Builds the electronic documents dialog around a DocumentosEletronicos object and moves data
 * between the two. On Selecionar, the widgets are copied into the logic's filter. The logic's
 * result set then becomes the grid's rows. The grid's current row becomes the logic's current row,
 * and the action button takes its caption and visibility from that row. Every action button runs
 * through executar, which calls the action inside guarded and then redraws the grid and restores
 * the selection. While the dialog exists it also gives the till's NFC-e sender a callback that
 * reads Exibir XML, and it settles the Alt+E clash between Enviar and Exportar.
 */
#include "pos/fiscal/formnfce.h"

#include "common/prompt/errorbox.h"
#include "pos/till/nfce.h"
#include "pos/till/till.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QShortcutEvent>
#include <QTableWidget>
#include <QVBoxLayout>

namespace corvane::pos {

namespace {

// Grid columns: field and title.
const std::pair<const char *, const char *> kColunas[] = {
    {"cupfimhorario", "Horário"},     {"cuptotal", "Valor"},          {"cupcod", "Cód.Cup"},
    {"cupnum", "Número"},             {"cupserie", "Série"},          {"cupopnfcod", "Opnf"},
    {"cupsefazsituacao", "Situação"}, {"mensagem", "Mensagem"},       {"cupoperadcod", "Cód.Operad"},
    {"cupclicod", "Cód.Cli"},         {"cupclicnpjcpf", "CNPJ"},      {"cupclides", "Cliente"},
    {"cupclicontrib", "Contrib.ICMS"}, {"cupclifone", "Fone"},         {"cupclicep", "CEP"},
    {"cupclirua", "Rua"},             {"cupcliendernum", "Núm.Ender"}, {"cupcliendercompl", "Compl.Ender"},
    {"cupclibai", "Bairro"},          {"cupclimun", "Munícipio"},     {"cupclimuncod", "IBGE"},
    {"cupcliuf", "UF"},               {"cupnotalegal", "Nota Legal"}, {"cupsefazchave", "Chave"},
    {"cupsefazprotocolo", "Protocolo"},
};

// A default-constructed QColor is invalid, and mostrarLista tests isValid, so Padrao rows keep the
// grid's own text colour.
QColor cor(CorDocumento c)
{
    switch (c) {
    case CorDocumento::Oliva:
        return QColor(128, 128, 0);
    case CorDocumento::Vermelho:
        return QColor(255, 0, 0);
    case CorDocumento::Verde:
        return QColor(0, 128, 0);
    case CorDocumento::Laranja:
        return QColor(255, 128, 0);
    case CorDocumento::Padrao:
        break;
    }
    // The switch has no default, so an out-of-range enum value also ends here and gets the invalid
    // colour.
    return {};
}

// Each checkbox's object name is the same as its member name in TFormNFCe.
QCheckBox *caixa(const QString &texto, const char *nome, bool marcada, QWidget *parent)
{
    auto *c = new QCheckBox(texto, parent);
    c->setObjectName(QLatin1String(nome));
    c->setChecked(marcada);
    return c;
}

QPushButton *botao(const QString &texto, const char *nome, QWidget *parent)
{
    auto *b = new QPushButton(texto, parent);
    b->setObjectName(QLatin1String(nome));
    // Buttons in a QDialog are auto-default unless told otherwise; turning that off keeps Enter
    // from pressing whichever button last had focus.
    b->setAutoDefault(false);
    b->setMinimumHeight(32);
    return b;
}

} // namespace

// The header declares logic_ before till_, so logic_ is constructed first, from the constructor's
// till argument rather than the member.
TFormNFCe::TFormNFCe(Till &till, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), logic_(till), till_(till)
{
    setObjectName(QStringLiteral("FormNFCe"));
    setWindowTitle(QStringLiteral("DOCUMENTOS ELETRÔNICOS"));
    resize(929, 578);
    auto *layout = new QVBoxLayout(this);

    auto *titulo = new QLabel(QStringLiteral("DOCUMENTOS ELETRÔNICOS"), this);
    titulo->setObjectName(QStringLiteral("Panel3"));
    titulo->setAlignment(Qt::AlignCenter);
    titulo->setStyleSheet(QStringLiteral("background:#482d73; color:white; font-weight:bold; font-size:16px; padding:8px;"));
    layout->addWidget(titulo);

    auto *filtros = new QWidget(this);
    filtros->setObjectName(QStringLiteral("Panel1"));
    auto *fl = new QHBoxLayout(filtros);
    auto *periodo = new QGroupBox(QStringLiteral("Período"), filtros);
    auto *pl = new QHBoxLayout(periodo);
    DTPDe = new QDateEdit(periodo);
    DTPDe->setObjectName(QStringLiteral("DTPDe"));
    DTPAte = new QDateEdit(periodo);
    DTPAte->setObjectName(QStringLiteral("DTPAte"));
    // Both ends of the period get a calendar popup and the day/month/year format used elsewhere on
    // the screen.
    for (QDateEdit *d : {DTPDe, DTPAte}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    }
    // These starting states match the FiltroDocumentos defaults, but lerFiltro overwrites the
    // filter from the boxes on every selection, so the boxes are what the query sees.
    CBQQData = caixa(QStringLiteral("Qualquer data"), "CBQQData", false, periodo);
    pl->addWidget(DTPDe);
    pl->addWidget(new QLabel(QStringLiteral("a"), periodo));
    pl->addWidget(DTPAte);
    pl->addWidget(CBQQData);
    fl->addWidget(periodo);
    auto *situacoes = new QGridLayout;
    CBNaoEnviado = caixa(QStringLiteral("Não enviado"), "CBNaoEnviado", true, filtros);
    CBRejeitado = caixa(QStringLiteral("Rejeitado"), "CBRejeitado", true, filtros);
    CBAutorizado = caixa(QStringLiteral("Autorizado"), "CBAutorizado", false, filtros);
    CBDenegado = caixa(QStringLiteral("Denegado"), "CBDenegado", false, filtros);
    cbContingencia = caixa(QStringLiteral("Contingência"), "cbContingencia", true, filtros);
    cbNFCe = caixa(QStringLiteral("NFCe"), "cbNFCe", true, filtros);
    cbOutrosDocs = caixa(QStringLiteral("Outros Docs"), "cbOutrosDocs", false, filtros);
    cbProcessados = caixa(QStringLiteral("Processados"), "cbProcessados", true, filtros);
    cbNaoprocessados = caixa(QStringLiteral("Não processados"), "cbNaoprocessados", true, filtros);
    situacoes->addWidget(CBNaoEnviado, 0, 0);
    situacoes->addWidget(CBRejeitado, 1, 0);
    situacoes->addWidget(CBAutorizado, 0, 1);
    situacoes->addWidget(CBDenegado, 1, 1);
    situacoes->addWidget(cbContingencia, 0, 2);
    situacoes->addWidget(cbNFCe, 0, 3);
    situacoes->addWidget(cbOutrosDocs, 1, 3);
    situacoes->addWidget(cbProcessados, 0, 4);
    situacoes->addWidget(cbNaoprocessados, 1, 4);
    fl->addLayout(situacoes);
    bbSelecionar = botao(QStringLiteral("&Selecionar"), "bbSelecionar", filtros);
    fl->addWidget(bbSelecionar);
    layout->addWidget(filtros);

    // There is one column per kColunas entry, in the same order mostrarLista fills them.
    DBGrid1 = new QTableWidget(0, static_cast<int>(std::size(kColunas)), this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    QStringList titulos;
    for (const auto &[campo, tituloColuna] : kColunas)
        titulos << QString::fromUtf8(tituloColuna);
    DBGrid1->setHorizontalHeaderLabels(titulos);
    // The grid is read only, selects whole rows and allows one row at a time, so currentRow is
    // always the row the actions work on.
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->verticalHeader()->setVisible(false);
    DBGrid1->verticalHeader()->setDefaultSectionSize(22);
    // Tab leaves the grid for the next widget instead of moving from cell to cell.
    DBGrid1->setTabKeyNavigation(false);
    layout->addWidget(DBGrid1, 1);

    auto *botoes = new QWidget(this);
    botoes->setObjectName(QStringLiteral("Panel2"));
    auto *bl = new QHBoxLayout(botoes);
    bbAcao = botao(QStringLiteral("&Enviar"), "bbAcao", botoes);
    bbProtocolar = botao(QStringLiteral("&Protocolar"), "bbProtocolar", botoes);
    bbExportar = botao(QStringLiteral("&Exportar"), "bbExportar", botoes);
    bbCancelar = botao(QStringLiteral("&Cancelar"), "bbCancelar", botoes);
    cbExibirXML = caixa(QStringLiteral("Exibir XML"), "cbExibirXML", false, botoes);
    for (QWidget *w : {static_cast<QWidget *>(bbAcao), static_cast<QWidget *>(bbProtocolar), static_cast<QWidget *>(bbExportar),
                       static_cast<QWidget *>(bbCancelar)})
        bl->addWidget(w);
    bl->addStretch();
    bl->addWidget(cbExibirXML);
    layout->addWidget(botoes);

    // The filter is read from the widgets just before the query, so checkbox changes since the
    // last selection take effect. The grid is then redrawn from the new rows.
    connect(bbSelecionar, &QPushButton::clicked, this, [this] {
        guarded([this] {
            lerFiltro();
            logic_.bbSelecionarClick();
            mostrarLista();
        });
    });
    connect(bbAcao, &QPushButton::clicked, this, [this] { executar(&DocumentosEletronicos::bbAcaoClick); });
    connect(bbProtocolar, &QPushButton::clicked, this, [this] { executar(&DocumentosEletronicos::bbProtocolarClick); });
    connect(bbExportar, &QPushButton::clicked, this, [this] { executar(&DocumentosEletronicos::bbExportarClick); });
    connect(bbCancelar, &QPushButton::clicked, this, [this] { executar(&DocumentosEletronicos::bbCancelarClick); });
    // This signal fires for both keyboard and mouse moves. mostrarLista blocks it while refilling
    // and calls FDQueryDocAfterScroll itself.
    connect(DBGrid1, &QTableWidget::currentCellChanged, this, [this] { FDQueryDocAfterScroll(); });
    // "&Enviar" and "&Exportar" share Alt+E: the first button takes it, as the cashier expects,
    // instead of the focus moving between them.
    bbAcao->installEventFilter(this);
    bbExportar->installEventFilter(this);
    // While the screen is open, the sends consult its cbExibirXML.
    till_.emissorNFCe().exibirXML = [this] { return cbExibirXML->isChecked(); };
}

// Clears the callback that captured this, so the sender cannot reach cbExibirXML after the dialog
// is destroyed.
TFormNFCe::~TFormNFCe()
{
    till_.emissorNFCe().exibirXML = nullptr;
}

bool TFormNFCe::eventFilter(QObject *o, QEvent *e)
{
    // Qt marks a shortcut event as ambiguous when several widgets share the mnemonic, and by
    // default it then cycles focus. When the action button is hidden, Exportar takes Alt+E.
    // Returning true stops the default cycling.
    if ((o == bbAcao || o == bbExportar) && e->type() == QEvent::Shortcut && static_cast<QShortcutEvent *>(e)->isAmbiguous()) {
        QPushButton *primeiro = bbAcao->isVisible() ? bbAcao : bbExportar;
        primeiro->setFocus();
        primeiro->animateClick();
        return true;
    }
    return QDialog::eventFilter(o, e);
}

void TFormNFCe::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // FormShow sets both dates to today; copying them into the date edits makes the first
    // selection use that period. The grid stays empty until then.
    logic_.FormShow();
    DTPDe->setDate(logic_.filtro.de);
    DTPAte->setDate(logic_.filtro.ate);
    bbSelecionar->setFocus();
}

void TFormNFCe::keyPressEvent(QKeyEvent *e)
{
    // Esc closes the dialog through reject before the base class sees the key.
    if (e->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TFormNFCe::lerFiltro()
{
    // Every filter field is overwritten here, so stale values from an earlier selection never
    // survive.
    FiltroDocumentos &f = logic_.filtro;
    f.de = DTPDe->date();
    f.ate = DTPAte->date();
    f.qualquerData = CBQQData->isChecked();
    f.naoEnviado = CBNaoEnviado->isChecked();
    f.rejeitado = CBRejeitado->isChecked();
    f.autorizado = CBAutorizado->isChecked();
    f.denegado = CBDenegado->isChecked();
    f.contingencia = cbContingencia->isChecked();
    f.nfce = cbNFCe->isChecked();
    f.outrosDocs = cbOutrosDocs->isChecked();
    f.processados = cbProcessados->isChecked();
    f.naoProcessados = cbNaoprocessados->isChecked();
}

void TFormNFCe::mostrarLista()
{
    const db::Result &r = logic_.linhas();
    // The blocker lasts to the end of the function. This keeps the row-by-row refill from firing
    // currentCellChanged and calling setAtual with rows that are half built.
    const QSignalBlocker bloqueio(DBGrid1);
    // Dropping to zero rows first deletes every old item, so no cell from the previous list
    // survives into the new one.
    DBGrid1->setRowCount(0);
    DBGrid1->setRowCount(r.rows());
    const db::Rows l(r);
    for (int i = 0; i < r.rows(); ++i) {
        // The colour is worked out once per row from its status and applied to every cell in that
        // row.
        const QColor c = cor(corDaSituacao(l(i, "cupsefazsituacao").toString()));
        int col = 0;
        for (const auto &[campo, titulo] : kColunas) {
            (void)titulo;
            const db::Value v = l(i, campo);
            QString texto = v.toString();
            // campo is a const char pointer, so it is wrapped in QByteArray to compare text rather
            // than addresses.
            if (QByteArray(campo) == "cupfimhorario")
                texto = v.toDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
            else if (QByteArray(campo) == "cuptotal")
                texto = QLocale(QLocale::Portuguese, QLocale::Brazil).toString(v.toDouble(), 'f', 2);
            auto *item = new QTableWidgetItem(texto);
            if (c.isValid())
                item->setForeground(c);
            DBGrid1->setItem(i, col++, item);
        }
    }
    DBGrid1->resizeColumnsToContents();
    // The previous current row is kept, clamped to the new list. If atual is 7 and there are 5
    // rows, row 4 is selected; if atual is -1, row 0 is selected. With no rows there is no current
    // cell.
    if (r.rows() > 0)
        DBGrid1->setCurrentCell(qBound(0, logic_.atual(), r.rows() - 1), 0);
    // Called directly because the blocker kept the signal from doing it. With no rows, currentRow
    // is -1 and that is passed on.
    FDQueryDocAfterScroll();
}

void TFormNFCe::FDQueryDocAfterScroll()
{
    // The logic works out the caption and visibility for this row, and the button only mirrors
    // them.
    logic_.setAtual(DBGrid1->currentRow());
    bbAcao->setText(logic_.acaoCaption());
    bbAcao->setVisible(logic_.acaoVisivel());
}

void TFormNFCe::executar(void (DocumentosEletronicos::*acao)())
{
    // The row is read before the action runs, so the action works on the row that was highlighted
    // when the button was pressed.
    const int linha = DBGrid1->currentRow();
    guarded([&] {
        // atual is set again inside guarded so the action reads the fields of that row, whatever
        // setAtual decides.
        logic_.setAtual(linha);
        (logic_.*acao)();
    });
    // The redraw runs after guarded returns, and puts the selection back on the same row index
    // through logic_.atual().
    mostrarLista();
    // The keyboard comes back here after the dialogs an action showed.
    activateWindow();
    raise();
}

} // namespace corvane::pos
