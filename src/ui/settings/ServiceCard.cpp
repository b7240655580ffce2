#include "ui/settings/ServiceCard.h"

#include "ai/AIServiceViewModel.h"
#include "ai/OnDeviceLLMService.h"
#include "app/SystemSettingViewModel.h"
#include "ui/common/AppColors.h"
#include "ui/common/MessageBox.h"
#include "ui/common/SymbolIcons.h"
#include "ui/common/Theme.h"
#include "ui/settings/WarningRow.h"
#include "ui/common/BusyIndicator.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
const QString onDeviceNote = QStringLiteral(
    "Not available on this computer: Apple Intelligence runs only on Apple's own systems.");
const QString onDeviceWarning = QStringLiteral(
    "Apple Intelligence is not available on this computer. Choose another service.");
const QString defaultText = QStringLiteral("Default");
const QString setDefaultText = QStringLiteral("Set Default");
const QString nameLabelText = QStringLiteral("Name");
const QString modelNameLabelText = QStringLiteral("Model Name");
const QString endpointLabelText = QStringLiteral("Endpoint URL");
const QString apiKeyLabelText = QStringLiteral("API Key");
const QString apiKeyPlaceholder = QStringLiteral("Enter API Key");
const QString openText = QStringLiteral("Show details");
const QString closeText = QStringLiteral("Hide details");
const QString deleteText = QStringLiteral("Delete");
const QString refreshText = QStringLiteral("Refresh models");
const QString showKeyText = QStringLiteral("Show API Key");
const QString hideKeyText = QStringLiteral("Hide API Key");
const QString deleteTitle = QStringLiteral("Delete Service");
const QString deleteMessage = QStringLiteral("Are you sure you want to delete this %1 service?");
const QString cancelText = QStringLiteral("Cancel");
const QString inUseTitle = QStringLiteral("Cannot Delete Service");
const QString inUseMessage = QStringLiteral(
    "This AI service is currently being used for voice input processing. Please select a different service in "
    "Voice Input settings before deleting.");
const QString keyUnavailableText = QStringLiteral(
    "The API key is unavailable: the keyring could not be read. Unlock it and open Settings again, "
    "or enter the key anew.");
const QString keyPendingText = QStringLiteral("Reading the API key from the keyring…");
const QString keyRefusedText = QStringLiteral(
    "This API key contains control characters and was not saved. Paste the key alone.");

bool hasControlCharacter(const QString &text)
{
    for (QChar c : text) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format || c == QChar::LineSeparator
            || c == QChar::ParagraphSeparator)
            return true;
    }
    return false;
}

QString providerSymbol(AIServiceProvider provider)
{
    switch (provider) {
    case AIServiceProvider::appleIntelligence:
        return QStringLiteral("apple.logo");
    case AIServiceProvider::openAI:
        return QStringLiteral("provider.openai");
    case AIServiceProvider::gemini:
        return QStringLiteral("provider.gemini");
    case AIServiceProvider::ollama:
        return QStringLiteral("provider.ollama");
    case AIServiceProvider::lmstudio:
        return QStringLiteral("provider.lmstudio");
    }
    return {};
}

QLabel *fieldLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFixedWidth(100);
    return label;
}
} // namespace

ServiceCard::ServiceCard(const AIServiceInstance &service, AIServiceViewModel &services,
                         SystemSettingViewModel &settings, QWidget *parent)
    : SettingsCard(parent)
    , m_services(services)
    , m_settings(settings)
    , m_serviceId(service.id)
    , m_provider(service.provider())
    , m_name(service.name.value_or(QString()))
    , m_modelName(service.modelName)
    , m_apiKey(service.apiKey)
    , m_keyPending(service.apiKeyPending)
    , m_endpointURL(service.endpointURL.value_or(AIServiceProviders::defaultEndpoint(service.provider())))
    , m_iconLabel(new QLabel(this))
    , m_titleLabel(new QLabel(this))
    , m_defaultBadge(new QWidget(this))
    , m_defaultIconLabel(new QLabel(m_defaultBadge))
    , m_setDefaultButton(new QPushButton(setDefaultText, this))
{
    setObjectName(QStringLiteral("serviceCard_") + m_serviceId.toString(QUuid::WithoutBraces));
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    m_defaultBadge->setObjectName(QStringLiteral("defaultBadge"));
    m_setDefaultButton->setObjectName(QStringLiteral("setDefaultButton"));
    m_setDefaultButton->setAccessibleName(setDefaultText);

    if (isOnDevice()) {
        m_subtitleLabel = new QLabel(onDeviceNote, this);
        m_subtitleLabel->setObjectName(QStringLiteral("onDeviceNoteLabel"));
        m_subtitleLabel->setWordWrap(true);
        m_subtitleLabel->setForegroundRole(QPalette::PlaceholderText);
        if (!OnDeviceLLMService::isSupportedOS()) {
            m_warningBlock = new WarningRow(onDeviceWarning, QMargins(12, 8, 12, 8), 16, this);
            m_warningBlock->setObjectName(QStringLiteral("warningBlock"));
        }
    } else {
        m_chevronButton = new QToolButton(this);
        m_chevronButton->setObjectName(QStringLiteral("chevronButton"));
        m_chevronButton->setAutoRaise(true);
        m_chevronButton->setFixedSize(26, 26);
        m_deleteButton = new QToolButton(this);
        m_deleteButton->setObjectName(QStringLiteral("deleteButton"));
        m_deleteButton->setAccessibleName(deleteText);
        m_deleteButton->setToolTip(deleteText);
        m_deleteButton->setAutoRaise(true);
        m_deleteButton->setFixedSize(26, 26);

        m_fieldsBlock = new QWidget(this);
        m_fieldsBlock->setObjectName(QStringLiteral("fieldsBlock"));
        m_nameField = new QLineEdit(m_name, m_fieldsBlock);
        m_nameField->setObjectName(QStringLiteral("nameField"));
        m_nameField->setAccessibleName(nameLabelText);
        m_nameField->setPlaceholderText(toRawValue(m_provider));
        m_modelPicker = new QComboBox(m_fieldsBlock);
        m_modelPicker->setObjectName(QStringLiteral("modelPicker"));
        m_modelPicker->setAccessibleName(modelNameLabelText);
        m_modelPicker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        m_modelPicker->setMinimumContentsLength(12);
        if (isLocalProvider()) {
            m_refreshButton = new QToolButton(m_fieldsBlock);
            m_refreshButton->setObjectName(QStringLiteral("refreshButton"));
            m_refreshButton->setAccessibleName(refreshText);
            m_refreshButton->setToolTip(refreshText);
            m_refreshButton->setAutoRaise(true);
            m_refreshButton->setFixedSize(26, 26);
            m_refreshIndicator = new BusyIndicator(14, m_fieldsBlock);
            m_refreshIndicator->setObjectName(QStringLiteral("refreshIndicator"));
            m_endpointField = new QLineEdit(m_endpointURL, m_fieldsBlock);
            m_endpointField->setObjectName(QStringLiteral("endpointField"));
            m_endpointField->setAccessibleName(endpointLabelText);
            m_endpointField->setPlaceholderText(AIServiceProviders::defaultEndpoint(m_provider));
            m_modelListStatusLabel = new QLabel(m_fieldsBlock);
            m_modelListStatusLabel->setObjectName(QStringLiteral("modelListStatusLabel"));
            m_modelListStatusLabel->setWordWrap(true);
        } else {
            m_apiKeyField = new QLineEdit(m_apiKey, m_fieldsBlock);
            m_apiKeyField->setObjectName(QStringLiteral("apiKeyField"));
            m_apiKeyField->setAccessibleName(apiKeyLabelText);
            m_apiKeyField->setPlaceholderText(apiKeyPlaceholder);
            m_revealKeyButton = new QToolButton(m_fieldsBlock);
            m_revealKeyButton->setObjectName(QStringLiteral("revealKeyButton"));
            m_revealKeyButton->setAutoRaise(true);
            m_revealKeyButton->setFixedSize(26, 26);
            m_keyStatusLabel = new QLabel(m_fieldsBlock);
            m_keyStatusLabel->setObjectName(QStringLiteral("keyStatusLabel"));
            m_keyStatusLabel->setWordWrap(true);
        }
        for (QWidget *field : m_fieldsBlock->findChildren<QWidget *>())
            field->setAttribute(Qt::WA_MacShowFocusRect, false);
    }

    buildLayout();
    bindViewModel();
}

void ServiceCard::buildLayout()
{
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    QFont headline = m_titleLabel->font();
    headline.setWeight(QFont::DemiBold);
    m_titleLabel->setFont(headline);
    titles->addWidget(m_titleLabel);
    if (m_subtitleLabel) {
        QFont caption = m_subtitleLabel->font();
        caption.setPointSizeF(caption.pointSizeF() * 0.85);
        m_subtitleLabel->setFont(caption);
        titles->addWidget(m_subtitleLabel);
    }

    auto *badgeRow = new QHBoxLayout(m_defaultBadge);
    badgeRow->setContentsMargins(0, 0, 0, 0);
    badgeRow->setSpacing(4);
    auto *badgeText = new QLabel(defaultText, m_defaultBadge);
    QFont footnote = badgeText->font();
    footnote.setPointSizeF(footnote.pointSizeF() * 0.9);
    badgeText->setFont(footnote);
    badgeRow->addWidget(m_defaultIconLabel);
    badgeRow->addWidget(badgeText);

    m_iconLabel->setFixedSize(28, 28);
    headerLayout()->addWidget(m_iconLabel, 0, Qt::AlignVCenter);
    headerLayout()->addLayout(titles, 1);
    headerLayout()->addWidget(m_defaultBadge, 0, Qt::AlignVCenter);
    headerLayout()->addWidget(m_setDefaultButton, 0, Qt::AlignVCenter);
    if (m_chevronButton) {
        headerLayout()->addWidget(m_chevronButton, 0, Qt::AlignVCenter);
        headerLayout()->addWidget(m_deleteButton, 0, Qt::AlignVCenter);
    }

    if (m_warningBlock) {
        bodyLayout()->addWidget(makeDivider());
        bodyLayout()->addWidget(m_warningBlock);
    }

    if (m_fieldsBlock) {
        auto *fieldsDivider = makeDivider();
        fieldsDivider->setObjectName(QStringLiteral("fieldsDivider"));
        bodyLayout()->addWidget(fieldsDivider);
        auto *fields = new QVBoxLayout(m_fieldsBlock);
        fields->setContentsMargins(12, 10, 12, 12);
        fields->setSpacing(10);

        auto *nameRow = new QHBoxLayout;
        nameRow->addWidget(fieldLabel(nameLabelText, m_fieldsBlock));
        nameRow->addWidget(m_nameField, 1);
        fields->addLayout(nameRow);

        auto *modelRow = new QHBoxLayout;
        modelRow->addWidget(fieldLabel(modelNameLabelText, m_fieldsBlock));
        modelRow->addWidget(m_modelPicker);
        if (m_refreshButton) {
            modelRow->addWidget(m_refreshButton);
            modelRow->addWidget(m_refreshIndicator);
        }
        modelRow->addStretch(1);
        fields->addLayout(modelRow);

        auto *thirdRow = new QHBoxLayout;
        if (m_endpointField) {
            thirdRow->addWidget(fieldLabel(endpointLabelText, m_fieldsBlock));
            thirdRow->addWidget(m_endpointField, 1);
        } else {
            thirdRow->addWidget(fieldLabel(apiKeyLabelText, m_fieldsBlock));
            thirdRow->addWidget(m_apiKeyField, 1);
            thirdRow->addWidget(m_revealKeyButton);
        }
        fields->addLayout(thirdRow);
        if (m_keyStatusLabel)
            fields->addWidget(m_keyStatusLabel);
        if (m_modelListStatusLabel)
            fields->addWidget(m_modelListStatusLabel);
        bodyLayout()->addWidget(m_fieldsBlock);
    }
}

void ServiceCard::bindViewModel()
{
    connect(this, &SettingsCard::headerClicked, this, &ServiceCard::toggleExpanded);
    connect(m_setDefaultButton, &QPushButton::clicked, this, &ServiceCard::setAsDefault);
    if (m_chevronButton) {
        // The chevron only opens and closes; it never loads a model list.
        connect(m_chevronButton, &QToolButton::clicked, this, [this] { setExpanded(!isExpanded()); });
        connect(m_deleteButton, &QToolButton::clicked, this, &ServiceCard::requestDelete);
    }
    if (m_fieldsBlock) {
        connect(m_nameField, &QLineEdit::textEdited, this, [this](const QString &text) {
            m_name = text;
            saveChanges();
        });
        connect(m_modelPicker, &QComboBox::activated, this, [this](int index) {
            m_modelName = m_modelPicker->itemText(index);
            saveChanges();
        });
        if (m_endpointField) {
            connect(m_endpointField, &QLineEdit::textEdited, this, [this](const QString &text) {
                m_endpointURL = text;
                saveChanges();
            });
            connect(m_refreshButton, &QToolButton::clicked, this, &ServiceCard::refreshModelList);
        } else {
            connect(m_apiKeyField, &QLineEdit::textEdited, this, [this](const QString &text) {
                // Blanks and line breaks around a pasted key are not part of it; a
                // control character inside would break the request header, so such
                // text is refused and the last accepted key stays.
                const QString key = text.trimmed();
                m_keyRefused = hasControlCharacter(key);
                if (!m_keyRefused)
                    m_apiKey = key;
                saveChanges();
                refreshKeyStatus();
            });
            connect(m_revealKeyButton, &QToolButton::clicked, this, [this] {
                m_showApiKey = !m_showApiKey;
                refreshKeyVisibility();
            });
        }
        if (isLocalProvider()) {
            connect(&m_services, &AIServiceViewModel::availableModelsChanged, this, [this](AIServiceProvider provider) {
                if (provider == m_provider)
                    refreshModels();
            });
            connect(&m_services, &AIServiceViewModel::isLoadingModelsChanged, this, [this](AIServiceProvider provider) {
                if (provider == m_provider)
                    refreshLoading();
            });
        }
    }
    if (isOnDevice())
        connect(&m_services, &AIServiceViewModel::appleIntelligenceServiceChanged, this, &ServiceCard::refreshFromRecord);

    refreshIcons();
    refreshFromRecord();
    refreshExpanded();
    if (m_fieldsBlock) {
        refreshModels();
        refreshLoading();
        if (m_apiKeyField) {
            refreshKeyVisibility();
            refreshKeyStatus();
        }
    }
}

bool ServiceCard::isExpandedFor(const QUuid &id)
{
    return isOpen(id);
}

bool ServiceCard::isExpanded() const
{
    return isExpandedFor(m_serviceId);
}

bool ServiceCard::isOnDevice() const
{
    return m_provider == AIServiceProvider::appleIntelligence;
}

bool ServiceCard::isLocalProvider() const
{
    return AIServiceViewModel::listsServerModels(m_provider);
}

bool ServiceCard::isUsedForVoiceInput() const
{
    const std::optional<QUuid> selected = m_settings.selectedVoiceInputAIServiceId();
    return selected && *selected == m_serviceId;
}

bool ServiceCard::isLoadingModels() const
{
    return m_services.isLoadingModels(m_provider);
}

QStringList ServiceCard::availableModels() const
{
    // A server that listed nothing leaves the provider's own list offered.
    const QStringList listed = m_services.availableModels(m_provider);
    return listed.isEmpty() ? AIServiceProviders::availableModels(m_provider) : listed;
}

AIServiceInstance ServiceCard::currentRecord() const
{
    if (isOnDevice())
        return m_services.appleIntelligenceService();
    for (const AIServiceInstance &service : m_services.services()) {
        if (service.id == m_serviceId)
            return service;
    }
    AIServiceInstance gone(m_provider);
    gone.id = m_serviceId;
    return gone;
}

void ServiceCard::setExpanded(bool expanded)
{
    setOpen(m_serviceId, expanded);
    refreshExpanded();
}

void ServiceCard::toggleExpanded()
{
    if (isOnDevice())
        return;
    setExpanded(!isExpanded());
    if (isExpanded())
        m_services.loadModels(m_provider, m_endpointURL);
}

void ServiceCard::saveChanges()
{
    write(currentRecord().isDefault);
}

void ServiceCard::setAsDefault()
{
    write(true);
}

void ServiceCard::write(bool makeDefault)
{
    const AIServiceInstance record = currentRecord();
    // An emptied Name field clears the name, so the header falls back to the
    // provider's name instead of keeping a name the field no longer shows.
    const std::optional<QString> name = m_name;
    const std::optional<QString> endpoint = m_endpointURL.isEmpty() ? std::nullopt
                                                                    : std::optional<QString>(m_endpointURL);
    const QString modelName = m_modelName;
    const QString apiKey = m_apiKey;
    if (isOnDevice() || !m_fieldsBlock)
        m_services.saveService(record, record.name, record.modelName, record.apiKey, record.endpointURL, makeDefault);
    else
        m_services.saveService(record, name, modelName, apiKey, endpoint, makeDefault);
    refreshFromRecord();
}

void ServiceCard::refreshModelList()
{
    if (!isLocalProvider())
        return;
    // The load answers through the registry's list signal; only the answer to
    // this request picks the first model, once.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(&m_services, &AIServiceViewModel::isLoadingModelsChanged, this,
                          [this, connection](AIServiceProvider provider) {
                              if (provider != m_provider || isLoadingModels())
                                  return;
                              disconnect(*connection);
                              const QStringList models = m_services.availableModels(m_provider);
                              if (models.isEmpty())
                                  return;
                              m_modelName = models.first();
                              refreshModels();
                              saveChanges();
                          });
    m_services.loadModels(m_provider, m_endpointURL);
}

void ServiceCard::requestDelete()
{
    const QString message = deleteMessage.arg(toRawValue(m_provider));
    if (MessageBox::choose(this, deleteTitle, message, {deleteText, cancelText}, 1, 1, 0, MessageBox::Icon::warning) != 0)
        return;
    confirmDelete();
}

void ServiceCard::confirmDelete()
{
    if (isUsedForVoiceInput()) {
        MessageBox::inform(this, inUseTitle, inUseMessage, MessageBox::Icon::warning);
        return;
    }
    m_services.deleteService(currentRecord());
}

void ServiceCard::refreshFromRecord()
{
    const AIServiceInstance record = currentRecord();
    const QString name = record.name.value_or(QString());
    m_titleLabel->setText(name.isEmpty() ? toRawValue(m_provider) : name);
    m_defaultBadge->setVisible(record.isDefault);
    m_setDefaultButton->setVisible(!record.isDefault);
    if (!m_apiKeyField)
        return;
    // The key came from the keyring after the card was made; a key typed
    // meanwhile is the newer one and stays.
    if (m_keyPending && !record.apiKeyPending) {
        m_keyPending = false;
        if (m_apiKeyField->text().isEmpty()) {
            m_apiKey = record.apiKey;
            m_apiKeyField->setText(m_apiKey);
        }
    }
    refreshKeyStatus();
}

void ServiceCard::refreshExpanded()
{
    if (!m_fieldsBlock)
        return;
    const bool open = isExpanded();
    m_fieldsBlock->setVisible(open);
    if (QWidget *divider = findChild<QWidget *>(QStringLiteral("fieldsDivider")))
        divider->setVisible(open);
    m_chevronButton->setIcon(SymbolIcons::icon(open ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"),
                                               palette().color(QPalette::PlaceholderText)));
    m_chevronButton->setToolTip(open ? closeText : openText);
    m_chevronButton->setAccessibleName(open ? closeText : openText);
}

void ServiceCard::refreshModels()
{
    if (!m_modelPicker)
        return;
    const QSignalBlocker blocker(m_modelPicker);
    m_modelPicker->clear();
    m_modelPicker->addItems(availableModels());
    // A stored name the list does not offer stays stored; the picker then shows
    // no selection.
    m_modelPicker->setCurrentIndex(m_modelPicker->findText(m_modelName, Qt::MatchExactly));
    if (m_modelListStatusLabel) {
        // Why the picker is empty, shown like a refused key.
        const QString failure = m_services.modelListFailure(m_provider);
        QPalette palette = m_modelListStatusLabel->palette();
        palette.setColor(QPalette::WindowText, AppColors::destructiveRed());
        m_modelListStatusLabel->setPalette(palette);
        m_modelListStatusLabel->setText(failure);
        m_modelListStatusLabel->setVisible(!failure.isEmpty());
    }
}

void ServiceCard::refreshLoading()
{
    if (!m_refreshButton)
        return;
    const bool loading = isLoadingModels();
    m_refreshButton->setEnabled(!loading);
    m_refreshIndicator->setVisible(loading);
}

void ServiceCard::refreshKeyVisibility()
{
    m_apiKeyField->setEchoMode(m_showApiKey ? QLineEdit::Normal : QLineEdit::Password);
    m_revealKeyButton->setIcon(SymbolIcons::icon(m_showApiKey ? QStringLiteral("eye.slash") : QStringLiteral("eye"),
                                                 palette().color(QPalette::PlaceholderText)));
    m_revealKeyButton->setToolTip(m_showApiKey ? hideKeyText : showKeyText);
    m_revealKeyButton->setAccessibleName(m_showApiKey ? hideKeyText : showKeyText);
}

void ServiceCard::refreshKeyStatus()
{
    const AIServiceInstance record = currentRecord();
    const bool waiting = record.apiKeyPending && m_apiKeyField->text().isEmpty();
    const bool unread = record.apiKeyUnread && !record.apiKeyPending && m_apiKeyField->text().isEmpty();
    QPalette palette = m_keyStatusLabel->palette();
    palette.setColor(QPalette::WindowText,
                     m_keyRefused  ? AppColors::destructiveRed()
                         : waiting ? this->palette().color(QPalette::PlaceholderText)
                                   : AppColors::warningOrange());
    m_keyStatusLabel->setPalette(palette);
    m_keyStatusLabel->setText(m_keyRefused  ? keyRefusedText
                                  : waiting ? keyPendingText
                                  : unread  ? keyUnavailableText
                                            : QString());
    m_keyStatusLabel->setVisible(m_keyRefused || waiting || unread);
}

void ServiceCard::refreshIcons()
{
    if (isOnDevice())
        m_iconLabel->setPixmap(SymbolIcons::icon(providerSymbol(m_provider)).pixmap(22, 22));
    else
        m_iconLabel->setPixmap(SymbolIcons::icon(providerSymbol(m_provider)).pixmap(28, 28));
    const bool dark = Theme::instance().isDark();
    m_defaultIconLabel->setPixmap(
        SymbolIcons::icon(QStringLiteral("checkmark"), AppColors::successGreen(dark)).pixmap(14, 14));
    // The badge's text takes the green from the badge, set anew with each theme.
    QPalette green = m_defaultBadge->palette();
    green.setColor(QPalette::WindowText, AppColors::successGreen(dark));
    m_defaultBadge->setPalette(green);
    m_setDefaultButton->setFixedHeight(m_setDefaultButton->sizeHint().height());
    if (m_deleteButton)
        m_deleteButton->setIcon(SymbolIcons::icon(QStringLiteral("trash"), AppColors::destructiveRed()));
    if (m_refreshButton)
        m_refreshButton->setIcon(
            SymbolIcons::icon(QStringLiteral("arrow.clockwise"), palette().color(QPalette::PlaceholderText)));
    if (m_chevronButton)
        refreshExpanded();
    if (m_revealKeyButton)
        refreshKeyVisibility();
}

void ServiceCard::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        refreshIcons();
    SettingsCard::changeEvent(event);
}
