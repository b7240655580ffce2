#include "ui/settings/GeneralPage.h"

#include "app/SystemSettingViewModel.h"
#include "ui/settings/SettingRow.h"
#include "ui/settings/ToggleSwitch.h"

#include <QComboBox>
#include <QSignalBlocker>

namespace {
const QString pageTitle = QStringLiteral("General");
const QString introText = QStringLiteral("General settings covering appearance and voice input.");
const QString appearanceHeader = QStringLiteral("Appearance");
const QString themeTitle = QStringLiteral("Theme");
const QString themeDescription = QStringLiteral("Choose how Quillovane looks.");
const QString hideDockTitle = QStringLiteral("Hide panel icon");
const QString hideDockDescription = QStringLiteral("Keep Quillovane in the tray only.");
const QString calendarTitle = QStringLiteral("Show Calendar");
const QString calendarDescription = QStringLiteral("Display calendar in the left-hand menu.");

const QList<QPair<AppTheme, QString>> themeChoices = {
    {AppTheme::system, QStringLiteral("System")},
    {AppTheme::light, QStringLiteral("Light")},
    {AppTheme::dark, QStringLiteral("Dark")},
};
} // namespace

GeneralPage::GeneralPage(SystemSettingViewModel &settings, QWidget *parent)
    : SettingsPageFrame(pageTitle, parent)
    , m_settings(settings)
    , m_themePicker(new QComboBox)
    , m_hideDockIconSwitch(new ToggleSwitch)
    , m_showCalendarSwitch(new ToggleSwitch)
{
    setObjectName(QStringLiteral("generalPage"));
    m_themePicker->setObjectName(QStringLiteral("themePicker"));
    m_themePicker->setAccessibleName(themeTitle);
    m_themePicker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (const auto &[theme, name] : themeChoices)
        m_themePicker->addItem(name, QVariant::fromValue(static_cast<int>(theme)));
    m_hideDockIconSwitch->setObjectName(QStringLiteral("hideDockIconSwitch"));
    m_hideDockIconSwitch->setAccessibleName(hideDockTitle);
    m_showCalendarSwitch->setObjectName(QStringLiteral("showCalendarSwitch"));
    m_showCalendarSwitch->setAccessibleName(calendarTitle);

    buildLayout();
    bindViewModel();
}

void GeneralPage::buildLayout()
{
    useListForm();
    addIntro(introText);
    addSectionHeader(appearanceHeader);
    addListWidget(new SettingRow(themeTitle, themeDescription, m_themePicker));
    addListWidget(new SettingRow(hideDockTitle, hideDockDescription, m_hideDockIconSwitch));
    addListWidget(new SettingRow(calendarTitle, calendarDescription, m_showCalendarSwitch));
    endList();
}

void GeneralPage::bindViewModel()
{
    connect(&m_settings, &SystemSettingViewModel::selectedThemeChanged, this, &GeneralPage::refreshTheme);
    connect(&m_settings, &SystemSettingViewModel::hideDockIconChanged, this, &GeneralPage::refreshHideDockIcon);
    connect(&m_settings, &SystemSettingViewModel::showCalendarChanged, this, &GeneralPage::refreshShowCalendar);

    connect(m_themePicker, &QComboBox::activated, this, [this](int index) {
        m_settings.setSelectedTheme(static_cast<AppTheme>(m_themePicker->itemData(index).toInt()));
        refreshTheme();
    });
    connect(m_hideDockIconSwitch, &ToggleSwitch::toggled, this, [this](bool on) {
        m_settings.setHideDockIcon(on);
        refreshHideDockIcon();
    });
    connect(m_showCalendarSwitch, &ToggleSwitch::toggled, this, [this](bool on) {
        m_settings.setShowCalendar(on);
        refreshShowCalendar();
    });

    refreshTheme();
    refreshHideDockIcon();
    refreshShowCalendar();
}

void GeneralPage::refreshTheme()
{
    const QSignalBlocker blocker(m_themePicker);
    m_themePicker->setCurrentIndex(m_themePicker->findData(static_cast<int>(m_settings.selectedTheme())));
}

void GeneralPage::refreshHideDockIcon()
{
    const QSignalBlocker blocker(m_hideDockIconSwitch);
    m_hideDockIconSwitch->setChecked(m_settings.hideDockIcon());
}

void GeneralPage::refreshShowCalendar()
{
    const QSignalBlocker blocker(m_showCalendarSwitch);
    m_showCalendarSwitch->setChecked(m_settings.showCalendar());
}
