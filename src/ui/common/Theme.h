#pragma once

#include "model/SystemSetting.h"

#include <QObject>

// The application's look: Fusion with our own light and dark palettes. "system"
// follows the desktop's colour-scheme preference, live, else the platform palette.
class Theme : public QObject
{
    Q_OBJECT

public:
    static Theme &instance();

    void setAppTheme(AppTheme theme);
    AppTheme appTheme() const { return m_theme; }
    bool isDark() const { return m_dark; }

signals:
    // After the palette changed: screens repaint what they draw themselves.
    void changed();

private:
    Theme();
    void apply();

    AppTheme m_theme = AppTheme::system;
    bool m_dark = false;
};
