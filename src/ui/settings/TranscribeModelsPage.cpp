#include "ui/settings/TranscribeModelsPage.h"

#include "app/SystemSettingViewModel.h"
#include "model/Later.h"
#include "ui/common/MessageBox.h"
#include "ui/settings/SettingRow.h"
#include "ui/settings/ToggleSwitch.h"
#include "ui/settings/TranscribeModelRow.h"
#include "voice/TranscribeModelsViewModel.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
const QString pageTitle = QStringLiteral("Transcribe Models");
const QString introText = QStringLiteral("Manage voice transcription models and set your preferred ASR model.");
const QString preloadText = QStringLiteral("Preload default model on app start");
const QString alertTitle = QStringLiteral("Model Manager");
// The system's own speech analyser exists only on another platform, so it has
// no segment here.
const QList<QPair<TranscribeModelsPage::ModelVendor, QString>> vendors = {
    {TranscribeModelsPage::ModelVendor::parakeet, QStringLiteral("Parakeet")},
    {TranscribeModelsPage::ModelVendor::whisper, QStringLiteral("Whisper")},
};

bool belongsTo(const TranscribeModel &model, TranscribeModelsPage::ModelVendor vendor)
{
    switch (vendor) {
    case TranscribeModelsPage::ModelVendor::parakeet:
        return model.type.kind == TranscribeModelType::Kind::parakeet;
    case TranscribeModelsPage::ModelVendor::whisper:
        return model.type.kind == TranscribeModelType::Kind::whisper;
    }
    return false;
}
} // namespace

TranscribeModelsPage::TranscribeModelsPage(TranscribeModelsViewModel &models, SystemSettingViewModel &settings,
                                           QWidget *parent)
    : SettingsPageFrame(pageTitle, parent)
    , m_models(models)
    , m_settings(settings)
    , m_preloadSwitch(new ToggleSwitch)
    , m_vendorPicker(new QWidget)
    , m_vendorGroup(new QButtonGroup(this))
    , m_rowColumn(new QWidget)
    , m_rowLayout(new QVBoxLayout(m_rowColumn))
{
    setObjectName(QStringLiteral("transcribeModelsPage"));
    m_preloadSwitch->setObjectName(QStringLiteral("preloadSwitch"));
    m_preloadSwitch->setAccessibleName(preloadText);
    m_vendorPicker->setObjectName(QStringLiteral("vendorPicker"));
    auto *segments = new QHBoxLayout(m_vendorPicker);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    for (const auto &[vendor, title] : vendors) {
        auto *segment = new QToolButton(m_vendorPicker);
        segment->setObjectName(QStringLiteral("vendor") + title + QStringLiteral("Button"));
        segment->setText(title);
        segment->setAccessibleName(title);
        segment->setCheckable(true);
        segment->setProperty("segment", true);
        segment->setFocusPolicy(Qt::StrongFocus);
        m_vendorGroup->addButton(segment, static_cast<int>(vendor));
        segments->addWidget(segment);
    }
    m_vendorGroup->setExclusive(true);
    m_rowLayout->setContentsMargins(0, 0, 0, 0);
    m_rowLayout->setSpacing(0);

    buildLayout();
    bindViewModel();
}

void TranscribeModelsPage::buildLayout()
{
    useListForm();
    addIntro(introText);
    auto *preloadRow = new QHBoxLayout;
    auto *preloadLabel = new QLabel(preloadText);
    preloadLabel->setBuddy(m_preloadSwitch);
    preloadRow->addWidget(preloadLabel);
    preloadRow->addStretch(1);
    preloadRow->addWidget(m_preloadSwitch);
    addListLayout(preloadRow);
    auto *vendorRow = new QHBoxLayout;
    vendorRow->setContentsMargins(0, 10, 0, 0);
    vendorRow->addWidget(m_vendorPicker);
    vendorRow->addStretch(1);
    addListLayout(vendorRow);
    addListWidget(m_rowColumn);
    endList();
}

void TranscribeModelsPage::bindViewModel()
{
    connect(&m_settings, &SystemSettingViewModel::preloadDefaultModelChanged, this,
            &TranscribeModelsPage::refreshPreload);
    connect(&m_models, &TranscribeModelsViewModel::modelChanged, this, &TranscribeModelsPage::refreshRow);
    connect(&m_models, &TranscribeModelsViewModel::modelsChanged, this, [this] {
        for (TranscribeModelRow *row : std::as_const(m_rows))
            row->refreshFromModel();
    });
    connect(&m_models, &TranscribeModelsViewModel::defaultModelIdChanged, this, [this] {
        for (TranscribeModelRow *row : std::as_const(m_rows))
            row->refreshFromModel();
    });
    connect(&m_models, &TranscribeModelsViewModel::downloadProgressChanged, this,
            [this](const QString &modelId, qint64 received, qint64 total) {
                if (TranscribeModelRow *row = m_rows.value(modelId))
                    row->refreshProgress(received, total);
            });
    // Shown after the current event, so a failure raised inside a click does not
    // open a modal alert in the middle of that click.
    connect(&m_models, &TranscribeModelsViewModel::activeErrorChanged, this,
            [this] { Later::call(this, &TranscribeModelsPage::showActiveError); });

    connect(m_preloadSwitch, &ToggleSwitch::toggled, this, [this](bool on) {
        m_settings.setPreloadDefaultModel(on);
        refreshPreload();
    });
    connect(m_vendorGroup, &QButtonGroup::idClicked, this,
            [this](int id) { setSelectedVendor(static_cast<ModelVendor>(id)); });

    refreshPreload();
    setSelectedVendor(vendorInUse());
    Later::call(this, &TranscribeModelsPage::showActiveError);
}

void TranscribeModelsPage::setSelectedVendor(ModelVendor vendor)
{
    m_selectedVendor = vendor;
    const QSignalBlocker blocker(m_vendorGroup);
    m_vendorGroup->button(static_cast<int>(vendor))->setChecked(true);
    refreshRows();
}

TranscribeModelsPage::ModelVendor TranscribeModelsPage::vendorInUse() const
{
    // The page opens where the model that transcribes now is listed; before any
    // model is downloaded, on the one that can be downloaded and used at once.
    const std::optional<TranscribeModel> model = m_models.modelInUse();
    if (model && belongsTo(*model, ModelVendor::whisper))
        return ModelVendor::whisper;
    return ModelVendor::parakeet;
}

void TranscribeModelsPage::refreshPreload()
{
    const QSignalBlocker blocker(m_preloadSwitch);
    m_preloadSwitch->setChecked(m_settings.preloadDefaultModel());
}

void TranscribeModelsPage::refreshRows()
{
    while (QLayoutItem *item = m_rowLayout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    m_rows.clear();
    QList<TranscribeModel> shown;
    for (const TranscribeModel &model : m_models.models()) {
        if (belongsTo(model, m_selectedVendor))
            shown.append(model);
    }
    for (qsizetype i = 0; i < shown.size(); ++i) {
        auto *row = new TranscribeModelRow(shown.at(i), m_models, m_settings, m_rowColumn);
        m_rows.insert(shown.at(i).id, row);
        m_rowLayout->addWidget(row);
        // Rows added to a shown page would otherwise appear only on the next pass
        // of the event loop.
        if (isVisible())
            row->show();
        if (i + 1 < shown.size()) {
            auto *divider = new QFrame(m_rowColumn);
            divider->setObjectName(QStringLiteral("rowDivider"));
            divider->setFrameShape(QFrame::HLine);
            divider->setFrameShadow(QFrame::Plain);
            divider->setForegroundRole(QPalette::Mid);
            m_rowLayout->addSpacing(5);
            m_rowLayout->addWidget(divider);
            if (isVisible())
                divider->show();
        }
    }
}

void TranscribeModelsPage::refreshRow(const QString &modelId)
{
    if (TranscribeModelRow *row = m_rows.value(modelId))
        row->refreshFromModel();
}

void TranscribeModelsPage::showActiveError()
{
    const auto error = m_models.activeError();
    if (!error || m_showingError)
        return;
    m_showingError = true;
    MessageBox::inform(this, alertTitle, error->message, MessageBox::Icon::warning);
    m_showingError = false;
    // A newer error that arrived meanwhile gets its own alert.
    const auto now = m_models.activeError();
    if (now && now->id == error->id)
        m_models.clearActiveError();
    else if (now)
        Later::call(this, &TranscribeModelsPage::showActiveError);
}
