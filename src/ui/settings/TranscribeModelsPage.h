#pragma once

#include "ui/settings/SettingsPageFrame.h"

#include <QHash>

class QButtonGroup;
class QToolButton;
class QVBoxLayout;
class SystemSettingViewModel;
class ToggleSwitch;
class TranscribeModelRow;
class TranscribeModelsViewModel;

// The speech models by vendor: which is the default, which are downloaded, the
// language of each, and whether the default model is loaded at start. Failures
// of the model manager show in its alert.
class TranscribeModelsPage : public SettingsPageFrame
{
    Q_OBJECT

public:
    enum class ModelVendor { parakeet, whisper };

    TranscribeModelsPage(TranscribeModelsViewModel &models, SystemSettingViewModel &settings, QWidget *parent = nullptr);

    ModelVendor selectedVendor() const { return m_selectedVendor; }
    void setSelectedVendor(ModelVendor vendor);
    TranscribeModelRow *rowFor(const QString &modelId) const { return m_rows.value(modelId); }

private:
    void buildLayout();
    void bindViewModel();
    ModelVendor vendorInUse() const;
    void refreshPreload();
    void refreshRows();
    void refreshRow(const QString &modelId);
    void showActiveError();

    TranscribeModelsViewModel &m_models;
    SystemSettingViewModel &m_settings;
    ModelVendor m_selectedVendor = ModelVendor::parakeet;
    ToggleSwitch *const m_preloadSwitch;
    QWidget *const m_vendorPicker;
    QButtonGroup *const m_vendorGroup;
    QWidget *const m_rowColumn;
    QVBoxLayout *const m_rowLayout;
    QHash<QString, TranscribeModelRow *> m_rows;
    bool m_showingError = false;
};
