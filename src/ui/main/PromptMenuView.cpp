#include "ui/main/PromptMenuView.h"

#include "model/Later.h"
#include "ui/common/PointerTrackingView.h"
#include "ui/main/PromptMenuDelegate.h"
#include "ui/main/PromptMenuListModel.h"

#include "ai/PromptMenuViewModel.h"
#include "model/ConsoleLine.h"
#include "ui/common/AppColors.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const char *const manageText = "Manage prompts in";
const char *const settingsText = "Settings";
const char *const promptListName = "Prompts";
constexpr int maxWidth = 500;
constexpr int maxHeight = 300;
constexpr int cornerRadius = 8;
constexpr int shadowRadius = 10;

} // namespace

PromptMenuView::PromptMenuView(PromptMenuViewModel &viewModel, QWidget *parent)
    : QFrame(parent)
    , m_viewModel(viewModel)
    , m_model(new PromptMenuListModel(viewModel, this))
    , m_delegate(new PromptMenuDelegate(this))
    , m_promptList(new PointerTrackingView<QListView>(this))
    , m_footerLabel(new QLabel(QString::fromUtf8(manageText), this))
    , m_settingsLinkButton(new QPushButton(QString::fromUtf8(settingsText), this))
{
    setObjectName(QStringLiteral("promptMenuView"));
    buildLayout();
    bindViewModel();
    qApp->installEventFilter(this);
}

PromptMenuView::~PromptMenuView()
{
    qApp->removeEventFilter(this);
}

void PromptMenuView::buildLayout()
{
    setMaximumSize(maxWidth, maxHeight);
    setAttribute(Qt::WA_TranslucentBackground, false);
    setAutoFillBackground(false);

    m_promptList->setObjectName(QStringLiteral("promptList"));
    m_promptList->setAccessibleName(QString::fromUtf8(promptListName));
    m_promptList->setModel(m_model);
    m_promptList->setItemDelegate(m_delegate);
    m_promptList->setFrameShape(QFrame::NoFrame);
    m_promptList->setFocusPolicy(Qt::NoFocus);
    m_promptList->setSelectionMode(QAbstractItemView::NoSelection);
    m_promptList->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_promptList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_promptList->setUniformItemSizes(true);
    m_promptList->viewport()->setAutoFillBackground(false);
    // Only the base is fixed, so every other colour still follows the theme (a
    // style sheet would freeze the palette the list was polished with).
    {
        QPalette clear = m_promptList->palette();
        clear.setColor(QPalette::Base, Qt::transparent);
        m_promptList->setPalette(clear);
    }

    QFont caption = font();
    caption.setPointSizeF(caption.pointSizeF() * 0.8);
    m_footerLabel->setFont(caption);
    m_footerLabel->setForegroundRole(QPalette::PlaceholderText);

    m_settingsLinkButton->setObjectName(QStringLiteral("settingsLinkButton"));
    m_settingsLinkButton->setAccessibleName(QString::fromUtf8(settingsText));
    m_settingsLinkButton->setFlat(true);
    m_settingsLinkButton->setFocusPolicy(Qt::NoFocus);
    m_settingsLinkButton->setCursor(Qt::PointingHandCursor);
    QFont link = caption;
    link.setUnderline(true);
    m_settingsLinkButton->setFont(link);

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(12, 6, 12, 6);
    footer->setSpacing(4);
    footer->addStretch(1);
    footer->addWidget(m_footerLabel);
    footer->addWidget(m_settingsLinkButton);

    // The list stands clear of the rounded corners, so its scroll bar stays
    // inside the card.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, cornerRadius / 2, cornerRadius / 2, 1);
    layout->setSpacing(0);
    layout->addWidget(m_promptList, 1);
    layout->addLayout(footer);

    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(AppColors::withOpacity(QColor(Qt::black), 0.2));
    shadow->setBlurRadius(2 * shadowRadius);
    shadow->setOffset(0, 2);
    setGraphicsEffect(shadow);
}

void PromptMenuView::bindViewModel()
{
    connect(&m_viewModel, &PromptMenuViewModel::selectedPromptIndexChanged, this, &PromptMenuView::refreshHighlight);
    connect(&m_viewModel, &PromptMenuViewModel::filteredPromptsChanged, this, [this] {
        m_promptList->scrollToTop();
        updateGeometry();
        refreshPlacement();
    });
    connect(&m_viewModel, &PromptMenuViewModel::showPromptMenuChanged, this, &PromptMenuView::refreshPlacement);
    connect(&m_viewModel, &PromptMenuViewModel::textEditorPositionChanged, this, &PromptMenuView::refreshPlacement);
    connect(m_promptList, &QListView::clicked, this,
            [this](const QModelIndex &index) { m_viewModel.selectPrompt(index.row()); });
    connect(m_settingsLinkButton, &QPushButton::clicked, this, [this] {
        m_viewModel.hidePromptMenu();
        emit promptSettingsRequested();
    });
}

void PromptMenuView::setPlacement(const Placement &placement)
{
    m_placement = placement;
    refreshPlacement();
}

// Nothing shows before the composer has said where its editor stands: the
// position is zero until then, and again after the menu closes. A short screen
// keeps the card inside it.
void PromptMenuView::refreshPlacement()
{
    if (!m_placement)
        return;
    QWidget *screen = parentWidget();
    const QPointF editor = m_viewModel.textEditorPosition();
    if (!screen || !screen->isVisible() || !m_viewModel.showPromptMenu() || editor.isNull()) {
        hide();
        return;
    }
    const QSize wanted = sizeHint();
    const int width = qMax(120, qMin(wanted.width(), screen->width() - 2 * m_placement->left));
    // A full card's top stands `above` over the editor; a shorter one keeps the
    // same bottom edge, so it stays anchored to the editor instead of floating.
    const int bottom = int(editor.y()) - m_placement->above + maxHeight;
    const QPoint position(m_placement->left, qMax(0, bottom - wanted.height()));
    if (m_placement->announce)
        printConsoleLine(
            QStringLiteral("DEBUG: Showing PromptMenuView at position: (%1, %2)").arg(position.x()).arg(position.y()));
    setGeometry(QRect(position, QSize(width, wanted.height())));
    show();
    raise();
}

// Only a moved highlight scrolls: a fresh offer starts at the top.
void PromptMenuView::refreshHighlight()
{
    const int row = int(m_viewModel.selectedPromptIndex());
    if (row >= 0 && row < m_model->rowCount())
        m_promptList->scrollTo(m_model->index(row), QAbstractItemView::PositionAtCenter);
}

QSize PromptMenuView::sizeHint() const
{
    const int rows = m_model->rowCount();
    const int rowHeight = rows > 0 ? m_promptList->sizeHintForRow(0) : 0;
    const int footer = qMax(m_settingsLinkButton->sizeHint().height(), m_footerLabel->sizeHint().height()) + 12;
    const QMargins margins = layout() ? layout()->contentsMargins() : QMargins();
    const int height = qMin(maxHeight, rows * rowHeight + footer + margins.top() + margins.bottom());
    return {maxWidth, height};
}

void PromptMenuView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(card, cornerRadius, cornerRadius);
    painter.fillPath(path, palette().color(QPalette::Base));
    QColor stroke = palette().color(QPalette::Text);
    stroke.setAlphaF(0.1);
    painter.setPen(QPen(stroke, 1));
    painter.drawPath(path);
}

bool PromptMenuView::watchesEvents() const
{
    return m_viewModel.showPromptMenu() && isVisible() && window() && window()->isActiveWindow();
}

bool PromptMenuView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize && m_placement && watched == parentWidget() && m_viewModel.showPromptMenu()) {
        refreshPlacement();
        return false;
    }
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget || widget->window() != window() || !watchesEvents())
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        if (event->type() == QEvent::ShortcutOverride) {
            // Claim the keys the menu takes, so no shortcut of the window steals them.
            const bool taken = key->key() == Qt::Key_Escape || key->key() == Qt::Key_Up || key->key() == Qt::Key_Down
                || ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
                    && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier);
            if (taken)
                event->accept();
            return false;
        }
        return handleKey(key);
    }
    if (event->type() == QEvent::MouseButtonPress) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton || mouse->button() == Qt::RightButton)
            handleClick(watched, mouse);
    }
    return false;
}

// The effects run one turn later, as the key has already been taken by then.
bool PromptMenuView::handleKey(QKeyEvent *event)
{
    QPointer<PromptMenuViewModel> viewModel(&m_viewModel);
    auto later = [this, viewModel](auto effect) {
        Later::call(this, [viewModel, effect] {
            if (viewModel)
                effect(*viewModel);
        });
    };
    switch (event->key()) {
    case Qt::Key_Escape:
        later([](PromptMenuViewModel &vm) { vm.hidePromptMenu(); });
        return true;
    case Qt::Key_Up:
        later([](PromptMenuViewModel &vm) { vm.moveSelectionUp(); });
        return true;
    case Qt::Key_Down:
        later([](PromptMenuViewModel &vm) { vm.moveSelectionDown(); });
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        later([](PromptMenuViewModel &vm) {
            printConsoleLine(QStringLiteral("Enter key pressed, selectedIndex: %1").arg(vm.selectedPromptIndex()));
            vm.selectPrompt(vm.selectedPromptIndex());
        });
        return true;
    default:
        return false;
    }
}

// Never swallows the click: a click outside the card closes the menu and still
// reaches what was clicked.
void PromptMenuView::handleClick(QObject *watched, QMouseEvent *event)
{
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || !m_viewModel.showPromptMenu() || !isVisible() || widget->window() != window())
        return;
    const QPoint local = mapFromGlobal(event->globalPosition().toPoint());
    if (rect().contains(local))
        return;
    QPointer<PromptMenuViewModel> viewModel(&m_viewModel);
    Later::call(this, [viewModel] {
        if (viewModel && viewModel->showPromptMenu())
            viewModel->hidePromptMenu();
    });
}
