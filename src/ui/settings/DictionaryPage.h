#pragma once

#include "model/DictionaryEntry.h"
#include "ui/settings/SettingsPageFrame.h"

class BusyIndicator;
class DictionaryEntryListModel;
class DictionaryViewModel;
class QCheckBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableView;
class SystemSettingViewModel;
class ToggleSwitch;

// The replacement dictionary: the on/off switch, the entry table with inline
// editing, search, the set-all checkboxes and CSV import and export. Every
// change is stored at once.
class DictionaryPage : public SettingsPageFrame
{
    Q_OBJECT

public:
    DictionaryPage(SystemSettingViewModel &settings, DictionaryViewModel &dictionary, QWidget *parent = nullptr);
    ~DictionaryPage() override;

    // The entries the table shows now (all, or those matching the search).
    QList<DictionaryEntry> filteredEntries() const;
    void showImportPanel();
    void showExportPanel();
    // Hands the chosen file to the dictionary, which imports it in the
    // background; the alert "Dictionary" reports the outcome, on this page or,
    // when it was closed meanwhile, the next time the page is shown.
    void importDictionary(const QString &path);
    // Hands the chosen file to the dictionary, which writes it in the
    // background; the alert "Dictionary" follows once it is written.
    void exportDictionary(const QString &path);

signals:
    // An import finished and its alert was shown.
    void importFinished();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // How many shown entries there are and how many have each flag set: the
    // set-all checkboxes follow it edit by edit, without a pass over the table.
    struct FlagTally {
        qsizetype shown = 0;
        qsizetype caseSensitive = 0;
        qsizetype enabled = 0;
        void count(bool isCaseSensitive, bool isEnabled, int sign);
    };

    void buildLayout();
    void addEntry();
    void bindViewModel();
    void refreshEnabled();
    void refreshEntries();
    void refreshToggleAll();
    void layOutColumns();
    void refreshImporting();
    void refreshImportOutcome();
    void recountShown();
    void entryChanged(qsizetype row, const DictionaryEntry &previous);
    void setFlagOnShown(bool caseFlag, bool value);
    // A failure is told with a warning icon, anything else with an information icon.
    void showAlert(const QString &message, bool failure = false);

    SystemSettingViewModel &m_settings;
    DictionaryViewModel &m_dictionary;
    DictionaryEntryListModel *const m_model;
    ToggleSwitch *const m_enableSwitch;
    QPushButton *const m_addEntryButton;
    QPushButton *const m_importButton;
    QPushButton *const m_exportButton;
    QLineEdit *const m_searchField;
    QCheckBox *const m_caseAllCheckBox;
    QCheckBox *const m_enabledAllCheckBox;
    QTableView *const m_table;
    QWidget *const m_tableBlock;
    QWidget *const m_emptyState;
    QLabel *const m_emptyHeadline;
    QLabel *const m_emptyHint;
    QWidget *const m_readingState;
    BusyIndicator *const m_readingIndicator;
    QLabel *const m_readingLabel;
    QWidget *const m_importBusy;
    QProgressBar *const m_importProgress;
    FlagTally m_tally;
    // The heading row, and its cells in the order of the table's columns.
    QHBoxLayout *m_headerRow = nullptr;
    QList<QWidget *> m_headerCells;
};
