#include "ui/settings/DictionaryPage.h"

#include "app/SystemSettingViewModel.h"
#include "model/Later.h"
#include "model/WhenFinished.h"
#include "ui/common/BusyIndicator.h"
#include "ui/common/FileDialog.h"
#include "ui/common/MessageBox.h"
#include "ui/common/SymbolIcons.h"
#include "ui/settings/DictionaryEntryDelegate.h"
#include "ui/settings/DictionaryEntryListModel.h"
#include "ui/settings/DictionaryEntryTable.h"
#include "ui/settings/ToggleSwitch.h"
#include "voice/DictionaryViewModel.h"

#include <QCheckBox>
#include <QFile>
#include <QHBoxLayout>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace {
const QString pageTitle = QStringLiteral("Dictionary");
const QString introText = QStringLiteral(
    "Configure word and character replacements for transcripts. These replacements will be applied automatically "
    "during transcription. CSV Format: Source, Target, Case Sensitive (0/1), Enabled (0/1). The first line is the "
    "header row. The real data will start from the second line.");
const QString enableText = QStringLiteral("Enable Dictionary Replacements");
const QString addEntryText = QStringLiteral("Add Entry");
const QString importText = QStringLiteral("Import");
const QString exportText = QStringLiteral("Export");
const QString searchText = QStringLiteral("Search");
const QString sourceText = QStringLiteral("Source");
const QString targetText = QStringLiteral("Target");
const QString caseText = QStringLiteral("Case");
const QString enabledText = QStringLiteral("Enabled");
const QString caseAllHelp = QStringLiteral("Toggle all case sensitive");
const QString enabledAllHelp = QStringLiteral("Toggle all enabled");
const QString noEntriesText = QStringLiteral("No dictionary entries yet");
const QString noMatchText = QStringLiteral("No matching entries");
const QString emptyHintText = QStringLiteral("Add entries to replace words or characters in your transcripts");
const QString alertTitle = QStringLiteral("Dictionary");
const QString importPanelText = QStringLiteral("Select a dictionary CSV file to import");
const QString exportPanelText = QStringLiteral("Export dictionary to CSV file");
const QString csvFilter = QStringLiteral("CSV files (*.csv)");
const QString exportFileName = QStringLiteral("dictionary.csv");
const QString importingText = QStringLiteral("Importing…");
const QString readingText = QStringLiteral("Reading the dictionary…");

constexpr int flagColumnWidth = 80;
constexpr int deleteColumnWidth = 40;

QLabel *cell(const QString &text, int width, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    if (width > 0)
        label->setFixedWidth(width);
    return label;
}
} // namespace

DictionaryPage::DictionaryPage(SystemSettingViewModel &settings, DictionaryViewModel &dictionary, QWidget *parent)
    : SettingsPageFrame(pageTitle, parent)
    , m_settings(settings)
    , m_dictionary(dictionary)
    , m_model(new DictionaryEntryListModel(dictionary, this))
    , m_enableSwitch(new ToggleSwitch)
    , m_addEntryButton(new QPushButton(addEntryText))
    , m_importButton(new QPushButton(importText))
    , m_exportButton(new QPushButton(exportText))
    , m_searchField(new QLineEdit)
    , m_caseAllCheckBox(new QCheckBox)
    , m_enabledAllCheckBox(new QCheckBox)
    , m_table(new DictionaryEntryTable)
    , m_tableBlock(new QWidget)
    , m_emptyState(new QWidget)
    , m_emptyHeadline(new QLabel(m_emptyState))
    , m_emptyHint(new QLabel(emptyHintText, m_emptyState))
    , m_readingState(new QWidget)
    , m_readingIndicator(new BusyIndicator(24, m_readingState))
    , m_readingLabel(new QLabel(readingText, m_readingState))
    , m_importBusy(new QWidget)
    , m_importProgress(new QProgressBar(m_importBusy))
{
    setObjectName(QStringLiteral("dictionaryPage"));
    m_enableSwitch->setObjectName(QStringLiteral("enableSwitch"));
    m_enableSwitch->setAccessibleName(enableText);
    m_addEntryButton->setObjectName(QStringLiteral("addEntryButton"));
    m_addEntryButton->setAccessibleName(addEntryText);
    m_importButton->setObjectName(QStringLiteral("importButton"));
    m_importButton->setAccessibleName(importText);
    m_exportButton->setObjectName(QStringLiteral("exportButton"));
    m_exportButton->setAccessibleName(exportText);
    m_searchField->setObjectName(QStringLiteral("searchField"));
    m_searchField->setAccessibleName(searchText);
    m_searchField->setPlaceholderText(searchText);
    m_searchField->setClearButtonEnabled(true);
    m_caseAllCheckBox->setObjectName(QStringLiteral("caseAllCheckBox"));
    m_caseAllCheckBox->setAccessibleName(caseAllHelp);
    m_caseAllCheckBox->setToolTip(caseAllHelp);
    m_enabledAllCheckBox->setObjectName(QStringLiteral("enabledAllCheckBox"));
    m_enabledAllCheckBox->setAccessibleName(enabledAllHelp);
    m_enabledAllCheckBox->setToolTip(enabledAllHelp);
    m_table->setObjectName(QStringLiteral("entryTable"));
    m_table->setAccessibleName(pageTitle);
    m_emptyState->setObjectName(QStringLiteral("emptyState"));
    m_emptyHeadline->setObjectName(QStringLiteral("emptyHeadline"));
    m_readingState->setObjectName(QStringLiteral("readingState"));
    m_readingIndicator->setObjectName(QStringLiteral("readingIndicator"));
    m_readingIndicator->setAccessibleName(readingText);
    m_readingLabel->setObjectName(QStringLiteral("readingLabel"));
    m_readingLabel->setAccessibleName(readingText);
    m_importBusy->setObjectName(QStringLiteral("importBusy"));
    m_importProgress->setObjectName(QStringLiteral("importProgress"));
    m_importProgress->setAccessibleName(importingText);
    m_importProgress->setRange(0, 1000);
    m_importProgress->setTextVisible(false);
    m_importProgress->setFixedWidth(160);

    m_table->setModel(m_model);
    m_table->setItemDelegate(new DictionaryEntryDelegate(
        [this](const QModelIndex &index) {
            const QString id = index.data(DictionaryEntryListModel::entryIdRole).toString();
            m_dictionary.deleteEntries({id});
        },
        m_table));
    m_table->horizontalHeader()->hide();
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(30);
    m_table->setShowGrid(false);
    m_table->setAlternatingRowColors(true);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::AllEditTriggers);
    m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->setColumnWidth(DictionaryEntryListModel::caseColumn, flagColumnWidth);
    m_table->setColumnWidth(DictionaryEntryListModel::enabledColumn, flagColumnWidth);
    m_table->setColumnWidth(DictionaryEntryListModel::deleteColumn, deleteColumnWidth);
    m_table->setColumnHidden(DictionaryEntryListModel::spaceColumn, true);
    m_table->horizontalHeader()->setStretchLastSection(false);
    m_table->horizontalHeader()->setMinimumSectionSize(0);
    m_table->viewport()->installEventFilter(this);

    buildLayout();
    bindViewModel();
}

DictionaryPage::~DictionaryPage() = default;

void DictionaryPage::addEntry()
{
    const std::optional<QString> added = m_dictionary.addEntry(QString(), QString(), false, true);
    if (!added)
        return;
    // The new row is where typing goes next: its Source field takes the focus.
    // It is nearly always the last: looked for from the end, so that a large
    // dictionary is not walked row by row.
    const DictionaryEntryList &entries = m_dictionary.entryList();
    for (qsizetype at = entries.size() - 1; at >= 0; --at) {
        if (entries.id(at) != *added)
            continue;
        const int row = m_model->rowOf(at);
        if (row < 0)
            return;
        const QModelIndex source = m_model->index(row, DictionaryEntryListModel::sourceColumn);
        m_table->scrollTo(source);
        m_table->setCurrentIndex(source);
        m_table->edit(source);
        if (QWidget *editor = m_table->indexWidget(source))
            editor->setFocus(Qt::OtherFocusReason);
        return;
    }
}

void DictionaryPage::buildLayout()
{
    useListForm();
    QLabel *intro = addIntro(introText);
    QFont caption = intro->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    intro->setFont(caption);

    auto *enableRow = new QHBoxLayout;
    enableRow->setContentsMargins(0, 4, 0, 4);
    auto *enableLabel = new QLabel(enableText);
    QFont medium = enableLabel->font();
    medium.setWeight(QFont::Medium);
    enableLabel->setFont(medium);
    enableRow->addWidget(enableLabel);
    enableRow->addStretch(1);
    enableRow->addWidget(m_enableSwitch);
    addListLayout(enableRow);

    auto *toolbar = new QHBoxLayout;
    toolbar->setSpacing(8);
    m_addEntryButton->setIcon(SymbolIcons::icon(QStringLiteral("plus")));
    m_importButton->setIcon(SymbolIcons::icon(QStringLiteral("arrow.down.doc")));
    m_exportButton->setIcon(SymbolIcons::icon(QStringLiteral("arrow.up.doc")));
    toolbar->addWidget(m_addEntryButton);
    toolbar->addWidget(m_importButton);
    toolbar->addWidget(m_exportButton);
    toolbar->addStretch(1);
    m_searchField->setFixedWidth(180);
    m_searchField->addAction(SymbolIcons::icon(QStringLiteral("magnifyingglass")), QLineEdit::TrailingPosition);
    toolbar->addWidget(m_searchField);
    addListLayout(toolbar);

    auto *busyRow = new QHBoxLayout(m_importBusy);
    busyRow->setContentsMargins(0, 0, 0, 0);
    busyRow->addWidget(new QLabel(importingText, m_importBusy));
    busyRow->addWidget(m_importProgress);
    busyRow->addStretch(1);
    m_importBusy->hide();
    addListWidget(m_importBusy);

    auto *empty = new QVBoxLayout(m_emptyState);
    empty->setContentsMargins(0, 40, 0, 40);
    empty->setSpacing(12);
    auto *book = new QLabel(m_emptyState);
    book->setPixmap(
        SymbolIcons::icon(QStringLiteral("book.closed"), palette().color(QPalette::PlaceholderText)).pixmap(48, 48));
    empty->addWidget(book, 0, Qt::AlignHCenter);
    m_emptyHeadline->setForegroundRole(QPalette::PlaceholderText);
    QFont headline = m_emptyHeadline->font();
    headline.setWeight(QFont::DemiBold);
    m_emptyHeadline->setFont(headline);
    empty->addWidget(m_emptyHeadline, 0, Qt::AlignHCenter);
    m_emptyHint->setForegroundRole(QPalette::PlaceholderText);
    m_emptyHint->setAlignment(Qt::AlignHCenter);
    m_emptyHint->setWordWrap(true);
    m_emptyHint->setFont(caption);
    empty->addWidget(m_emptyHint);
    addListWidget(m_emptyState);

    auto *reading = new QVBoxLayout(m_readingState);
    reading->setContentsMargins(0, 40, 0, 40);
    reading->setSpacing(12);
    reading->addWidget(m_readingIndicator, 0, Qt::AlignHCenter);
    m_readingLabel->setForegroundRole(QPalette::PlaceholderText);
    m_readingLabel->setAlignment(Qt::AlignHCenter);
    reading->addWidget(m_readingLabel);
    addListWidget(m_readingState);

    auto *block = new QVBoxLayout(m_tableBlock);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(4);
    auto *header = new QWidget(m_tableBlock);
    header->setAutoFillBackground(true);
    header->setBackgroundRole(QPalette::Button);
    m_headerRow = new QHBoxLayout(header);
    QHBoxLayout *headerRow = m_headerRow;
    headerRow->setContentsMargins(0, 4, 0, 4);
    headerRow->setSpacing(0);
    m_headerCells = {cell(sourceText, 140, header), cell(targetText, 140, header)};
    headerRow->addWidget(m_headerCells.at(0));
    headerRow->addWidget(m_headerCells.at(1));
    for (auto [text, box] : {std::pair{caseText, m_caseAllCheckBox}, std::pair{enabledText, m_enabledAllCheckBox}}) {
        auto *holder = new QWidget(header);
        holder->setFixedWidth(flagColumnWidth);
        m_headerCells.append(holder);
        auto *row = new QHBoxLayout(holder);
        // The set-all box stands right over the rows' boxes.
        row->setContentsMargins(0, 0, DictionaryEntryDelegate::checkTrailingMargin, 0);
        row->setSpacing(10);
        row->addStretch(1);
        QLabel *label = cell(text, 0, holder);
        label->setMinimumWidth(0);
        label->setMaximumWidth(QWIDGETSIZE_MAX);
        row->addWidget(label);
        row->addWidget(box);
        headerRow->addWidget(holder);
    }
    headerRow->addStretch(1);
    block->addWidget(header);
    m_table->setMinimumHeight(360);
    block->addWidget(m_table, 1);
    addListWidget(m_tableBlock);
    endList();
}

void DictionaryPage::bindViewModel()
{
    connect(&m_settings, &SystemSettingViewModel::enableDictionaryChanged, this, &DictionaryPage::refreshEnabled);
    connect(&m_dictionary, &DictionaryViewModel::entriesChanged, this, &DictionaryPage::refreshEntries);
    connect(&m_dictionary, &DictionaryViewModel::entryChanged, this, &DictionaryPage::entryChanged);
    connect(&m_dictionary, &DictionaryViewModel::importingChanged, this, &DictionaryPage::refreshImporting);
    connect(&m_dictionary, &DictionaryViewModel::importProgressChanged, this, &DictionaryPage::refreshImporting);
    connect(&m_dictionary, &DictionaryViewModel::importOutcomeChanged, this, &DictionaryPage::refreshImportOutcome);

    connect(m_enableSwitch, &ToggleSwitch::toggled, this, [this](bool on) {
        m_settings.setEnableDictionary(on);
        refreshEnabled();
    });
    connect(m_addEntryButton, &QPushButton::clicked, this, &DictionaryPage::addEntry);
    connect(m_importButton, &QPushButton::clicked, this, &DictionaryPage::showImportPanel);
    connect(m_exportButton, &QPushButton::clicked, this, &DictionaryPage::showExportPanel);
    connect(m_searchField, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_model->setFilterText(text);
        refreshEntries();
    });
    connect(m_model, &DictionaryEntryListModel::searchSettled, this, &DictionaryPage::refreshEntries);
    // Rows that come in above a word being typed (the stored entries read
    // while a new one was added) would push its editor out of sight.
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this] {
        if (m_table->indexWidget(m_table->currentIndex()))
            m_table->scrollTo(m_table->currentIndex());
    });
    connect(m_caseAllCheckBox, &QCheckBox::clicked, this, [this](bool checked) { setFlagOnShown(true, checked); });
    connect(m_enabledAllCheckBox, &QCheckBox::clicked, this, [this](bool checked) { setFlagOnShown(false, checked); });

    refreshEnabled();
    refreshEntries();
    refreshImporting();
}

QList<DictionaryEntry> DictionaryPage::filteredEntries() const
{
    QList<DictionaryEntry> shown;
    shown.reserve(m_model->rowCount());
    for (int row = 0; row < m_model->rowCount(); ++row)
        shown.append(m_model->entry(row));
    return shown;
}

void DictionaryPage::refreshEnabled()
{
    const QSignalBlocker blocker(m_enableSwitch);
    m_enableSwitch->setChecked(m_settings.enableDictionary().value_or(true));
}

void DictionaryPage::refreshEntries()
{
    recountShown();
    const bool searching = !m_searchField->text().isEmpty();
    m_emptyHeadline->setText(searching ? noMatchText : noEntriesText);
    m_emptyHint->setVisible(!searching);
    m_exportButton->setEnabled(m_dictionary.entryCount() > 0);
    refreshToggleAll();
}

void DictionaryPage::refreshToggleAll()
{
    const bool empty = m_tally.shown == 0;
    // Before the entries are read, none shown does not mean there are none:
    // a large dictionary takes seconds to read, and an empty table meanwhile
    // looks like a lost one.
    const bool unread = empty && m_dictionary.isReading();
    m_readingState->setVisible(unread);
    m_emptyState->setVisible(empty && !unread);
    m_tableBlock->setVisible(!empty);
    const QSignalBlocker caseBlocker(m_caseAllCheckBox);
    const QSignalBlocker enabledBlocker(m_enabledAllCheckBox);
    m_caseAllCheckBox->setChecked(!empty && m_tally.caseSensitive == m_tally.shown);
    m_enabledAllCheckBox->setChecked(!empty && m_tally.enabled == m_tally.shown);
}

void DictionaryPage::FlagTally::count(bool isCaseSensitive, bool isEnabled, int sign)
{
    shown += sign;
    caseSensitive += isCaseSensitive ? sign : 0;
    enabled += isEnabled ? sign : 0;
}

void DictionaryPage::recountShown()
{
    m_tally = {};
    const DictionaryEntryList &entries = m_dictionary.entryList();
    auto count = [&](qsizetype at) { m_tally.count(entries.isCaseSensitive(at), entries.isEnabled(at), 1); };
    if (!m_model->filtering()) {
        m_tally = {entries.size(), entries.caseSensitiveCount(), entries.enabledCount()};
    } else {
        for (qsizetype at : m_model->shownEntryRows())
            count(at);
    }
}

void DictionaryPage::entryChanged(qsizetype row, const DictionaryEntry &previous)
{
    if (m_model->matches(previous))
        m_tally.count(previous.isCaseSensitive, previous.isEnabled, -1);
    const DictionaryEntry now = m_dictionary.entry(row);
    if (m_model->matches(now))
        m_tally.count(now.isCaseSensitive, now.isEnabled, 1);
    refreshToggleAll();
}

bool DictionaryPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_table->viewport() && event->type() == QEvent::Resize && m_headerRow)
        layOutColumns();
    return SettingsPageFrame::eventFilter(watched, event);
}

void DictionaryPage::layOutColumns()
{
    // The two words share what the flags and the delete button leave, rather
    // than a gap opening before the delete button on a wide page; each heading
    // stands over its column.
    const int words = std::max(0, m_table->viewport()->width() - 2 * flagColumnWidth - deleteColumnWidth);
    m_table->setColumnWidth(DictionaryEntryListModel::sourceColumn, words / 2);
    m_table->setColumnWidth(DictionaryEntryListModel::targetColumn, words - words / 2);
    m_headerRow->setContentsMargins(m_table->viewport()->x(), 4, 0, 4);
    for (int column = 0; column < m_headerCells.size(); ++column)
        m_headerCells.at(column)->setFixedWidth(m_table->columnWidth(column));
}

void DictionaryPage::refreshImporting()
{
    const bool importing = m_dictionary.importing();
    m_importButton->setEnabled(!importing);
    m_importBusy->setVisible(importing);
    m_importProgress->setValue(int(m_dictionary.importProgress() * m_importProgress->maximum()));
}

void DictionaryPage::refreshImportOutcome()
{
    // Shown once, by the page that is on screen when it comes or that is shown next.
    const QString outcome = m_dictionary.importOutcome();
    if (outcome.isEmpty() || !isVisible())
        return;
    const bool failed = m_dictionary.importFailed();
    m_dictionary.acknowledgeImportOutcome();
    showAlert(outcome, failed);
    emit importFinished();
}

void DictionaryPage::showEvent(QShowEvent *event)
{
    SettingsPageFrame::showEvent(event);
    // After the page is on screen, so that the alert opens over it.
    Later::call(this, &DictionaryPage::refreshImportOutcome);
}

void DictionaryPage::setFlagOnShown(bool caseFlag, bool value)
{
    const QList<qsizetype> shown = m_model->shownEntryRows();
    if (caseFlag)
        m_dictionary.setCaseSensitiveAt(shown, value);
    else
        m_dictionary.setEnabledAt(shown, value);
    refreshToggleAll();
}

void DictionaryPage::showImportPanel()
{
    const QString path = FileDialog::openFileName(this, importPanelText, csvFilter);
    if (!path.isEmpty())
        importDictionary(path);
}

void DictionaryPage::showExportPanel()
{
    const QString path = FileDialog::saveFileName(this, exportPanelText, exportFileName, csvFilter);
    if (!path.isEmpty())
        exportDictionary(path);
}

void DictionaryPage::importDictionary(const QString &path)
{
    m_dictionary.importFile(path);
}

void DictionaryPage::exportDictionary(const QString &path)
{
    whenFinished(m_dictionary.exportFile(path), this, [this](const DictionaryViewModel::ExportResult &result) {
        if (!result.error.isEmpty()) {
            showAlert(QStringLiteral("Failed to export: ") + result.error, true);
            return;
        }
        showAlert(QStringLiteral("Successfully exported %1 entries").arg(result.count));
    });
}

void DictionaryPage::showAlert(const QString &message, bool failure)
{
    MessageBox::inform(this, alertTitle, message, failure ? MessageBox::Icon::warning : MessageBox::Icon::information);
}
