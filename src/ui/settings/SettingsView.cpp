#include "ui/settings/SettingsView.h"

#include "ui/common/PointerTrackingView.h"
#include "ui/common/SymbolIcons.h"
#include "ui/settings/SettingsPageFrame.h"
#include "ui/settings/SettingsPages.h"

#include <QAbstractButton>
#include <QEvent>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
const QString settingsTitle = QStringLiteral("Settings");
constexpr int destinationRole = Qt::UserRole + 1;
constexpr int sidebarWidth = 200;

} // namespace

SettingsView::SettingsView(SettingsDestination initialDestination, const SettingsEnvironment &environment, QWidget *parent)
    : QDialog(parent)
    , m_environment(environment)
    , m_initialDestination(initialDestination)
    , m_sidebar(new PointerTrackingView<QTreeWidget>(this))
    , m_detail(new QWidget(this))
{
    setObjectName(QStringLiteral("settingsView"));
    setWindowTitle(settingsTitle);
    setWindowModality(Qt::WindowModal);
    setMinimumSize(800, 600);
    resize(800, 600);
    setSizeGripEnabled(true);

    m_sidebar->setObjectName(QStringLiteral("sidebar"));
    m_sidebar->setAccessibleName(settingsTitle);
    m_sidebar->setFixedWidth(sidebarWidth);
    m_sidebar->setHeaderHidden(true);
    m_sidebar->setRootIsDecorated(false);
    m_sidebar->setIndentation(0);
    m_sidebar->setItemsExpandable(false);
    m_sidebar->setSelectionMode(QAbstractItemView::SingleSelection);
    m_sidebar->setFrameShape(QFrame::NoFrame);
    m_sidebar->setIconSize(QSize(16, 16));
    m_sidebar->setBackgroundRole(QPalette::Window);
    m_sidebar->viewport()->setBackgroundRole(QPalette::Window);
    // Rows are measured as they are added: the style sheet's row padding must
    // already hold for the tree then, not only from its first showing.
    m_sidebar->ensurePolished();
    QString sectionShown;
    for (const SettingsPage &page : SettingsPages::all()) {
        if (page.sectionText() != sectionShown) {
            sectionShown = page.sectionText();
            // Headers and rows are siblings: a header is neither selectable nor
            // reachable with the arrow keys, and must not disable its rows.
            auto *section = new QTreeWidgetItem(m_sidebar, {sectionShown});
            section->setFlags(Qt::NoItemFlags);
            section->setSizeHint(0, QSize(0, 30));
            section->setTextAlignment(0, Qt::AlignLeft | Qt::AlignBottom);
            QFont font = m_sidebar->font();
            font.setPointSizeF(font.pointSizeF() * 0.85);
            font.setWeight(QFont::DemiBold);
            section->setFont(0, font);
        }
        auto *row = new QTreeWidgetItem(m_sidebar, {page.titleText()});
        row->setData(0, destinationRole, static_cast<int>(page.destination));
        row->setData(0, Qt::AccessibleTextRole, page.titleText());
        row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    }
    m_sidebar->expandAll();
    refreshSidebarIcons();

    buildLayout();
    bindViewModel();
    showPage(currentDestination());
}

void SettingsView::buildLayout()
{
    auto *detailLayout = new QVBoxLayout(m_detail);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    detailLayout->setSpacing(0);

    auto *split = new QHBoxLayout(this);
    split->setContentsMargins(0, 0, 0, 0);
    split->setSpacing(0);
    split->addWidget(m_sidebar);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    split->addWidget(divider);
    split->addWidget(m_detail, 1);
}

void SettingsView::bindViewModel()
{
    connect(m_sidebar, &QTreeWidget::itemSelectionChanged, this, [this] {
        const QList<QTreeWidgetItem *> selected = m_sidebar->selectedItems();
        if (selected.isEmpty())
            setSelection(std::nullopt);
        else
            setSelection(static_cast<SettingsDestination>(selected.first()->data(0, destinationRole).toInt()));
    });
    if (SettingsNavigationState *navigation = m_environment.navigation) {
        connect(navigation, &SettingsNavigationState::initSettingsTabChanged, this, [this, navigation] {
            if (m_shownOnce)
                setSelection(navigation->initSettingsTab());
        });
        connect(this, &QDialog::finished, navigation, [navigation] { navigation->setShowSettingsSheet(false); });
    }
}

void SettingsView::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    if (!m_selection)
        setSelection(m_initialDestination);
}

void SettingsView::keyPressEvent(QKeyEvent *event)
{
    // Return in a text field of a page triggers nothing; on a focused button it
    // presses that button. The window has no default button.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (auto *button = qobject_cast<QAbstractButton *>(focusWidget()))
            button->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void SettingsView::setSelection(std::optional<SettingsDestination> selection)
{
    const SettingsDestination before = currentDestination();
    m_selection = selection;
    refreshSidebarSelection();
    if (currentDestination() != before || !m_page)
        showPage(currentDestination());
}

void SettingsView::refreshSidebarSelection()
{
    const QSignalBlocker blocker(m_sidebar);
    m_sidebar->clearSelection();
    if (!m_selection)
        return;
    for (int r = 0; r < m_sidebar->topLevelItemCount(); ++r) {
        QTreeWidgetItem *row = m_sidebar->topLevelItem(r);
        if (row->data(0, destinationRole).isValid()
            && row->data(0, destinationRole).toInt() == static_cast<int>(*m_selection)) {
            row->setSelected(true);
            m_sidebar->setCurrentItem(row, 0, QItemSelectionModel::NoUpdate);
        }
    }
}

void SettingsView::refreshSidebarIcons()
{
    for (int r = 0; r < m_sidebar->topLevelItemCount(); ++r) {
        QTreeWidgetItem *row = m_sidebar->topLevelItem(r);
        if (row->data(0, destinationRole).isValid())
            row->setIcon(
                0,
                SymbolIcons::icon(
                    SettingsPages::of(static_cast<SettingsDestination>(row->data(0, destinationRole).toInt())).iconName()));
    }
}

void SettingsView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        refreshSidebarIcons();
    QDialog::changeEvent(event);
}

void SettingsView::showPage(SettingsDestination destination)
{
    // Each visit builds the page anew: what was typed on the page left behind is
    // dropped, stored data is not.
    if (m_page) {
        m_page->hide();
        m_page->deleteLater();
    }
    m_page = createPage(destination);
    m_page->setParent(m_detail);
    m_detail->layout()->addWidget(m_page);
    connect(m_page, &SettingsPageFrame::closeRequested, this, &QDialog::accept);
    m_page->show();
}

SettingsPageFrame *SettingsView::createPage(SettingsDestination destination)
{
    const SettingsPage &page = SettingsPages::of(destination);
    if (SettingsPageFrame *made = page.make(m_environment))
        return made;
    return new SettingsPageFrame(page.titleText());
}
