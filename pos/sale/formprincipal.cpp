#include "pos/sale/formprincipal.h"

#include "common/prompt/errorbox.h"
#include "common/ui/keys.h"
#include "common/db/connection.h"
#include "common/prompt/prompter.h"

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
#include <QStyleOptionFrame>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QtMath>

#include <algorithm>
#include <functional>

namespace corvane::pos {

namespace {

// Colours of the screen: dark violet bars on a cream background.
constexpr auto kViolet = "#492e73";
constexpr auto kVioletLight = "#6a4f96";
constexpr auto kCream = "#fffbf0";
constexpr int kTapeColumns = 48;
// The widest value the boxes show: 12 characters of money ("1.234.567,89") or of a quantity.
const QString kWidestValue = QStringLiteral("9.999.999,99");
// Marks the end-of-sale summary on the tape, written at twice the tape's font size.
constexpr int kResumo = QTextFormat::UserProperty + 1;

// The largest pixel size from maior down to menor at which the text fits, by cabe.
int largestFont(QFont fonte, int maior, int menor, const std::function<bool(const QFont &)> &cabe)
{
    for (int px = maior; px > menor; --px) {
        fonte.setPixelSize(px);
        if (cabe(fonte))
            return px;
    }
    return menor;
}

// A widget that fills its whole rectangle with one colour: when it changes, only it repaints,
// not the widgets under it.
void fillWith(QWidget *w, const char *colour)
{
    QPalette p = w->palette();
    p.setColor(w->backgroundRole(), QColor(QLatin1String(colour)));
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

// A box whose style fills every pixel (a square border around a solid background): when it
// changes, nothing under it is painted. The style sheet withdraws that promise whenever it
// polishes a box with padding, so it is made again after each polish.
class OpaqueBox : public QLineEdit {
public:
    explicit OpaqueBox(QWidget *parent) : QLineEdit(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

protected:
    bool event(QEvent *e) override
    {
        const bool r = QLineEdit::event(e);
        if (e->type() == QEvent::Polish || e->type() == QEvent::StyleChange || e->type() == QEvent::DynamicPropertyChange)
            setAttribute(Qt::WA_OpaquePaintEvent);
        return r;
    }
};

QLabel *label(const QString &text, const char *name, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    if (name)
        l->setObjectName(QLatin1String(name));
    return l;
}

QFont boldFont(int px)
{
    QFont f;
    f.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    f.setPixelSize(px);
    f.setBold(true);
    return f;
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

// Width a line edit gives its text: inside the frame and padding, less its own margin of 2
// pixels on each side.
int textWidth(QLineEdit *e, const QStyleOptionFrame &opt)
{
    const QRect area = e->style()->subElementRect(QStyle::SE_LineEditContents, &opt, e);
    const QMargins m = e->textMargins();
    return area.width() - m.left() - m.right() - 4;
}

// A value box of the last item (volume, quantity, unit price, subtotal): its font is the
// largest, up to a ceiling the window sets, that shows the widest value in the box's width.
class ValueBox : public OpaqueBox {
public:
    ValueBox(const char *name, QWidget *parent) : OpaqueBox(parent)
    {
        setObjectName(QLatin1String(name));
        setReadOnly(true);
        setFocusPolicy(Qt::NoFocus);
        setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        setProperty("valor", true);
        // The width comes from the layout alone, so the font never feeds back into it.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setFont(boldFont(maior_));
    }
    void setMaiorFonte(int px)
    {
        maior_ = px;
        ajustar();
    }

protected:
    void resizeEvent(QResizeEvent *e) override
    {
        OpaqueBox::resizeEvent(e);
        ajustar();
    }

private:
    void ajustar()
    {
        QStyleOptionFrame opt;
        initStyleOption(&opt);
        const int largura = textWidth(this, opt);
        const int px = largestFont(font(), maior_, 10, [&](const QFont &f) {
            return QFontMetrics(f).horizontalAdvance(kWidestValue) <= largura;
        });
        if (font().pixelSize() != px) {
            QFont f = font();
            f.setPixelSize(px);
            setFont(f);
        }
    }
    int maior_ = 26;
};

// The display panel: the product or the till's status in one large line, or two when the
// text needs them. It keeps the height of two lines at full size, and a text that needs more
// is shown smaller, so the controls below it never move.
class PanelLabel : public QLabel {
public:
    explicit PanelLabel(QWidget *parent) : QLabel(parent)
    {
        setObjectName(QStringLiteral("MemoPainel"));
        setAlignment(Qt::AlignCenter);
        setWordWrap(true);
        setFont(cheia_);
        setFixedHeight(2 * QFontMetrics(cheia_).lineSpacing());
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    void mostrar(const QString &text)
    {
        setText(text);
        ajustar();
    }

protected:
    void resizeEvent(QResizeEvent *e) override
    {
        QLabel::resizeEvent(e);
        ajustar();
    }

private:
    void ajustar()
    {
        // At most two lines; more only when the text itself holds more lines.
        const QRect area = contentsRect();
        const auto cabe = [&](const QFont &f, int linhas) {
            const QFontMetrics fm(f);
            const QRect r = fm.boundingRect(area, Qt::AlignCenter | Qt::TextWordWrap, text());
            return r.width() <= area.width() && r.height() <= std::min(area.height(), linhas * fm.lineSpacing());
        };
        constexpr int menor = 12;
        int px = largestFont(cheia_, cheia_.pixelSize(), menor, [&](const QFont &f) { return cabe(f, 2); });
        if (px == menor)
            px = largestFont(cheia_, cheia_.pixelSize(), menor, [&](const QFont &f) { return cabe(f, 1000); });
        if (font().pixelSize() != px) {
            QFont f = cheia_;
            f.setPixelSize(px);
            setFont(f);
        }
    }
    const QFont cheia_ = boldFont(48);
};

// The panel's frame: the panel inside its margins, placed by hand. Each new text makes the
// panel ask its parent for a new layout; with no layout here the request ends here, instead of
// laying the whole window out again for a panel whose size never changes with its text.
class PanelFrame : public QWidget {
public:
    PanelFrame(QWidget *parent, const QMargins &margins) : QWidget(parent), margins_(margins)
    {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    void setPanel(QWidget *panel)
    {
        panel_ = panel;
        setFixedHeight(panel->height() + margins_.top() + margins_.bottom());
    }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        if (panel_)
            panel_->setGeometry(rect().marginsRemoved(margins_));
    }

private:
    QMargins margins_;
    QWidget *panel_ = nullptr;
};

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

TFormPrincipal::TFormPrincipal(Till &till, QWidget *parent) : QWidget(parent)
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
                      "QWidget#PanelPainel { background: white; border-bottom: 3px solid %3; }"
                      "QLabel#MemoPainel { color: %2; }"
                      "QLabel[legendaValor=\"true\"] { color: #5a5a5a; font-size: 15px; }"
                      "QLineEdit[valor=\"true\"] { background: white; border: 1px solid #c9c0d8;"
                      "  padding: 4px 8px; color: #222; }"
                      "QLineEdit#EditMens { background: white; border: 2px solid %2; font-size: 32px;"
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
    auto *painel = new PanelFrame(this, QMargins(12, 6, 12, 9));   // room for the rule under the panel
    painel->setObjectName(QStringLiteral("PanelPainel"));
    painel->setAttribute(Qt::WA_StyledBackground);
    MemoPainel = new PanelLabel(painel);
    painel->setPanel(MemoPainel);
    root->addWidget(painel);
    root->addWidget(buildBody(), 1);
    root->addWidget(buildTotalBar());

    // What changes with each line repaints alone: the panel, the total and the tape fill their
    // background, the boxes paint every pixel themselves (OpaqueBox).
    fillWith(MemoPainel, "white");
    fillWith(EditTotal, kViolet);
    fillWith(MemoBobina->viewport(), "white");

    // Form creation: labels start empty.
    LabelOperad->clear();
    LabelPDV->clear();
    LabelCupom->clear();
    LabelModelo->clear();
    LabelEstado->clear();

    logic_ = std::make_unique<Principal>(till, *this);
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
    EditVolume = new ValueBox("EditVolume", body);
    EditQtde = new ValueBox("EditQtde", body);
    EditVlUnit = new ValueBox("EditVlUnit", body);
    EditSubTotal = new ValueBox("EditSubTotal", body);
    QLineEdit *boxes[] = {EditVolume, EditQtde, EditVlUnit, EditSubTotal};
    for (int c = 0; c < 4; ++c) {
        auto *cap = label(QString::fromUtf8(captions[c]), nullptr, body);
        cap->setProperty("legendaValor", true);
        values->addWidget(cap, 0, c);
        values->addWidget(boxes[c], 1, c);
        values->setColumnStretch(c, 1);
    }
    left->addLayout(values);
    EditMens = new OpaqueBox(body);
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
    mono.setFixedPitch(true);
    mono.setStyleHint(QFont::TypeWriter);
    mono.setPixelSize(16);
    mono.setBold(true);
    MemoBobina->setFont(mono);
    MemoBobina->ensurePolished();
    MemoBobina->setFixedWidth(larguraBobina(mono)); // until the window has its size
    // The tape shows its newest line, also when it gets shorter or longer, unless the
    // cashier scrolled back.
    QScrollBar *rolagem = MemoBobina->verticalScrollBar();
    // A flat scroll bar: it moves with every line, and the default one's shading costs more to
    // paint than the line.
    rolagem->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: #f3eefa; width: 14px; margin: 0; }"
        "QScrollBar::handle:vertical { background: #c9c0d8; min-height: 24px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: none; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
    connect(rolagem, &QScrollBar::valueChanged, this,
            [this, rolagem](int v) { bobinaNoFim_ = v >= rolagem->maximum(); });
    connect(rolagem, &QScrollBar::rangeChanged, this, [this, rolagem](int, int max) {
        if (bobinaNoFim_)
            rolagem->setValue(max);
    });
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
    EditTotal->setMinimumHeight(76);
    // Wide enough for the widest total in its font (set by the style sheet).
    EditTotal->ensurePolished();
    EditTotal->setMinimumWidth(QFontMetrics(EditTotal->font()).horizontalAdvance(kWidestValue) + 24);
    layout->addWidget(EditTotal);
    return bar;
}

QWidget *TFormPrincipal::primeiroReceptor()
{
    if (QWidget *grabber = QWidget::keyboardGrabber())
        return grabber;
    return focusWidget() ? focusWidget() : this;
}

bool TFormPrincipal::eventFilter(QObject *watched, QEvent *event)
{
    // Every key reaches the form before its controls, while the form is the active window.
    // The form sees it once, where Qt delivers it first: a key the form leaves alone goes on
    // to the control and may travel up to its parents, and must not be dispatched there again.
    QKeyEvent *key = windowKeyPress(this, watched, event);
    if (key && isActiveWindow() && watched == primeiroReceptor()) {
        // A function key held down acts once (F1 right after the last payment would wipe the
        // change from the screen).
        if (key->isAutoRepeat() && key->key() >= Qt::Key_F1 && key->key() <= Qt::Key_F12) {
            key->accept();
            return true;
        }
        // An action that ends silently or with an error has used its key as well.
        bool handled = true;
        guarded([&] { handled = logic_->FormKeyDown(key->key(), key->modifiers()); });
        if (handled)
            key->accept();
        return handled;
    }
    return QWidget::eventFilter(watched, event);
}

void TFormPrincipal::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first showing starts the till: a window restored from the task bar is shown
    // again, and must not check the schema or start the till once more.
    if (shown_)
        return;
    shown_ = true;
    guarded([this] { logic_->FormShow(); });
    // Activation runs once, after the window is on the screen.
    QTimer::singleShot(0, this, [this] { guarded([this] { logic_->MeuAtivar(); }); });
    TimerContigencia = new QTimer(this);
    TimerContigencia->setObjectName(QStringLiteral("TimerContigencia"));
    TimerContigencia->setInterval(1800000);
    connect(TimerContigencia, &QTimer::timeout, this, [this] { guarded([this] { logic_->TimerContigenciaTimer(); }); });
    TimerContigencia->start();
}

void TFormPrincipal::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    ajustarAoTamanho();
}

void TFormPrincipal::ajustarAoTamanho()
{
    // The tape takes about 38% of the width, in the largest font whose 48 columns fit there
    // (no smaller than its 16 pixels on 1366x768, larger on larger screens), and is exactly as
    // wide as they need.
    const int alvo = width() * 38 / 100;
    QFont mono = MemoBobina->font();
    mono.setPixelSize(largestFont(mono, 30, 11, [&](const QFont &f) { return larguraBobina(f) <= alvo; }));
    if (mono != MemoBobina->font()) {
        MemoBobina->setFont(mono);
        ajustarResumo();
    }
    MemoBobina->setFixedWidth(larguraBobina(mono));

    // The value boxes grow with the screen, as far as their width allows.
    const double escala = std::clamp(std::min(width() / 1366.0, height() / 768.0), 1.0, 1.5);
    for (QLineEdit *e : {EditVolume, EditQtde, EditVlUnit, EditSubTotal})
        static_cast<ValueBox *>(e)->setMaiorFonte(qRound(26 * escala));
}

int TFormPrincipal::larguraBobina(const QFont &fonte) const
{
    // 48 columns in the heaviest weight the tape shows, the document's margins, the frame, the
    // vertical scroll bar and the cursor.
    QFont pesada = fonte;
    pesada.setWeight(QFont::Black);
    int texto = 0;
    for (const QFont &f : {fonte, pesada})
        for (QChar c : {u'-', u'W', u'0'})
            texto = std::max(texto, QFontMetrics(f).horizontalAdvance(QString(kTapeColumns, c)));
    const int margens =
        2 * qCeil(MemoBobina->document()->documentMargin()) + 2 * MemoBobina->frameWidth() +
        MemoBobina->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, MemoBobina->verticalScrollBar());
    return texto + margens + MemoBobina->cursorWidth() + 2;
}

void TFormPrincipal::ajustarResumo()
{
    // The end-of-sale summary stays at twice the tape's size: 24 columns.
    QTextDocument *doc = MemoBobina->document();
    QList<std::pair<int, int>> trechos;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().hasProperty(kResumo))
                trechos.append({it.fragment().position(), it.fragment().length()});
    QTextCharFormat tamanho;
    tamanho.setProperty(QTextFormat::FontPixelSize, 2 * MemoBobina->font().pixelSize());
    for (const auto &[inicio, tamanhoTrecho] : trechos) {
        QTextCursor c(doc);
        c.setPosition(inicio);
        c.setPosition(inicio + tamanhoTrecho, QTextCursor::KeepAnchor);
        c.mergeCharFormat(tamanho);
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

void TFormPrincipal::setPainel(const QString &text) { static_cast<PanelLabel *>(MemoPainel)->mostrar(text); }
void TFormPrincipal::appendPainel(const QString &line)
{
    setPainel(MemoPainel->text().isEmpty() ? line : MemoPainel->text() + u'\n' + line);
}
QString TFormPrincipal::painel() const { return MemoPainel->text(); }
void TFormPrincipal::setMens(const QString &text) { EditMens->setText(text); }
QString TFormPrincipal::mens() const { return EditMens->text(); }
void TFormPrincipal::setMensEnabled(bool enabled) { EditMens->setEnabled(enabled); }
void TFormPrincipal::setMensReadOnly(bool readOnly) { EditMens->setReadOnly(readOnly); }
void TFormPrincipal::focusMens() { EditMens->setFocus(); }
void TFormPrincipal::clearBobina() { MemoBobina->clear(); }
void TFormPrincipal::inserirNaBobina(const QString &line, const QTextCharFormat &format)
{
    // Plain text keeps the tape's column alignment (runs of blanks).
    QTextCursor cursor(MemoBobina->document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();   // one layout for the new line, not one per edit
    if (!MemoBobina->document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(line, format);
    cursor.endEditBlock();
    bobinaNoFim_ = true;   // a new line brings the tape back to its end
    MemoBobina->verticalScrollBar()->setValue(MemoBobina->verticalScrollBar()->maximum());
}
void TFormPrincipal::appendBobina(const QString &line) { inserirNaBobina(line, QTextCharFormat()); }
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
    // Display boxes: one that already shows the text is not touched (nor repainted).
    QLineEdit *boxes[] = {EditVolume, EditQtde, EditVlUnit, EditSubTotal, EditTotal};
    QLineEdit *box = boxes[static_cast<int>(campo)];
    if (box->text() != text)
        box->setText(text);
}
void TFormPrincipal::appendBobinaNegrito(const QString &line)
{
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Black);
    inserirNaBobina(line, bold);
}
void TFormPrincipal::appendBobinaResumo(const QString &line, bool vermelho)
{
    QTextCharFormat grande;
    grande.setFontWeight(QFont::Bold);
    grande.setProperty(QTextFormat::FontPixelSize, 2 * MemoBobina->font().pixelSize());
    grande.setProperty(kResumo, true);
    grande.setForeground(vermelho ? QColor(Qt::red) : QColor(Qt::black));
    inserirNaBobina(line, grande);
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
bool TFormPrincipal::offline() const { return cbOffline->isChecked(); }
void TFormPrincipal::setOffline(bool checked) { cbOffline->setChecked(checked); }
bool TFormPrincipal::exibirErroNFCe() const { return cbExibirErroNFCe->isChecked(); }
void TFormPrincipal::fechar() { QTimer::singleShot(0, this, &QWidget::close); }

} // namespace corvane::pos
