#include "AppFixture.h"
#include "StoreFaults.h"
#include "UiTestEnvironment.h"
#include "WidgetFinder.h"

#include "ui/common/MessageBox.h"
#include "ui/main/AddCategorySheet.h"
#include "ui/main/ColorSwatch.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

int markedSwatch(AddCategorySheet &sheet)
{
    int marked = -1;
    const auto swatches = sheet.findChildren<ColorSwatch *>();
    for (int i = 0; i < swatches.size(); ++i) {
        if (swatches.at(i)->isMarked())
            marked = AddCategorySheet::colorOptions().indexOf(swatches.at(i)->hex());
    }
    return marked;
}

} // namespace

class TestAddCategorySheet : public QObject
{
    Q_OBJECT

private slots:
    void init() { resetDialogSeams(); }

    void newSheetStartsEmptyWithTheNameFocused()
    {
        AppFixture f;
        AddCategorySheet sheet(f.categories(), std::nullopt);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowActive(&sheet));
        FIND_CHILD(name, QLineEdit, &sheet, "nameField");
        FIND_CHILD(save, QPushButton, &sheet, "saveButton");
        FIND_CHILD(pin, QCheckBox, &sheet, "pinSwitch");
        QCOMPARE(sheet.windowTitle(), QStringLiteral("New Category"));
        QVERIFY(name->hasFocus());
        QCOMPARE(save->text(), QStringLiteral("Add"));
        QVERIFY(!save->isEnabled());
        QVERIFY(!pin->isChecked());
        QCOMPARE(sheet.selectedColor(), QStringLiteral("#007AFF"));
        QCOMPARE(markedSwatch(sheet), -1);
        QCOMPARE(sheet.findChildren<ColorSwatch *>().size(), 24);
    }

    void mainButtonNeedsANameThatIsNotBlank_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("empty") << "" << false;
        QTest::newRow("spaces") << "   " << false;
        QTest::newRow("tab") << "\t" << false;
        QTest::newRow("one letter") << "a" << true;
        QTest::newRow("spaced word") << "  a b  " << true;
    }

    void mainButtonNeedsANameThatIsNotBlank()
    {
        QFETCH(QString, typed);
        QFETCH(bool, enabled);
        AppFixture f;
        AddCategorySheet sheet(f.categories(), std::nullopt);
        FIND_CHILD(name, QLineEdit, &sheet, "nameField");
        FIND_CHILD(save, QPushButton, &sheet, "saveButton");
        QTest::keyClicks(name, typed);
        QCOMPARE(save->isEnabled(), enabled);
    }

    void addingStoresTrimmedNameColourAndPin()
    {
        AppFixture f;
        AddCategorySheet sheet(f.categories(), std::nullopt);
        sheet.show();
        FIND_CHILD(name, QLineEdit, &sheet, "nameField");
        FIND_CHILD(pin, QCheckBox, &sheet, "pinSwitch");
        FIND_CHILD(save, QPushButton, &sheet, "saveButton");
        FIND_CHILD(swatch, ColorSwatch, &sheet, "colorSwatch15");
        QSignalSpy accepted(&sheet, &QDialog::accepted);
        QTest::keyClicks(name, QStringLiteral("  Road  trip "));
        // Return in the field neither saves nor closes.
        QTest::keyClick(name, Qt::Key_Return);
        QCOMPARE(accepted.count(), 0);
        QVERIFY(f.categories().categories().isEmpty());
        QTest::mouseClick(swatch, Qt::LeftButton);
        QCOMPARE(markedSwatch(sheet), 14);
        pin->setChecked(true);
        QTest::mouseClick(save, Qt::LeftButton);
        QCOMPARE(accepted.count(), 1);
        QCOMPARE(f.categories().categories().size(), 1);
        const Category stored = f.categories().categories().first();
        QCOMPARE(stored.name, QStringLiteral("Road  trip"));
        QCOMPARE(stored.color, QStringLiteral("#2F54EB"));
        QCOMPARE(stored.stickToTop, std::optional<bool>(true));
    }

    void editingMarksOnlyAnExactPaletteColour_data()
    {
        QTest::addColumn<QString>("color");
        QTest::addColumn<int>("marked");
        QTest::newRow("palette colour") << "#A0D911" << 6;
        QTest::newRow("default blue") << "#007AFF" << -1;
        QTest::newRow("palette colour in lower case") << "#a0d911" << -1;
    }

    void editingMarksOnlyAnExactPaletteColour()
    {
        QFETCH(QString, color);
        QFETCH(int, marked);
        AppFixture f;
        const Category category = f.addCategory(QStringLiteral("Mine"), color, true);
        AddCategorySheet sheet(f.categories(), category);
        FIND_CHILD(name, QLineEdit, &sheet, "nameField");
        FIND_CHILD(save, QPushButton, &sheet, "saveButton");
        FIND_CHILD(pin, QCheckBox, &sheet, "pinSwitch");
        QCOMPARE(sheet.windowTitle(), QStringLiteral("Edit Category"));
        QCOMPARE(save->text(), QStringLiteral("Save"));
        QCOMPARE(name->text(), QStringLiteral("Mine"));
        QVERIFY(pin->isChecked());
        QCOMPARE(markedSwatch(sheet), marked);
    }

    void cancelLeavesTheCategoryAsItWas()
    {
        AppFixture f;
        const Category category = f.addCategory(QStringLiteral("Mine"));
        AddCategorySheet sheet(f.categories(), category);
        FIND_CHILD(name, QLineEdit, &sheet, "nameField");
        FIND_CHILD(cancel, QPushButton, &sheet, "cancelButton");
        FIND_CHILD(swatch, ColorSwatch, &sheet, "colorSwatch1");
        name->selectAll();
        QTest::keyClicks(name, QStringLiteral("Other"));
        QTest::mouseClick(swatch, Qt::LeftButton);
        QTest::mouseClick(cancel, Qt::LeftButton);
        QCOMPARE(sheet.result(), int(QDialog::Rejected));
        QCOMPARE(f.categories().categories().first().name, QStringLiteral("Mine"));
        QCOMPARE(f.categories().categories().first().color, QStringLiteral("#52C41A"));
    }

    void failedSaveIsReportedAndKeepsWhatWasTyped_data()
    {
        QTest::addColumn<bool>("editing");
        QTest::newRow("new") << false;
        QTest::newRow("edit") << true;
    }

    void failedSaveIsReportedAndKeepsWhatWasTyped()
    {
        QFETCH(bool, editing);
        AppFixture f;
        std::optional<Category> category;
        if (editing)
            category = f.addCategory(QStringLiteral("Mine"));
        AddCategorySheet sheet(f.categories(), category);
        sheet.show();
        FIND_CHILD(name, QLineEdit, &sheet, "nameField");
        FIND_CHILD(save, QPushButton, &sheet, "saveButton");
        name->selectAll();
        QTest::keyClicks(name, QStringLiteral("Unsaved"));
        QVERIFY(breakWrites(f.storePath(), QStringLiteral("Category")));
        QSignalSpy finished(&sheet, &QDialog::finished);
        QTest::mouseClick(save, Qt::LeftButton);
        QCOMPARE(finished.count(), 0);
        QVERIFY(sheet.isVisible());
        QCOMPARE(name->text(), QStringLiteral("Unsaved"));
        QCOMPARE(MessageBox::lastTitle(), QStringLiteral("Category Not Saved"));
        QCOMPARE(f.categories().categories().size(), editing ? 1 : 0);
        if (editing)
            QCOMPARE(f.categories().categories().first().name, QStringLiteral("Mine"));
    }
};

QTEST_MAIN(TestAddCategorySheet)
#include "TestAddCategorySheet.moc"
