#pragma once

#include "model/LanguageOption.h"
#include "model/TranscribeModel.h"

#include <QWidget>

class WarningRow;
class QComboBox;
class QMenu;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class SystemSettingViewModel;
class TranscribeModelsViewModel;

// One speech model: name and summary, the Default badge or "Set Default", the
// languages, the language menu (or, for the on-device model, the locale picker)
// and the download state: a download button, a progress bar with Cancel while
// downloading, or Remove once downloaded.
class TranscribeModelRow : public QWidget
{
    Q_OBJECT

public:
    TranscribeModelRow(const TranscribeModel &model, TranscribeModelsViewModel &models,
                       SystemSettingViewModel &settings, QWidget *parent = nullptr);

    QString modelId() const { return m_modelId; }
    void refreshFromModel();
    void refreshProgress(qint64 received, qint64 total);
    // The row's context menu: "Show in File Manager" while the model has a
    // folder; null otherwise. The caller owns it.
    QMenu *makeContextMenu();

    // The language menu's options and the code it shows as current.
    static QList<LanguageOption> languageOptions(const TranscribeModel &model);
    static QString currentLanguage(const TranscribeModel &model);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void buildLayout();
    void bindViewModel();
    void refreshIcons();
    void refreshLocale();
    std::optional<TranscribeModel> currentModel() const;
    bool isOnDevice() const;

    TranscribeModelsViewModel &m_models;
    SystemSettingViewModel &m_settings;
    const QString m_modelId;
    const TranscribeModelType m_type;

    QLabel *const m_nameLabel;
    QLabel *const m_summaryLabel;
    QWidget *const m_defaultBadge;
    QLabel *const m_defaultIconLabel;
    QPushButton *const m_setDefaultButton;
    WarningRow *m_warningRow = nullptr;
    QLabel *const m_languagesLabel;
    QComboBox *m_localePicker = nullptr;
    QPushButton *m_languageMenuButton = nullptr;
    QProgressBar *m_downloadProgress = nullptr;
    QToolButton *m_cancelDownloadButton = nullptr;
    QToolButton *m_downloadButton = nullptr;
};
