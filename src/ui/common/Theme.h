#pragma once

#include "model/SystemSetting.h"

#include <QDBusVariant>
#include <QObject>
#include <QPalette>

// The application's look: Fusion with our own light and dark palettes and one
// style sheet over them. "system" follows the desktop's colour-scheme preference
// (the XDG desktop portal's org.freedesktop.appearance color-scheme), live, else
// the platform palette. Widgets hear of a switch as a PaletteChange.
class Theme : public QObject
{
    Q_OBJECT

public:
    // The portal's values of color-scheme.
    enum class ColorScheme { noPreference = 0, preferDark = 1, preferLight = 2 };
    Q_ENUM(ColorScheme)

    static Theme &instance();

    void setAppTheme(AppTheme theme);
    AppTheme appTheme() const { return m_theme; }
    bool isDark() const { return m_dark; }

    static QPalette lightPalette();
    static QPalette darkPalette();
    // The screens' style sheet, the same in both themes.
    static QString styleSheet();

    // Reads the desktop's preference over the session bus and listens for its
    // changes. Without a portal, "system" keeps to the platform palette.
    void followDesktopColorScheme();
    ColorScheme desktopColorScheme() const { return m_desktopScheme; }
    // The desktop's preference as the portal reports it.
    void setDesktopColorScheme(ColorScheme scheme);

private slots:
    void portalSettingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    Theme();
    void apply();

    AppTheme m_theme = AppTheme::system;
    bool m_dark = false;
    bool m_applied = false;
    ColorScheme m_desktopScheme = ColorScheme::noPreference;
    bool m_following = false;
};
