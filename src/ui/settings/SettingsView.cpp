#include "ui/settings/SettingsView.h"

#include "ui/common/SymbolIcons.h"
#include "ui/settings/AboutPage.h"
#include "ui/settings/AIServicesPage.h"
#include "ui/settings/GeneralPage.h"
#include "ui/settings/DictationPromptsPage.h"
#include "ui/settings/DictionaryPage.h"
#include "ui/settings/TranscribeModelsPage.h"
#include "ui/settings/SettingsPageFrame.h"
#include "ui/settings/SystemPromptsPage.h"
#include "ui/settings/UserPromptsPage.h"
#include "ui/settings/VoiceInputPage.h"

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
const QString sidebarStyle = QStringLiteral("QTreeWidget { padding: 8px 6px; }"
                                            "QTreeWidget::item { padding: 3px 6px; }");
constexpr int destinationRole = Qt::UserRole + 1;
constexpr int sidebarWidth = 200;

} // namespace

SettingsView::SettingsView(SettingsDestination initialDestination, const SettingsEnvironment &environment,
                           QWidget *parent)
    : QDialog(parent)
    , m_environment(environment)
    , m_initialDestination(initialDestination)
    , m_sidebar(new QTreeWidget(this))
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
    m_sidebar->setStyleSheet(sidebarStyle);
    m_sidebar->setBackgroundRole(QPalette::Window);
    m_sidebar->viewport()->setBackgroundRole(QPalette::Window);
    for (const auto &[header, destinations] : sidebarSections()) {
        // Headers and rows are siblings: a header is neither selectable nor
        // reachable with the arrow keys, and must not disable its rows.
        auto *section = new QTreeWidgetItem(m_sidebar, {header});
        section->setFlags(Qt::NoItemFlags);
        section->setSizeHint(0, QSize(0, 30));
        section->setTextAlignment(0, Qt::AlignLeft | Qt::AlignBottom);
        QFont font = m_sidebar->font();
        font.setPointSizeF(font.pointSizeF() * 0.85);
        font.setWeight(QFont::DemiBold);
        section->setFont(0, font);
        for (SettingsDestination destination : destinations) {
            auto *row = new QTreeWidgetItem(m_sidebar, {title(destination)});
            row->setData(0, destinationRole, static_cast<int>(destination));
            row->setData(0, Qt::AccessibleTextRole, title(destination));
            row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        }
    }
    m_sidebar->expandAll();
    refreshSidebarIcons();

    buildLayout();
    bindViewModel();
    showPage(currentDestination());
}

QString SettingsView::title(SettingsDestination destination)
{
    return settingsDestinationTitle(destination);
}

QString SettingsView::iconName(SettingsDestination destination)
{
    return settingsDestinationIcon(destination);
}

QList<QPair<QString, QList<SettingsDestination>>> SettingsView::sidebarSections()
{
    using D = SettingsDestination;
    return {
        {QStringLiteral("General"), {D::general}},
        {QStringLiteral("Voice & Transcription"), {D::voiceInput, D::transcription, D::dictionary}},
        {QStringLiteral("AI & Prompts"), {D::aiServices, D::systemPrompts, D::userPrompts, D::dictationPrompts}},
        {QStringLiteral("App"), {D::about}},
    };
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
            row->setIcon(0, SymbolIcons::icon(iconName(static_cast<SettingsDestination>(row->data(0, destinationRole).toInt()))));
    }
}

void SettingsView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange) {
        // A style sheet holds on to the palette the tree was polished with: the
        // tree stayed light in a dark theme, its light icons unseen on it.
        // Polished anew, it takes the new palette.
        m_sidebar->setStyleSheet(QString());
        m_sidebar->setStyleSheet(sidebarStyle);
        refreshSidebarIcons();
    }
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
    const SettingsEnvironment &env = m_environment;
    switch (destination) {
    case SettingsDestination::general:
        if (env.systemSettings)
            return new GeneralPage(*env.systemSettings);
        break;
    case SettingsDestination::aiServices:
        if (env.aiServices && env.systemSettings)
            return new AIServicesPage(*env.aiServices, *env.systemSettings);
        break;
    case SettingsDestination::voiceInput:
        if (env.systemSettings && env.prompts && env.aiServices)
            return new VoiceInputPage(*env.systemSettings, *env.prompts, *env.aiServices, env.voiceInput);
        break;
    case SettingsDestination::transcription:
        if (env.transcribeModels && env.systemSettings)
            return new TranscribeModelsPage(*env.transcribeModels, *env.systemSettings);
        break;
    case SettingsDestination::dictionary:
        if (env.dictionary && env.systemSettings)
            return new DictionaryPage(*env.systemSettings, *env.dictionary);
        break;
    case SettingsDestination::systemPrompts:
        if (env.prompts)
            return new SystemPromptsPage(*env.prompts);
        break;
    case SettingsDestination::userPrompts:
        if (env.prompts)
            return new UserPromptsPage(*env.prompts);
        break;
    case SettingsDestination::dictationPrompts:
        if (env.prompts && env.systemSettings)
            return new DictationPromptsPage(*env.prompts, *env.systemSettings);
        break;
    case SettingsDestination::about: {
        auto *page = new AboutPage(env.updater, env.openUrl);
        connect(page, &AboutPage::showLogRequested, this, [this] {
            emit showLogRequested();
            if (m_environment.showLog)
                m_environment.showLog(this);
        });
        return page;
    }
    default:
        break;
    }
    return new SettingsPageFrame(title(destination));
}
