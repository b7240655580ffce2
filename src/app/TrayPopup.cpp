#include "app/TrayPopup.h"

#include "app/AccessiblePopups.h"
#include "model/StringExtensions.h"

#include <QAction>
#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString placeholderText = QStringLiteral("Type a note...");
const QString allNotesText = QStringLiteral("All Notes");
const QString eventText = QStringLiteral("Event");
const QString sendText = QStringLiteral("Send");
const QString openText = QStringLiteral("Open Quillovane");
const QString quitText = QStringLiteral("Quit");
const QString categoryText = QStringLiteral("Category");
// The main window's composer sends on Return; here Return starts a new line.
const QString sendKeyHint = QStringLiteral("Ctrl+Return to send");

constexpr int popupWidth = 280;

QFrame *divider(QWidget *parent, int indent = 0)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setContentsMargins(indent, 0, 0, 0);
    line->setObjectName(QStringLiteral("divider"));
    return line;
}

} // namespace

TrayPopup::TrayPopup(const QList<Category> &categories, IconLookup icons, QWidget *parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint)
    , m_categories(categories)
    , m_icons(std::move(icons))
    , m_textInput(new QPlainTextEdit(this))
    , m_editorText(m_textInput)
    , m_categoryMenu(new QPushButton(this))
    , m_eventToggle(new QCheckBox(eventText, this))
    , m_sendButton(new QToolButton(this))
    , m_sendKeyHint(new QLabel(sendKeyHint, this))
    , m_openMainWindowButton(
          makeMenuItemButton(openText, QStringLiteral("app.badge"), QStringLiteral("openMainWindowButton")))
    , m_quitButton(makeMenuItemButton(quitText, QStringLiteral("power"), QStringLiteral("quitButton")))
{
    for (const Category &category : categories)
        m_existingCategoryIds.append(category.id);
    setObjectName(QStringLiteral("trayPopup"));
    setWindowTitle(QStringLiteral("Quick note"));
    setAccessibleName(windowTitle());
    // A person who cannot see it finds its controls as those of a window.
    AccessiblePopups::expose(this);
    buildLayout();
    bindViewModel();
    refreshCategoryMenu();
    refreshSendButton();
    refreshIcons();
    refreshRowHover();
}

QToolButton *TrayPopup::makeMenuItemButton(const QString &title, const QString &symbol, const QString &name)
{
    auto *button = new QToolButton(this);
    button->setObjectName(name);
    button->setAccessibleName(title);
    button->setText(title);
    button->setProperty("symbol", symbol);
    button->setIconSize(QSize(16, 16));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

void TrayPopup::buildLayout()
{
    setFixedWidth(popupWidth);

    m_textInput->setObjectName(QStringLiteral("textInput"));
    m_textInput->setAccessibleName(placeholderText);
    m_textInput->setPlaceholderText(placeholderText);
    m_textInput->setFixedHeight(80);
    m_textInput->setTabChangesFocus(true);

    m_categoryMenu->setObjectName(QStringLiteral("categoryMenu"));
    m_categoryMenu->setAccessibleName(categoryText);
    // As wide as its label, which starts at the leading edge with the menu's arrow
    // after it, centred on the text line.
    m_categoryMenu->setFlat(true);
    m_categoryMenu->setMaximumWidth(popupWidth / 2);
    m_categoryMenu->setMenu(new QMenu(m_categoryMenu));
    QFont footnote = m_categoryMenu->font();
    footnote.setPointSizeF(footnote.pointSizeF() * 0.9);
    m_categoryMenu->setFont(footnote);

    m_eventToggle->setObjectName(QStringLiteral("eventToggle"));
    m_eventToggle->setAccessibleName(eventText);

    m_sendButton->setObjectName(QStringLiteral("sendButton"));
    m_sendButton->setAccessibleName(sendText);
    m_sendButton->setToolTip(sendText + QStringLiteral(" (Ctrl+Return)"));
    m_sendButton->setIconSize(QSize(24, 24));
    m_sendButton->setAutoRaise(true);

    m_sendKeyHint->setObjectName(QStringLiteral("sendKeyHint"));
    m_sendKeyHint->setForegroundRole(QPalette::PlaceholderText);
    m_sendKeyHint->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont caption = m_sendKeyHint->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_sendKeyHint->setFont(caption);
    m_textInput->setAccessibleDescription(sendKeyHint);

    auto *controls = new QHBoxLayout;
    controls->setSpacing(0);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->addWidget(m_categoryMenu);
    controls->addStretch(1);
    controls->addWidget(m_eventToggle);
    controls->addSpacing(6);
    controls->addWidget(m_sendButton);

    auto *top = new QVBoxLayout;
    top->setSpacing(8);
    top->setContentsMargins(10, 20, 10, 10);
    top->addWidget(m_textInput);
    top->addWidget(m_sendKeyHint);
    top->addLayout(controls);

    auto *footer = new QVBoxLayout;
    footer->setSpacing(0);
    footer->setContentsMargins(0, 4, 0, 4);
    footer->addWidget(m_openMainWindowButton);
    footer->addWidget(divider(this, 12));
    footer->addWidget(m_quitButton);

    auto *column = new QVBoxLayout(this);
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);
    column->addLayout(top);
    column->addWidget(divider(this));
    column->addLayout(footer);
}

void TrayPopup::bindViewModel()
{
    connect(m_textInput, &QPlainTextEdit::textChanged, this, &TrayPopup::refreshSendButton);
    connect(m_sendButton, &QToolButton::clicked, this, &TrayPopup::submit);
    auto *sendShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    sendShortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(sendShortcut, &QShortcut::activated, this, &TrayPopup::submit);
    auto *sendShortcutKeypad = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), this);
    sendShortcutKeypad->setContext(Qt::WidgetWithChildrenShortcut);
    connect(sendShortcutKeypad, &QShortcut::activated, this, &TrayPopup::submit);
    connect(m_openMainWindowButton, &QToolButton::clicked, this, &TrayPopup::openMainWindowRequested);
    connect(m_quitButton, &QToolButton::clicked, this, &TrayPopup::quitRequested);

    QMenu *menu = m_categoryMenu->menu();
    QAction *allNotes = menu->addAction(allNotesText);
    allNotes->setObjectName(QStringLiteral("allNotesAction"));
    connect(allNotes, &QAction::triggered, this, [this] { selectCategory(std::nullopt); });
    menu->addSeparator();
    for (const Category &category : std::as_const(m_categories)) {
        QAction *action = menu->addAction(escapedMnemonics(category.name));
        action->setObjectName(QStringLiteral("categoryAction:") + category.id.toString(QUuid::WithoutBraces));
        const QUuid id = category.id;
        connect(action, &QAction::triggered, this, [this, id] { selectCategory(id); });
    }
}

void TrayPopup::changeEvent(QEvent *event)
{
    // Icons are tinted to the palette's text colour when they are made.
    if (event->type() == QEvent::PaletteChange) {
        refreshIcons();
        refreshRowHover();
    }
    QWidget::changeEvent(event);
}

void TrayPopup::refreshRowHover()
{
    // A tint of the accent, which no palette role holds: a sheet of the rows' own.
    QColor tint = palette().color(QPalette::Highlight);
    tint.setAlphaF(0.1f);
    const QString sheet = QStringLiteral("QToolButton:hover { background: rgba(%1, %2, %3, %4); }")
                              .arg(tint.red())
                              .arg(tint.green())
                              .arg(tint.blue())
                              .arg(tint.alpha());
    for (QToolButton *row : {m_openMainWindowButton, m_quitButton}) {
        if (row->styleSheet() != sheet)
            row->setStyleSheet(sheet);
    }
}

void TrayPopup::refreshIcons()
{
    if (!m_icons)
        return;
    m_sendButton->setIcon(m_icons(QStringLiteral("arrow.up.circle.fill")));
    for (QToolButton *row : {m_openMainWindowButton, m_quitButton})
        row->setIcon(m_icons(row->property("symbol").toString()));
    const QIcon tag = m_icons(QStringLiteral("tag.fill"));
    for (QAction *action : m_categoryMenu->menu()->actions()) {
        if (action->objectName().startsWith(QStringLiteral("categoryAction:")))
            action->setIcon(tag);
    }
    refreshCategoryMenu();
}

void TrayPopup::setExistingCategories(const QList<Category> &categories)
{
    m_existingCategoryIds.clear();
    for (const Category &category : categories)
        m_existingCategoryIds.append(category.id);
    if (m_selectedCategoryId && !categoryExists(*m_selectedCategoryId))
        selectCategory(std::nullopt);
}

bool TrayPopup::categoryExists(const QUuid &id) const
{
    return m_existingCategoryIds.contains(id);
}

void TrayPopup::selectCategory(const std::optional<QUuid> &id)
{
    // A note never goes where the button says it won't: a category deleted
    // after the menu was built is offered still, but choosing it is "All Notes".
    m_selectedCategoryId = id && categoryExists(*id) ? id : std::nullopt;
    refreshCategoryMenu();
}

void TrayPopup::refreshCategoryMenu()
{
    const Category *selected = nullptr;
    if (m_selectedCategoryId) {
        for (const Category &category : std::as_const(m_categories)) {
            if (category.id == *m_selectedCategoryId)
                selected = &category;
        }
    }
    m_categoryMenu->setText(selected ? escapedMnemonics(selected->name) : allNotesText);
    m_categoryMenu->setIcon(selected && m_icons ? m_icons(QStringLiteral("tag.fill")) : QIcon());
}

void TrayPopup::refreshSendButton()
{
    const bool empty = m_editorText.text().isEmpty();
    // Disabled, the icon is drawn greyed: the secondary colour while empty.
    m_sendButton->setEnabled(!empty);
}

QString TrayPopup::textInput()
{
    return m_editorText.text();
}

bool TrayPopup::isEventMode() const
{
    return m_eventToggle->isChecked();
}

void TrayPopup::submit()
{
    const QString text = m_editorText.text();
    if (text.isEmpty())
        return;
    // The text goes as typed; the category and the switch stay for the next note.
    emit submitted(text, m_selectedCategoryId, m_eventToggle->isChecked());
    m_editorText.setText(QString());
}

void TrayPopup::popUpAt(const QRect &anchor)
{
    adjustSize();
    const QSize size = sizeHint().expandedTo(QSize(popupWidth, 0));
    QScreen *screen = QGuiApplication::screenAt(anchor.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), size);
    // Below the anchor when there is room (a tray at the top), else above it.
    QPoint pos(anchor.center().x() - size.width() / 2, anchor.bottom() + 1);
    if (pos.y() + size.height() > area.bottom())
        pos.setY(anchor.top() - size.height());
    pos.setX(std::clamp(pos.x(), area.left(), std::max(area.left(), area.right() - size.width())));
    pos.setY(std::clamp(pos.y(), area.top(), std::max(area.top(), area.bottom() - size.height())));
    move(pos);
    show();
    raise();
    activateWindow();
    m_textInput->setFocus(Qt::PopupFocusReason);
}
