#include "ui/settings/AIServicesPage.h"

#include "ai/AIServiceViewModel.h"
#include "ui/common/AppColors.h"
#include "ui/common/SymbolIcons.h"
#include "ui/settings/ServiceCard.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {
const QString pageTitle = QStringLiteral("AI Services");
const QString providerText = QStringLiteral("Provider");
const QString addText = QStringLiteral("Add");
} // namespace

AIServicesPage::AIServicesPage(AIServiceViewModel &services, SystemSettingViewModel &settings, QWidget *parent)
    : SettingsPageFrame(pageTitle, parent)
    , m_services(services)
    , m_settings(settings)
    , m_providerPicker(new QComboBox)
    , m_addButton(new QPushButton(addText))
    , m_cardColumn(new QWidget)
    , m_cardLayout(new QVBoxLayout(m_cardColumn))
{
    setObjectName(QStringLiteral("aiServicesPage"));
    m_providerPicker->setObjectName(QStringLiteral("providerPicker"));
    m_providerPicker->setAccessibleName(providerText);
    for (AIServiceProvider provider : providerChoices())
        m_providerPicker->addItem(toRawValue(provider), static_cast<int>(provider));
    m_addButton->setObjectName(QStringLiteral("addButton"));
    m_addButton->setAccessibleName(addText);
    m_addButton->setIcon(SymbolIcons::icon(QStringLiteral("plus.circle.fill"), AppColors::onAccent()));
    m_addButton->setDefault(true);
    m_addButton->setProperty("accent", true);

    buildLayout();
    bindViewModel();
}

QList<AIServiceProvider> AIServicesPage::providerChoices()
{
    QList<AIServiceProvider> choices;
    for (AIServiceProvider provider : allCases<AIServiceProvider>()) {
        if (provider != AIServiceProvider::appleIntelligence)
            choices.append(provider);
    }
    return choices;
}

void AIServicesPage::buildLayout()
{
    auto *toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(12, 10, 12, 10);
    toolbar->setSpacing(12);
    auto *providerLabel = new QLabel(providerText, this);
    providerLabel->setBuddy(m_providerPicker);
    toolbar->addWidget(providerLabel);
    toolbar->addWidget(m_providerPicker);
    toolbar->addWidget(m_addButton);
    toolbar->addStretch(1);
    contentLayout()->addLayout(toolbar);

    m_cardLayout->setContentsMargins(12, 10, 12, 12);
    m_cardLayout->setSpacing(12);
    m_cardLayout->addStretch(1);
    contentLayout()->addWidget(makeScrollArea(m_cardColumn), 1);
}

void AIServicesPage::bindViewModel()
{
    connect(&m_services, &AIServiceViewModel::selectedProviderChanged, this, &AIServicesPage::refreshSelectedProvider);
    connect(&m_services, &AIServiceViewModel::servicesChanged, this, &AIServicesPage::refreshCards);
    connect(m_providerPicker, &QComboBox::activated, this, [this](int index) {
        m_services.setSelectedProvider(static_cast<AIServiceProvider>(m_providerPicker->itemData(index).toInt()));
        refreshSelectedProvider();
    });
    connect(m_addButton, &QPushButton::clicked, this, &AIServicesPage::addService);
    refreshSelectedProvider();
    refreshCards();
}

void AIServicesPage::showEvent(QShowEvent *event)
{
    SettingsPageFrame::showEvent(event);
    if (!event->spontaneous())
        m_services.fetchServices();
}

void AIServicesPage::addService()
{
    m_services.addService(m_services.selectedProvider());
}

void AIServicesPage::refreshSelectedProvider()
{
    const QSignalBlocker blocker(m_providerPicker);
    m_providerPicker->setCurrentIndex(m_providerPicker->findData(static_cast<int>(m_services.selectedProvider())));
}

void AIServicesPage::refreshCards()
{
    const QList<AIServiceInstance> wanted = m_services.offeredServices();

    QHash<QUuid, ServiceCard *> kept;
    for (const AIServiceInstance &service : wanted) {
        ServiceCard *card = m_cards.take(service.id);
        if (!card)
            card = new ServiceCard(service, m_services, m_settings, m_cardColumn);
        else
            card->refreshFromRecord();
        kept.insert(service.id, card);
    }
    for (ServiceCard *gone : std::as_const(m_cards)) {
        m_cardLayout->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
    }
    m_cards = kept;

    // Put the cards in list order; a card already in place is not moved, so the
    // widget with the focus stays where it is.
    for (int i = 0; i < wanted.size(); ++i) {
        ServiceCard *card = m_cards.value(wanted.at(i).id);
        if (m_cardLayout->indexOf(card) == i)
            continue;
        m_cardLayout->removeWidget(card);
        m_cardLayout->insertWidget(i, card);
        card->show();
    }
}
