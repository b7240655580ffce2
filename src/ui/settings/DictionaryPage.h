#pragma once

#include "model/DictionaryEntry.h"
#include "ui/settings/DictionaryCsv.h"
#include "ui/settings/SettingsPageFrame.h"

#include <QFutureWatcher>

class BusyIndicator;
class DictionaryEntryListModel;
class DictionaryViewModel;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSortFilterProxyModel;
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
    // The outcome of a chosen file, as the alert "Dictionary" reports it.
    void importDictionary(const QString &path);
    void exportDictionary(const QString &path);

signals:
    // An import finished and its alert was shown.
    void importFinished();

private:
    void buildLayout();
    void bindViewModel();
    void refreshEnabled();
    void refreshEntries();
    void refreshToggleAll();
    void setFlagOnShown(bool caseFlag, bool value);
    void finishImport();
    void showAlert(const QString &message);

    SystemSettingViewModel &m_settings;
    DictionaryViewModel &m_dictionary;
    DictionaryEntryListModel *m_model;
    QSortFilterProxyModel *m_filter;
    ToggleSwitch *m_enableSwitch;
    QPushButton *m_addEntryButton;
    QPushButton *m_importButton;
    QPushButton *m_exportButton;
    QLineEdit *m_searchField;
    QCheckBox *m_caseAllCheckBox;
    QCheckBox *m_enabledAllCheckBox;
    QTableView *m_table;
    QWidget *m_tableBlock;
    QWidget *m_emptyState;
    QLabel *m_emptyHeadline;
    QLabel *m_emptyHint;
    QWidget *m_importBusy;
    BusyIndicator *m_importIndicator;
    QFutureWatcher<std::expected<QList<DictionaryCsv::Row>, QString>> m_importWatcher;
};
