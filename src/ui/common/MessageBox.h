#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// Every confirmation, alert and choice a screen shows goes through here, so tests
// can answer it without a modal loop and check the texts that were shown.
class MessageBox
{
public:
    enum class Icon { none, information, warning, critical, question };

    // Shows `text` under `title` with the buttons in `buttons` (left to right as
    // given) and returns the index of the one pressed; Escape or closing the box
    // returns `cancelIndex`. `destructiveIndex` marks a button that deletes.
    static int choose(QWidget *parent, const QString &title, const QString &text, const QStringList &buttons,
                      int defaultIndex = 0, int cancelIndex = -1, int destructiveIndex = -1, Icon icon = Icon::none);

    // Two buttons: `confirmLabel` and "Cancel". True when confirmed.
    static bool confirm(QWidget *parent, const QString &title, const QString &text, const QString &confirmLabel,
                        bool destructive = false, const QString &cancelLabel = QStringLiteral("Cancel"));

    // One "OK" button.
    static void inform(QWidget *parent, const QString &title, const QString &text, Icon icon = Icon::information);

    // Test seam. While answers are queued (or auto-answer is on), nothing is shown:
    // the next call takes the first queued button index (auto-answer: the cancel
    // index, or the default when there is none) and records what would have shown.
    static void setNextAnswer(int buttonIndex);
    static void setAutoAnswer(bool on);
    static void resetForTest();
    static QString lastTitle();
    static QString lastText();
    static QStringList lastButtons();
    static Icon lastIcon();
    static int shownCount();
};
