#pragma once

#include "app/SettingsDestination.h"
#include "ui/settings/SettingsEnvironment.h"

#include <QString>

#include <span>

class SettingsPageFrame;

// A page of the settings window: which one it is, its sidebar text and symbol,
// the sidebar section it is listed under, and how it is built over the
// environment (none when a view model it needs is missing).
struct SettingsPage {
    SettingsDestination destination;
    const char *title;
    const char *icon;
    const char *section;
    SettingsPageFrame *(*make)(const SettingsEnvironment &environment);

    QString titleText() const { return QString::fromUtf8(title); }
    QString sectionText() const { return QString::fromUtf8(section); }
    QString iconName() const { return QString::fromLatin1(icon); }
};

// Every page, in the order the sidebar lists them; the pages of one section
// stand together.
namespace SettingsPages {

std::span<const SettingsPage> all();
const SettingsPage &of(SettingsDestination destination);

} // namespace SettingsPages
