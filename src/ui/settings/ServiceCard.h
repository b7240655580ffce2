#pragma once

#include "model/AIServiceInstance.h"
#include "ui/settings/SettingsCard.h"

#include <QUuid>

class WarningRow;
class AIServiceViewModel;
class BusyIndicator;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class SystemSettingViewModel;

// One AI service: the header (icon, name, default badge or "Set Default", and
// for stored services the open/close chevron and delete) and, while open, the
// fields the provider needs. The fields are the card's own copies, taken once;
// every change of any of them writes all of them back at once.
class ServiceCard : public SettingsCard
{
    Q_OBJECT

public:
    ServiceCard(const AIServiceInstance &service, AIServiceViewModel &services, SystemSettingViewModel &settings,
                QWidget *parent = nullptr);

    QUuid serviceId() const { return m_serviceId; }
    bool isExpanded() const;

    // The header click: opens or closes a stored service's card; opening a local
    // provider's card loads its model list.
    void toggleExpanded();
    void saveChanges();
    void setAsDefault();
    void refreshModelList();
    // Asks first; refuses while voice input uses the service.
    void requestDelete();

    QStringList availableModels() const;
    bool isLocalProvider() const;
    bool isUsedForVoiceInput() const;

    // Header texts and badge follow the record as the registry holds it now.
    void refreshFromRecord();

    // Whether a service's card is open lives for the run, across refetches and
    // page changes, and is closed again after a restart.
    static bool isExpandedFor(const QUuid &id);

private:
    void buildLayout();
    void bindViewModel();
    void setExpanded(bool expanded);
    void refreshExpanded();
    void refreshModels();
    void refreshLoading();
    void refreshKeyVisibility();
    void refreshKeyStatus();
    void refreshIcons();
    void write(bool makeDefault);
    void confirmDelete();
    // The record as the registry holds it now (the card's service by id).
    AIServiceInstance currentRecord() const;
    bool isOnDevice() const;
    bool isLoadingModels() const;

    void changeEvent(QEvent *event) override;

    AIServiceViewModel &m_services;
    SystemSettingViewModel &m_settings;
    const QUuid m_serviceId;
    const AIServiceProvider m_provider;

    QString m_name;
    QString m_modelName;
    QString m_apiKey;
    QString m_endpointURL;
    bool m_showApiKey = false;
    // The key field holds text that was refused (a control character inside).
    bool m_keyRefused = false;
    // The key was still on its way from the keyring when the card was made.
    bool m_keyPending = false;

    QLabel *const m_iconLabel;
    QLabel *const m_titleLabel;
    QLabel *m_subtitleLabel = nullptr;
    QWidget *const m_defaultBadge;
    QLabel *const m_defaultIconLabel;
    QPushButton *const m_setDefaultButton;
    QToolButton *m_chevronButton = nullptr;
    QToolButton *m_deleteButton = nullptr;
    WarningRow *m_warningBlock = nullptr;
    QWidget *m_fieldsBlock = nullptr;
    QLineEdit *m_nameField = nullptr;
    QComboBox *m_modelPicker = nullptr;
    QToolButton *m_refreshButton = nullptr;
    BusyIndicator *m_refreshIndicator = nullptr;
    QLineEdit *m_endpointField = nullptr;
    QLineEdit *m_apiKeyField = nullptr;
    QToolButton *m_revealKeyButton = nullptr;
    QLabel *m_keyStatusLabel = nullptr;
    QLabel *m_modelListStatusLabel = nullptr;
};
