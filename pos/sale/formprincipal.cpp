#include "pos/sale/formprincipal.h"

#include "common/db/connection.h"
#include "common/prompt/prompter.h"
#include "pos/cash/formmenugeral.h"
#include "pos/payment/formpagamento.h"
#include "pos/sale/formdesc.h"
#include "pos/startup/datamodule.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace corvane::pos {

namespace {

// Colours of the screen: dark violet bars on a cream background.
constexpr auto kViolet = "#492e73";
constexpr auto kVioletLight = "#6a4f96";
constexpr auto kCream = "#fffbf0";
constexpr int kTapeColumns = 48;

QLabel *label(const QString &text, const char *name, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    if (name)
        l->setObjectName(QLatin1String(name));
    return l;
}

QLineEdit *valueBox(const char *name, QWidget *parent)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setReadOnly(true);
    e->setFocusPolicy(Qt::NoFocus);
    e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    e->setProperty("valor", true);
    return e;
}

// The sale screen's picture, scaled to the room it gets.
class PictureLabel : public QLabel {
public:
    using QLabel::QLabel;
    void setPicture(const QPixmap &p)
    {
        picture_ = p;
        rescale();
    }

protected:
    void resizeEvent(QResizeEvent *e) override
    {
        QLabel::resizeEvent(e);
        rescale();
    }

private:
    void rescale()
    {
        if (!picture_.isNull() && width() > 0 && height() > 0)
            setPixmap(picture_.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    QPixmap picture_;
};

QString pictureFile()
{
    // The picture beside the program, or in the current folder.
    for (const QString &dir : {QDir::currentPath(), QCoreApplication::applicationDirPath()}) {
        const QString path = QDir(dir).filePath(QStringLiteral("pdv.png"));
        if (QFileInfo::exists(path))
            return path;
    }
    return {};
}

} // namespace

TFormPrincipal::TFormPrincipal(TDM &dm, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FormPrincipal"));
    setWindowTitle(QStringLiteral("CORVANE PDV"));
    // No caption bar: the window takes the whole screen (see main). A frameless top-level
    // window confuses some window managers about which window has the focus when a modal
    // dialog opens over it.
    setStyleSheet(QStringLiteral(
                      "QWidget#FormPrincipal { background: %1; }"
                      "QWidget#CardPanel6, QWidget#PanelTotal { background: %2; }"
                      "QWidget#CardPanel6 QLabel, QWidget#PanelTotal QLabel, QWidget#PanelTotal QCheckBox { color: white; }"
                      "QWidget#PanelTotal QCheckBox { font-size: 14px; }"
                      "QLabel#LabelPDV, QLabel#LabelOperad { font-size: 18px; font-weight: bold; }"
                      "QLabel[legenda=\"true\"] { font-size: 12px; color: #e6dcf7; }"
                      "QLabel#MemoPainel { background: white; color: %2; font-family: Arial, 'Liberation Sans', sans-serif;"
                      "  font-size: 48px; font-weight: bold; border-bottom: 3px solid %3; padding: 6px; }"
                      "QLabel[legendaValor=\"true\"] { color: #5a5a5a; font-size: 15px; }"
                      "QLineEdit[valor=\"true\"] { background: white; border: 1px solid #c9c0d8; border-radius: 4px;"
                      "  font-size: 26px; font-weight: bold; padding: 4px 8px; color: #222; }"
                      "QLineEdit#EditMens { background: white; border: 2px solid %2; border-radius: 6px; font-size: 32px;"
                      "  font-weight: bold; padding: 6px 10px; color: #111; }"
                      "QLineEdit#EditMens:read-only { background: #f3eefa; }"
                      "QLabel#LabelCupom { font-size: 16px; font-weight: bold; color: %2; }"
                      "QTextEdit#MemoBobina { background: white; border: 1px solid #c9c0d8; }"
                      "QLineEdit#EditTotal { background: transparent; border: none; color: white; font-size: 56px;"
                      "  font-weight: bold; }"
                      "QLabel#lbTotal { font-size: 28px; font-weight: bold; }")
                      .arg(QLatin1String(kCream), QLatin1String(kViolet), QLatin1String(kVioletLight)));

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(buildTopBar());
    MemoPainel = label(QString(), "MemoPainel", this);
    MemoPainel->setAlignment(Qt::AlignCenter);
    MemoPainel->setMinimumHeight(86);
    MemoPainel->setWordWrap(true);
    root->addWidget(MemoPainel);
    root->addWidget(buildBody(), 1);
    root->addWidget(buildTotalBar());

    // Form creation: labels start empty.
    LabelOperad->clear();
    LabelPDV->clear();
    LabelCupom->clear();
    LabelModelo->clear();
    LabelEstado->clear();

    logic_ = std::make_unique<Principal>(dm, *this);
    logic_->MeuAbrirMenu = [this] {
        TFormMenuGeral menu(*logic_, this);
        menu.exec();
    };
    logic_->exibirPagamento = [this](Pagamento &pagamento) {
        TFormPagamento form(pagamento, this);
        pagamento.escolherCobranca = [&form](const std::vector<Oferta> &ofertas) {
            TFormCob cob(ofertas, &form);
            cob.exec();
            return cob.escolhida();
        };
        form.exec();
    };
    logic_->exibirDescItem = [this](DescItem &d) {
        TFormDescItem f(d, this);
        f.exec();
    };
    logic_->exibirDescTotal = [this](DescTotal &d) {
        TFormDescTotal f(d, QApplication::activeModalWidget() ? QApplication::activeModalWidget() : this);
        f.exec();
    };
    qApp->installEventFilter(this);
}

TFormPrincipal::~TFormPrincipal() { qApp->removeEventFilter(this); }

QWidget *TFormPrincipal::buildTopBar()
{
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("CardPanel6"));
    bar->setAttribute(Qt::WA_StyledBackground);
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->setSpacing(18);

    auto *brand = new QVBoxLayout;
    brand->setSpacing(0);
    brand->addWidget(label(QStringLiteral("<span style='font-size:26px;font-weight:800'>CORVANE</span>"
                                          "<span style='font-size:26px;font-weight:300'> PDV</span>"),
                           "Image1", bar));
    auto *version = label(QStringLiteral("v22.05.12.2"), "Label6", bar);
    version->setProperty("legenda", true);
    brand->addWidget(version);
    layout->addLayout(brand);
    layout->addWidget(label(QString(), "Image2", bar));

    auto *who = new QVBoxLayout;
    LabelPDV = label(QString(), "LabelPDV", bar);
    LabelOperad = label(QString(), "LabelOperad", bar);
    LabelModelo = label(QString(), "LabelModelo", bar);
    LabelEstado = label(QString(), "LabelEstado", bar);
    who->addWidget(LabelPDV);
    who->addWidget(LabelOperad);
    layout->addLayout(who);
    layout->addWidget(LabelModelo);
    layout->addWidget(LabelEstado);
    layout->addStretch(1);

    // Key legend, two columns.
    const char *legend[] = {"F1 - Próximo Cliente", "F2 - Buscar Cliente", "F3 - Buscar Produto/ F11 - Consulta Preço",
                            "F4 - Cancelar Item/+CTRL Cancelar Cupom", "F5 - Informar Pagamento", "F6 - Imprimir Rascunho",
                            "CTRL+F7 - Desconto", "F8 - Documentos eletrônicos", "F9 - Inserir CPF"};
    auto *keys = new QGridLayout;
    keys->setHorizontalSpacing(18);
    keys->setVerticalSpacing(1);
    int i = 0;
    for (const char *text : legend) {
        auto *l = label(QString::fromUtf8(text), nullptr, bar);
        l->setProperty("legenda", true);
        keys->addWidget(l, i % 3, i / 3);
        ++i;
    }
    layout->addLayout(keys);
    layout->addStretch(1);

    return bar;
}

QWidget *TFormPrincipal::buildBody()
{
    auto *body = new QWidget(this);
    auto *layout = new QHBoxLayout(body);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(16);

    // Left: the picture, the values of the last item and the entry line.
    auto *left = new QVBoxLayout;
    auto *picture = new PictureLabel(body);
    picture->setObjectName(QStringLiteral("Image3"));
    picture->setAlignment(Qt::AlignCenter);
    picture->setMinimumSize(160, 100);
    picture->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    // Loaded when the form is created.
    if (const QString file = pictureFile(); !file.isEmpty())
        picture->setPicture(QPixmap(file));
    Image3 = picture;
    left->addWidget(Image3, 1);

    auto *values = new QGridLayout;
    values->setHorizontalSpacing(12);
    const char *captions[] = {"Volume", "Qtde", "Unitário (R$)", "Subtotal"};
    EditVolume = valueBox("EditVolume", body);
    EditQtde = valueBox("EditQtde", body);
    EditVlUnit = valueBox("EditVlUnit", body);
    EditSubTotal = valueBox("EditSubTotal", body);
    QLineEdit *boxes[] = {EditVolume, EditQtde, EditVlUnit, EditSubTotal};
    for (int c = 0; c < 4; ++c) {
        auto *cap = label(QString::fromUtf8(captions[c]), nullptr, body);
        cap->setProperty("legendaValor", true);
        values->addWidget(cap, 0, c);
        values->addWidget(boxes[c], 1, c);
    }
    left->addLayout(values);
    EditMens = new QLineEdit(body);
    EditMens->setObjectName(QStringLiteral("EditMens"));
    EditMens->setMinimumHeight(64);
    left->addSpacing(8);
    left->addWidget(EditMens);
    layout->addLayout(left, 1);

    // Right: the receipt tape.
    auto *right = new QVBoxLayout;
    LabelCupom = label(QString(), "LabelCupom", body);
    right->addWidget(LabelCupom);
    MemoBobina = new QTextEdit(body);
    MemoBobina->setObjectName(QStringLiteral("MemoBobina"));
    MemoBobina->setReadOnly(true);
    MemoBobina->setFocusPolicy(Qt::NoFocus);
    MemoBobina->setLineWrapMode(QTextEdit::NoWrap);
    MemoBobina->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setFamilies({QStringLiteral("Lucida Console"), QStringLiteral("DejaVu Sans Mono"), mono.family()});
    mono.setPixelSize(16);
    mono.setBold(true);
    MemoBobina->setFont(mono);
    const int tapeWidth = QFontMetrics(mono).horizontalAdvance(QString(kTapeColumns, u'-')) +
                          MemoBobina->verticalScrollBar()->sizeHint().width() + 16;
    MemoBobina->setFixedWidth(tapeWidth);
    right->addWidget(MemoBobina, 1);
    layout->addLayout(right);
    return body;
}

QWidget *TFormPrincipal::buildTotalBar()
{
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("PanelTotal"));
    bar->setAttribute(Qt::WA_StyledBackground);
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(16, 4, 24, 4);
    auto *boxes = new QVBoxLayout;
    boxes->setSpacing(2);
    CBOp = new QCheckBox(QStringLiteral("Documento fiscal (F12)"), bar);
    CBOp->setObjectName(QStringLiteral("CBOp"));
    CBOp->setChecked(true);   // closing a sale issues the fiscal document
    cbExibirErroNFCe = new QCheckBox(QStringLiteral("Exibir erro envio NFCe"), bar);
    cbExibirErroNFCe->setObjectName(QStringLiteral("cbExibirErroNFCe"));
    cbOffline = new QCheckBox(QStringLiteral("Offline"), bar);
    cbOffline->setObjectName(QStringLiteral("cbOffline"));
    for (QCheckBox *cb : {CBOp, cbExibirErroNFCe, cbOffline}) {
        cb->setFocusPolicy(Qt::NoFocus);
        boxes->addWidget(cb);
    }
    layout->addLayout(boxes);
    layout->addStretch(1);
    lbTotal = label(QStringLiteral("Total (R$)"), "lbTotal", bar);
    lbTotal->setVisible(false);
    layout->addWidget(lbTotal);
    EditTotal = valueBox("EditTotal", bar);
    EditTotal->setProperty("valor", false);
    EditTotal->setMinimumWidth(360);
    EditTotal->setMinimumHeight(76);
    layout->addWidget(EditTotal);
    return bar;
}

void TFormPrincipal::guarded(const std::function<void()> &action)
{
    try {
        action();
    } catch (const SilentAbort &) {
    } catch (const db::DbError &e) {
        prompter().showError(e.message());
    } catch (const std::exception &e) {
        prompter().showError(QString::fromUtf8(e.what()));
    }
}

bool TFormPrincipal::eventFilter(QObject *watched, QEvent *event)
{
    // Every key reaches the form before its controls, while the form is the active window.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        static_cast<QWidget *>(watched)->window() == this && isActiveWindow()) {
        auto *key = static_cast<QKeyEvent *>(event);
        // A function key held down acts once (F1 right after the last payment would wipe the
        // change from the screen).
        if (key->isAutoRepeat() && key->key() >= Qt::Key_F1 && key->key() <= Qt::Key_F12)
            return true;
        bool handled = false;
        guarded([&] { handled = logic_->FormKeyDown(key->key(), key->modifiers()); });
        return handled;
    }
    return QWidget::eventFilter(watched, event);
}

void TFormPrincipal::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    guarded([this] { logic_->FormShow(); });
    if (!shown_) {
        shown_ = true;
        // Activation runs once, after the window is on the screen.
        QTimer::singleShot(0, this, [this] { guarded([this] { logic_->MeuAtivar(); }); });
    }
}

void TFormPrincipal::closeEvent(QCloseEvent *event)
{
    bool close = true;
    guarded([&] { close = logic_->FormCloseQuery(); });
    if (!close) {
        event->ignore();
        return;
    }
    guarded([this] { logic_->FormClose(); });
    event->accept();
}

void TFormPrincipal::setPainel(const QString &text) { MemoPainel->setText(text); }
void TFormPrincipal::appendPainel(const QString &line)
{
    MemoPainel->setText(MemoPainel->text().isEmpty() ? line : MemoPainel->text() + u'\n' + line);
}
QString TFormPrincipal::painel() const { return MemoPainel->text(); }
void TFormPrincipal::setMens(const QString &text) { EditMens->setText(text); }
QString TFormPrincipal::mens() const { return EditMens->text(); }
void TFormPrincipal::setMensEnabled(bool enabled) { EditMens->setEnabled(enabled); }
void TFormPrincipal::setMensReadOnly(bool readOnly) { EditMens->setReadOnly(readOnly); }
void TFormPrincipal::focusMens() { EditMens->setFocus(); }
void TFormPrincipal::clearBobina() { MemoBobina->clear(); }
void TFormPrincipal::appendBobina(const QString &line)
{
    // Plain text keeps the tape's column alignment (runs of blanks).
    QTextCursor cursor(MemoBobina->document());
    cursor.movePosition(QTextCursor::End);
    if (!MemoBobina->document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(line, QTextCharFormat());
    MemoBobina->verticalScrollBar()->setValue(MemoBobina->verticalScrollBar()->maximum());
}
void TFormPrincipal::setLabelPDV(const QString &text) { LabelPDV->setText(text); }
void TFormPrincipal::setLabelOperad(const QString &text) { LabelOperad->setText(text); }
void TFormPrincipal::setLabelCupom(const QString &text) { LabelCupom->setText(text); }
void TFormPrincipal::clearValores()
{
    for (QLineEdit *e : {EditVolume, EditQtde, EditVlUnit, EditSubTotal, EditTotal})
        e->clear();
}
void TFormPrincipal::setCampo(Campo campo, const QString &text)
{
    QLineEdit *boxes[] = {EditVolume, EditQtde, EditVlUnit, EditSubTotal, EditTotal};
    boxes[static_cast<int>(campo)]->setText(text);
}
void TFormPrincipal::appendBobinaNegrito(const QString &line)
{
    QTextCursor cursor(MemoBobina->document());
    cursor.movePosition(QTextCursor::End);
    if (!MemoBobina->document()->isEmpty())
        cursor.insertBlock();
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Black);
    cursor.insertText(line, bold);
    MemoBobina->verticalScrollBar()->setValue(MemoBobina->verticalScrollBar()->maximum());
}
void TFormPrincipal::appendBobinaResumo(const QString &line, bool vermelho)
{
    QTextCursor cursor(MemoBobina->document());
    cursor.movePosition(QTextCursor::End);
    if (!MemoBobina->document()->isEmpty())
        cursor.insertBlock();
    QTextCharFormat grande;
    grande.setFontWeight(QFont::Bold);
    grande.setFontPointSize(34);
    grande.setForeground(vermelho ? QColor(Qt::red) : QColor(Qt::black));
    cursor.insertText(line, grande);
    MemoBobina->verticalScrollBar()->setValue(MemoBobina->verticalScrollBar()->maximum());
}
QString TFormPrincipal::bobinaTexto() const { return MemoBobina->toPlainText(); }
void TFormPrincipal::selectMens()
{
    EditMens->setFocus();
    EditMens->selectAll();
}
void TFormPrincipal::atualizarTela() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }
void TFormPrincipal::setTotalVisible(bool visible) { lbTotal->setVisible(visible); }
bool TFormPrincipal::cbOp() const { return CBOp->isChecked(); }
void TFormPrincipal::setCbOp(bool checked) { CBOp->setChecked(checked); }
void TFormPrincipal::setCbOpEnabled(bool enabled) { CBOp->setEnabled(enabled); }
void TFormPrincipal::fechar() { QTimer::singleShot(0, this, &QWidget::close); }

} // namespace corvane::pos
