#include "AppFixture.h"
#include "StdoutCapture.h"
#include "UiTestEnvironment.h"
#include "WidgetFinder.h"

#include "model/StoreTables.h"
#include "ui/settings/GeneralPage.h"
#include "ui/settings/ToggleSwitch.h"

#include <QComboBox>
#include <QLabel>
#include <QtTest>

class TestGeneralPage : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppFixture> m_fixture;

    static void choose(QComboBox *picker, const QString &text)
    {
        const int index = picker->findText(text);
        QVERIFY(index >= 0);
        picker->setCurrentIndex(index);
        emit picker->activated(index);
    }

private slots:
    void init()
    {
        resetDialogSeams();
        m_fixture = std::make_unique<AppFixture>();
        QVERIFY(m_fixture->isValid());
    }

    void newRecordShowsDefaultsAndTexts()
    {
        GeneralPage page(m_fixture->settings());
        FIND_CHILD(theme, QComboBox, &page, "themePicker");
        FIND_CHILD(hideDock, ToggleSwitch, &page, "hideDockIconSwitch");
        FIND_CHILD(calendar, ToggleSwitch, &page, "showCalendarSwitch");
        FIND_CHILD(intro, QLabel, &page, "introLabel");
        QCOMPARE(page.title(), QStringLiteral("General"));
        QCOMPARE(intro->text(), QStringLiteral("General settings covering appearance and voice input."));
        QStringList items;
        for (int i = 0; i < theme->count(); ++i)
            items << theme->itemText(i);
        QCOMPARE(items, (QStringList{"System", "Light", "Dark"}));
        QCOMPARE(theme->currentText(), QStringLiteral("System"));
        QVERIFY(!hideDock->isChecked());
        QVERIFY(calendar->isChecked());

        QStringList texts;
        for (QLabel *label : page.findChildren<QLabel *>())
            texts << label->text();
        for (const char *expected :
             {"Appearance", "Theme", "Choose how Quillovane looks.", "Hide panel icon",
              "Keep Quillovane in the tray only.", "Show Calendar", "Display calendar in the left-hand menu."})
            QVERIFY2(texts.contains(QString::fromUtf8(expected)), expected);
    }

    void themeChoiceIsStored_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("raw");
        QTest::newRow("dark") << "Dark"
                              << "dark";
        QTest::newRow("light") << "Light"
                               << "light";
        QTest::newRow("system") << "System"
                                << "system";
    }

    void themeChoiceIsStored()
    {
        QFETCH(QString, choice);
        QFETCH(QString, raw);
        m_fixture->settings().setSelectedTheme(raw == QStringLiteral("light") ? AppTheme::dark : AppTheme::light);
        GeneralPage page(m_fixture->settings());
        FIND_CHILD(theme, QComboBox, &page, "themePicker");
        choose(theme, choice);
        QCOMPARE(toRawValue(m_fixture->settings().selectedTheme()), raw);
        QCOMPARE(m_fixture->storedSetting().themeRawValue, raw);
        QCOMPARE(theme->currentText(), choice);
    }

    void switchesAreStored_data()
    {
        QTest::addColumn<QString>("switchName");
        QTest::newRow("hide dock icon") << "hideDockIconSwitch";
        QTest::newRow("show calendar") << "showCalendarSwitch";
    }

    void switchesAreStored()
    {
        QFETCH(QString, switchName);
        GeneralPage page(m_fixture->settings());
        page.show();
        auto *toggle = page.findChild<ToggleSwitch *>(switchName);
        QVERIFY(toggle);
        auto stored = [&] {
            const SystemSetting s = m_fixture->storedSetting();
            return switchName == QStringLiteral("hideDockIconSwitch") ? s.hideDockIcon : s.showCalendar.value_or(true);
        };
        const bool before = toggle->isChecked();
        QTest::mouseClick(toggle, Qt::LeftButton);
        QCOMPARE(toggle->isChecked(), !before);
        QCOMPARE(stored(), !before);
        toggle->setFocus();
        QTest::keyClick(toggle, Qt::Key_Space);
        QCOMPARE(toggle->isChecked(), before);
        QCOMPARE(stored(), before);
    }

    // A save that fails leaves the setting as it was, and the control shows it.
    void refusedSaveShowsTheValueInEffect()
    {
        GeneralPage page(m_fixture->settings());
        page.show();
        FIND_CHILD(theme, QComboBox, &page, "themePicker");
        FIND_CHILD(calendar, ToggleSwitch, &page, "showCalendarSwitch");
        QVERIFY(m_fixture->breakWrites(StoreTables::settings().name));
        StdoutCapture console;
        choose(theme, QStringLiteral("Dark"));
        QTest::mouseClick(calendar, Qt::LeftButton);
        const QStringList lines = console.finish();
        QCOMPARE(theme->currentText(), QStringLiteral("System"));
        QVERIFY(calendar->isChecked());
        QCOMPARE(m_fixture->storedSetting().themeRawValue, QStringLiteral("system"));
        QVERIFY(lines.size() >= 2);
        QVERIFY(lines.first().startsWith(QStringLiteral("Failed to save settings: ")));
    }

    void valuesChangedElsewhereShowAtOnce()
    {
        GeneralPage page(m_fixture->settings());
        FIND_CHILD(theme, QComboBox, &page, "themePicker");
        FIND_CHILD(hideDock, ToggleSwitch, &page, "hideDockIconSwitch");
        FIND_CHILD(calendar, ToggleSwitch, &page, "showCalendarSwitch");
        m_fixture->settings().setSelectedTheme(AppTheme::light);
        m_fixture->settings().setHideDockIcon(true);
        m_fixture->settings().setShowCalendar(false);
        QCOMPARE(theme->currentText(), QStringLiteral("Light"));
        QVERIFY(hideDock->isChecked());
        QVERIFY(!calendar->isChecked());
    }
};

QTEST_MAIN(TestGeneralPage)
#include "TestGeneralPage.moc"
