#pragma once

#include "model/AIServiceInstance.h"
#include "ui/settings/SettingsPageFrame.h"

#include <QHash>
#include <QUuid>

class AIServiceViewModel;
class QComboBox;
class QPushButton;
class QVBoxLayout;
class ServiceCard;
class SystemSettingViewModel;

// Every AI service as a card, the on-device one first, and the provider picker
// with its Add button. Cards are kept by service id across refetches, so a
// field being typed into keeps its focus and text while the list refreshes.
class AIServicesPage : public SettingsPageFrame
{
    Q_OBJECT

public:
    AIServicesPage(AIServiceViewModel &services, SystemSettingViewModel &settings, QWidget *parent = nullptr);

    // The providers the picker offers: every one but the on-device model.
    static QList<AIServiceProvider> providerChoices();
    void addService();

    ServiceCard *cardFor(const QUuid &serviceId) const { return m_cards.value(serviceId); }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildLayout();
    void bindViewModel();
    void refreshSelectedProvider();
    void refreshCards();

    AIServiceViewModel &m_services;
    SystemSettingViewModel &m_settings;
    QComboBox *const m_providerPicker;
    QPushButton *const m_addButton;
    QWidget *const m_cardColumn;
    QVBoxLayout *const m_cardLayout;
    QHash<QUuid, ServiceCard *> m_cards;
};
