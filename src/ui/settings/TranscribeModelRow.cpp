#include "ui/settings/TranscribeModelRow.h"

#include "voice/OnDeviceLocales.h"

#include "app/SystemSettingViewModel.h"
#include "model/LanguageOption.h"
#include "ui/common/AppColors.h"
#include "ui/common/FileManager.h"
#include "ui/common/SymbolIcons.h"
#include "ui/common/Theme.h"
#include "ui/settings/WarningRow.h"
#include "voice/TranscribeModelsViewModel.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
const QString defaultText = QStringLiteral("Default");
const QString setDefaultText = QStringLiteral("Set Default");
const QString downloadText = QStringLiteral("Download model");
const QString removeText = QStringLiteral("Remove download");
const QString cancelText = QStringLiteral("Cancel download");
const QString languageText = QStringLiteral("Language");
const QString localeText = QStringLiteral("Locale");
const QString showFolderText = QStringLiteral("Show in File Manager");
const QString autoDetectText = QStringLiteral("Auto Detect");
const QString warningText = QStringLiteral(
    "Apple Intelligence is not available on this computer. Choose another model.");

} // namespace

TranscribeModelRow::TranscribeModelRow(const TranscribeModel &model, TranscribeModelsViewModel &models,
                                       SystemSettingViewModel &settings, QWidget *parent)
    : QWidget(parent)
    , m_models(models)
    , m_settings(settings)
    , m_modelId(model.id)
    , m_type(model.type)
    , m_nameLabel(new QLabel(model.displayName, this))
    , m_summaryLabel(new QLabel(model.summary, this))
    , m_defaultBadge(new QWidget(this))
    , m_defaultIconLabel(new QLabel(m_defaultBadge))
    , m_setDefaultButton(new QPushButton(setDefaultText, this))
    , m_languagesLabel(new QLabel(model.languages, this))
{
    setObjectName(QStringLiteral("modelRow_") + m_modelId);
    m_nameLabel->setObjectName(QStringLiteral("nameLabel"));
    m_summaryLabel->setObjectName(QStringLiteral("summaryLabel"));
    m_summaryLabel->setWordWrap(true);
    m_summaryLabel->setForegroundRole(QPalette::PlaceholderText);
    m_defaultBadge->setObjectName(QStringLiteral("defaultBadge"));
    m_setDefaultButton->setObjectName(QStringLiteral("setDefaultButton"));
    m_setDefaultButton->setAccessibleName(setDefaultText + QLatin1Char(' ') + model.displayName);
    m_languagesLabel->setObjectName(QStringLiteral("languagesLabel"));

    if (isOnDevice()) {
        m_localePicker = new QComboBox(this);
        m_localePicker->setObjectName(QStringLiteral("localePicker"));
        m_localePicker->setAccessibleName(localeText);
        for (const auto &[id, name] : OnDeviceLocales::sorted())
            m_localePicker->addItem(name, id);
        // The on-device analyser does not exist on this system.
        m_warningRow = new WarningRow(warningText, QMargins(0, 4, 0, 4), 14, this);
        m_warningRow->setObjectName(QStringLiteral("warningRow"));
    } else {
        m_languageMenuButton = new QPushButton(this);
        m_languageMenuButton->setObjectName(QStringLiteral("languageMenuButton"));
        m_languageMenuButton->setMenu(new QMenu(m_languageMenuButton));
        m_languageMenuButton->setAccessibleName(languageText);
        m_downloadProgress = new QProgressBar(this);
        m_downloadProgress->setObjectName(QStringLiteral("downloadProgress"));
        m_downloadProgress->setFixedWidth(120);
        m_downloadProgress->setTextVisible(false);
        m_downloadProgress->setFixedHeight(8);
        m_cancelDownloadButton = new QToolButton(this);
        m_cancelDownloadButton->setObjectName(QStringLiteral("cancelDownloadButton"));
        m_cancelDownloadButton->setAccessibleName(cancelText);
        m_cancelDownloadButton->setToolTip(cancelText);
        m_cancelDownloadButton->setAutoRaise(true);
        m_downloadButton = new QToolButton(this);
        m_downloadButton->setObjectName(QStringLiteral("downloadButton"));
        m_downloadButton->setAutoRaise(true);
        m_downloadButton->setIconSize(QSize(22, 22));
    }

    buildLayout();
    bindViewModel();
}

QList<LanguageOption> TranscribeModelRow::languageOptions(const TranscribeModel &model)
{
    return LanguageUtils::languages(model.type.modelID());
}

QString TranscribeModelRow::currentLanguage(const TranscribeModel &model)
{
    if (model.selectedLanguage)
        return *model.selectedLanguage;
    const QList<LanguageOption> options = languageOptions(model);
    return options.isEmpty() ? QStringLiteral("auto") : options.first().id;
}

bool TranscribeModelRow::isOnDevice() const
{
    return m_type.kind == TranscribeModelType::Kind::appleIntelligence;
}

std::optional<TranscribeModel> TranscribeModelRow::currentModel() const
{
    return m_models.model(m_modelId);
}

void TranscribeModelRow::buildLayout()
{
    QFont headline = m_nameLabel->font();
    headline.setWeight(QFont::DemiBold);
    m_nameLabel->setFont(headline);
    QFont footnote = m_languagesLabel->font();
    footnote.setPointSizeF(footnote.pointSizeF() * 0.9);
    m_languagesLabel->setFont(footnote);

    auto *badgeRow = new QHBoxLayout(m_defaultBadge);
    badgeRow->setContentsMargins(0, 0, 0, 0);
    badgeRow->setSpacing(4);
    auto *badgeText = new QLabel(defaultText, m_defaultBadge);
    badgeText->setFont(footnote);
    badgeRow->addWidget(m_defaultIconLabel);
    badgeRow->addWidget(badgeText);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 5, 0, 5);
    column->setSpacing(10);

    auto *header = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(m_nameLabel);
    titles->addWidget(m_summaryLabel);
    header->addLayout(titles, 1);
    header->addWidget(m_defaultBadge, 0, Qt::AlignTop);
    header->addWidget(m_setDefaultButton, 0, Qt::AlignTop);
    column->addLayout(header);
    if (m_warningRow)
        column->addWidget(m_warningRow);

    auto *controls = new QHBoxLayout;
    controls->setSpacing(12);
    controls->addWidget(m_languagesLabel);
    if (m_localePicker)
        controls->addWidget(m_localePicker);
    if (m_languageMenuButton)
        controls->addWidget(m_languageMenuButton);
    controls->addStretch(1);
    if (m_downloadButton) {
        auto *state = new QHBoxLayout;
        state->setSpacing(6);
        state->addWidget(m_downloadProgress);
        state->addWidget(m_cancelDownloadButton);
        state->addWidget(m_downloadButton);
        controls->addLayout(state);
    }
    column->addLayout(controls);
}

void TranscribeModelRow::bindViewModel()
{
    connect(m_setDefaultButton, &QPushButton::clicked, this, [this] {
        if (const auto model = currentModel())
            m_models.setDefaultModel(*model);
        refreshFromModel();
    });
    if (m_localePicker) {
        connect(&m_settings, &SystemSettingViewModel::appleIntelligenceLocaleChanged, this,
                &TranscribeModelRow::refreshLocale);
        connect(m_localePicker, &QComboBox::activated, this, [this](int index) {
            m_settings.setAppleIntelligenceLocale(m_localePicker->itemData(index).toString());
            refreshLocale();
        });
        refreshLocale();
    }
    if (m_downloadButton) {
        connect(m_downloadButton, &QToolButton::clicked, this, [this] {
            const auto model = currentModel();
            if (!model)
                return;
            // No confirmation before a removal; the download is not tied to the page.
            if (model->downloadState.kind == TranscribeModel::DownloadState::Kind::ready)
                m_models.deleteModel(*model);
            else
                m_models.downloadModel(*model, false);
            refreshFromModel();
        });
        connect(m_cancelDownloadButton, &QToolButton::clicked, this, [this] {
            m_models.cancelDownload(m_modelId);
            refreshFromModel();
        });
    }
    refreshIcons();
    refreshFromModel();
}

void TranscribeModelRow::refreshFromModel()
{
    const auto model = currentModel();
    if (!model)
        return;
    const bool isDefault = m_models.defaultModelId() == m_modelId;
    m_defaultBadge->setVisible(isDefault);
    m_setDefaultButton->setVisible(!isDefault);

    if (m_languageMenuButton) {
        const QString current = currentLanguage(*model);
        const auto known = LanguageUtils::language(current);
        m_languageMenuButton->setText(known ? known->label : autoDetectText);
        QMenu *menu = m_languageMenuButton->menu();
        QList<LanguageOption> options = languageOptions(*model);
        QStringList shownIds;
        for (const QAction *action : menu->actions())
            shownIds << action->objectName();
        QStringList wantedIds;
        for (const LanguageOption &option : options)
            wantedIds << QStringLiteral("language_") + option.id;
        // Choosing a language refreshes this row from inside the chosen action's
        // signal: the actions must outlive that, so only their marks change.
        if (shownIds == wantedIds) {
            for (QAction *action : menu->actions())
                action->setChecked(action->objectName() == QStringLiteral("language_") + current);
            options.clear();
        } else {
            menu->clear();
        }
        for (const LanguageOption &option : std::as_const(options)) {
            QAction *action = menu->addAction(option.label);
            action->setObjectName(QStringLiteral("language_") + option.id);
            action->setCheckable(true);
            action->setChecked(option.id == current);
            const QString code = option.id;
            connect(action, &QAction::triggered, this, [this, code] {
                m_models.setModelLanguage(code, m_modelId);
                refreshFromModel();
            });
        }
    }
    if (m_downloadButton) {
        using Kind = TranscribeModel::DownloadState::Kind;
        const Kind kind = model->downloadState.kind;
        const bool downloading = kind == Kind::downloading;
        const bool ready = kind == Kind::ready;
        m_downloadProgress->setVisible(downloading);
        m_cancelDownloadButton->setVisible(downloading);
        m_downloadButton->setEnabled(!downloading);
        m_downloadButton->setToolTip(ready ? removeText : downloadText);
        m_downloadButton->setAccessibleName(ready ? removeText : downloadText);
        m_downloadButton->setIcon(
            ready ? SymbolIcons::icon(QStringLiteral("trash.fill"), AppColors::destructiveRed())
                  : SymbolIcons::icon(QStringLiteral("arrow.down.circle.fill"), palette().color(QPalette::Highlight)));
        if (downloading) {
            const auto progress = m_models.downloadProgress(m_modelId);
            refreshProgress(progress ? progress->received : 0, progress ? progress->total : 0);
        }
    }
}

void TranscribeModelRow::refreshProgress(qint64 received, qint64 total)
{
    if (!m_downloadProgress)
        return;
    if (total <= 0) {
        m_downloadProgress->setRange(0, 0); // size not known yet: indeterminate
        return;
    }
    // Permille keeps large byte counts inside the bar's int range.
    m_downloadProgress->setRange(0, 1000);
    m_downloadProgress->setValue(int(std::clamp<qint64>(received * 1000 / total, 0, 1000)));
}

void TranscribeModelRow::refreshLocale()
{
    const QSignalBlocker blocker(m_localePicker);
    // A stored locale outside the table selects nothing.
    m_localePicker->setCurrentIndex(m_localePicker->findData(m_settings.appleIntelligenceLocale()));
}

void TranscribeModelRow::refreshIcons()
{
    const bool dark = Theme::instance().isDark();
    m_defaultIconLabel->setPixmap(
        SymbolIcons::icon(QStringLiteral("checkmark"), AppColors::successGreen(dark)).pixmap(14, 14));
    // The badge's text takes the green from the badge, set anew with each theme.
    QPalette green = m_defaultBadge->palette();
    green.setColor(QPalette::WindowText, AppColors::successGreen(dark));
    m_defaultBadge->setPalette(green);
    if (m_cancelDownloadButton)
        m_cancelDownloadButton->setIcon(
            SymbolIcons::icon(QStringLiteral("xmark.circle.fill"), palette().color(QPalette::PlaceholderText)));
}

QMenu *TranscribeModelRow::makeContextMenu()
{
    const auto model = currentModel();
    if (!model || !model->modelFolderName)
        return nullptr;
    auto *menu = new QMenu(this);
    const QString folder = *model->modelFolderName;
    QAction *show = menu->addAction(SymbolIcons::icon(QStringLiteral("folder")), showFolderText);
    show->setObjectName(QStringLiteral("showInFileManagerAction"));
    connect(show, &QAction::triggered, this, [folder] { FileManager::showItems({folder}); });
    return menu;
}

void TranscribeModelRow::contextMenuEvent(QContextMenuEvent *event)
{
    std::unique_ptr<QMenu> menu(makeContextMenu());
    if (menu)
        menu->exec(event->globalPos());
}

void TranscribeModelRow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange) {
        refreshIcons();
        refreshFromModel();
    }
    QWidget::changeEvent(event);
}
