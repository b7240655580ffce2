#include "AppFixture.h"
#include "StdoutCapture.h"
#include "UiTestEnvironment.h"
#include "WidgetFinder.h"

#include "model/StoreTables.h"
#include "ui/common/FileDialog.h"
#include "ui/common/MessageBox.h"
#include "voice/DictionaryCsv.h"
#include "ui/settings/DictionaryEntryDelegate.h"
#include "ui/settings/DictionaryEntryListModel.h"
#include "ui/settings/DictionaryPage.h"
#include "ui/settings/ToggleSwitch.h"
#include "voice/DictionaryViewModel.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmapCache>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleOptionButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// How many pixels of a widget's area are drawn near the text's own colour:
// `within` is the largest summed difference of the three channels that counts.
int inkedPixels(QWidget &widget, const QRect &area, const QColor &ink, int within)
{
    const QImage shot = widget.grab().toImage();
    int inked = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = shot.pixelColor(x * shot.width() / widget.width(), y * shot.height() / widget.height());
            inked += std::abs(pixel.red() - ink.red()) + std::abs(pixel.green() - ink.green())
                    + std::abs(pixel.blue() - ink.blue())
                < within;
        }
    }
    return inked;
}

} // namespace

class TestDictionaryPage : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppFixture> m_fixture;
    std::unique_ptr<DictionaryViewModel> m_dictionary;
    std::unique_ptr<DictionaryPage> m_page;
    QTemporaryDir m_files;

    DictionaryPage &page()
    {
        if (!m_page) {
            m_page = std::make_unique<DictionaryPage>(m_fixture->settings(), *m_dictionary);
            m_page->resize(760, 700);
            m_page->show();
        }
        return *m_page;
    }

    QList<DictionaryEntry> stored()
    {
        return m_fixture->store().fetchDictionaryEntries().value_or(QList<DictionaryEntry>());
    }

    void add(const QString &source, const QString &target, bool caseSensitive = false, bool enabled = true)
    {
        QVERIFY(m_dictionary->addEntry(source, target, caseSensitive, enabled));
    }

    QString writeFile(const QByteArray &bytes)
    {
        static int n = 0;
        const QString path = m_files.filePath(QStringLiteral("file%1.csv").arg(++n));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
        return path;
    }

    // The search runs in the background: until the table shows what it found.
    void waitForSearch()
    {
        auto *model = qobject_cast<DictionaryEntryListModel *>(
            page().findChild<QTableView *>(QStringLiteral("entryTable"))->model());
        QVERIFY(model);
        QTRY_VERIFY(!model->isSearching());
    }

    void importThroughPanel(const QString &path)
    {
        QSignalSpy finished(&page(), &DictionaryPage::importFinished);
        FileDialog::setNextFileName(path);
        page().findChild<QPushButton *>(QStringLiteral("importButton"))->click();
        QVERIFY(finished.count() == 1 || finished.wait(20000));
    }

private slots:
    void init()
    {
        resetDialogSeams();
        m_fixture = std::make_unique<AppFixture>();
        QVERIFY(m_fixture->isValid());
        m_dictionary = std::make_unique<DictionaryViewModel>(m_fixture->store(), &m_fixture->settings());
        QTRY_VERIFY(!m_dictionary->isReading());
    }

    void cleanup()
    {
        m_page.reset();
        m_dictionary.reset();
        m_fixture.reset();
    }

    void emptyDictionary()
    {
        QCOMPARE(page().title(), QStringLiteral("Dictionary"));
        FIND_CHILD(empty, QWidget, &page(), "emptyState");
        FIND_CHILD(headline, QLabel, &page(), "emptyHeadline");
        FIND_CHILD(exportButton, QPushButton, &page(), "exportButton");
        FIND_CHILD(enable, ToggleSwitch, &page(), "enableSwitch");
        QVERIFY(empty->isVisible());
        QCOMPARE(headline->text(), QStringLiteral("No dictionary entries yet"));
        QVERIFY(!exportButton->isEnabled());
        QVERIFY(enable->isChecked()); // no value yet reads as on
        QTest::mouseClick(enable, Qt::LeftButton);
        QCOMPARE(m_fixture->storedSetting().enableDictionary, std::optional<bool>(false));
        QTest::mouseClick(enable, Qt::LeftButton);
        QCOMPARE(m_fixture->storedSetting().enableDictionary, std::optional<bool>(true));
    }

    // The page may be open before the entries have been read: once they come,
    // they are painted in its table.
    void entriesShowWhenTheyArrive()
    {
        m_dictionary.reset();
        QVERIFY(m_fixture->store().write([](StoreTransaction &tx) {
            tx.insert(DictionaryEntry(QStringLiteral("alpha"), QStringLiteral("beta"), false, true));
            tx.insert(DictionaryEntry(QStringLiteral("gamma"), QStringLiteral("delta"), true, true));
        }));
        m_dictionary = std::make_unique<DictionaryViewModel>(m_fixture->store(), &m_fixture->settings());
        FIND_CHILD(table, QTableView, &page(), "entryTable");
        FIND_CHILD(empty, QWidget, &page(), "emptyState");
        QVERIFY(m_dictionary->isReading());
        QVERIFY(QTest::qWaitForWindowExposed(&page()));
        QTRY_COMPARE(table->model()->rowCount(), 2);
        QTRY_VERIFY(table->isVisible());
        QVERIFY(!empty->isVisible());
        // A word is drawn in the text's own colour; an empty field shows only
        // its placeholder, in a paler one.
        const QRect word = table->visualRect(table->model()->index(1, DictionaryEntryListModel::sourceColumn));
        const int inked = inkedPixels(*table->viewport(), word, table->palette().color(QPalette::Text), 60);
        QVERIFY2(inked > 10, qPrintable(QString::number(inked)));
    }

    void addEditAndDelete()
    {
        FIND_CHILD(table, QTableView, &page(), "entryTable");
        QAbstractItemModelTester tester(table->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        FIND_CHILD(addButton, QPushButton, &page(), "addEntryButton");
        page().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&page()));
        addButton->click();
        QCOMPARE(stored().size(), 1);
        QCOMPARE(table->model()->rowCount(), 1);
        QVERIFY(stored().first().isEnabled && !stored().first().isCaseSensitive);

        // The new row is open for typing: its Source field, with its placeholder,
        // has the focus, drawn where the painted field stands.
        const QModelIndex source = table->model()->index(0, DictionaryEntryListModel::sourceColumn);
        auto *editor = table->findChild<QLineEdit *>(QStringLiteral("sourceEditor"));
        QVERIFY(editor);
        QCOMPARE(editor->placeholderText(), QStringLiteral("Source"));
        QTRY_VERIFY(editor->hasFocus());
        QCOMPARE(editor->geometry(), DictionaryEntryDelegate::fieldRect(table->visualRect(source)));
        QTest::keyClick(editor, 't');
        QCOMPARE(stored().first().sourceWord, QStringLiteral("t"));
        QTest::keyClick(editor, 'e');
        QCOMPARE(stored().first().sourceWord, QStringLiteral("te"));
        QCOMPARE(editor->cursorPosition(), 2);
        QVERIFY(editor->hasFocus());

        const QModelIndex caseCell = table->model()->index(0, DictionaryEntryListModel::caseColumn);
        QVERIFY(table->model()->setData(caseCell, Qt::Checked, Qt::CheckStateRole));
        QVERIFY(stored().first().isCaseSensitive);

        const QModelIndex trash = table->model()->index(0, DictionaryEntryListModel::deleteColumn);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(trash).center());
        QVERIFY(stored().isEmpty());
        QCOMPARE(table->model()->rowCount(), 0);
    }

    // A row spans the table whatever its width, the delete button at its
    // trailing edge, as the header above it does.
    void rowsSpanTheTable_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("settings window") << 760;
        QTest::newRow("wide window") << 1100;
    }

    void rowsSpanTheTable()
    {
        QFETCH(int, width);
        page().resize(width, 700);
        FIND_CHILD(addButton, QPushButton, &page(), "addEntryButton");
        addButton->click();
        FIND_CHILD(table, QTableView, &page(), "entryTable");
        QTRY_COMPARE(table->model()->rowCount(), 1);
        const QRect shown = table->viewport()->rect();
        const QRect trash = table->visualRect(table->model()->index(0, DictionaryEntryListModel::deleteColumn));
        QVERIFY2(trash.right() >= shown.right() - 1,
                 qPrintable(QStringLiteral("the row ends at %1 of %2").arg(trash.right()).arg(shown.right())));
        QCOMPARE(trash.width(), 40);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, trash.center());
        QVERIFY(stored().isEmpty());
    }

    // The rows' boxes stand under their headings' set-all boxes as painted, a
    // click on one toggles it, and the two words share the width the flags and
    // the delete button leave, their headings over them, at any width.
    void rowsLineUpUnderTheirHeadings_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("settings window") << 760;
        QTest::newRow("wide window") << 1100;
    }

    void rowsLineUpUnderTheirHeadings()
    {
        QFETCH(int, width);
        add(QStringLiteral("teh"), QStringLiteral("the"), true, true);
        page().resize(width, 700);
        FIND_CHILD(table, QTableView, &page(), "entryTable");
        QTRY_COMPARE(table->model()->rowCount(), 1);
        QTRY_VERIFY(table->isVisible() && table->viewport()->width() > 0);
        QWidget *viewport = table->viewport();
        const auto viewportX = [viewport](QWidget *widget, int x) {
            return widget->mapToGlobal(QPoint(x, 0)).x() - viewport->mapToGlobal(QPoint(0, 0)).x();
        };
        const auto cell = [table](int column) { return table->visualRect(table->model()->index(0, column)); };
        // Each word's heading over its column, as wide.
        for (const auto &[column, text] : {std::pair{int(DictionaryEntryListModel::sourceColumn), "Source"},
                                           std::pair{int(DictionaryEntryListModel::targetColumn), "Target"}}) {
            QLabel *heading = nullptr;
            for (QLabel *label : page().findChildren<QLabel *>())
                heading = label->text() == QLatin1String(text) ? label : heading;
            QVERIFY2(heading, text);
            QTRY_COMPARE(viewportX(heading, 0), cell(column).left());
            QCOMPARE(heading->width(), cell(column).width());
        }

        const QImage shot = viewport->grab().toImage();
        int paintedCaseBox = -1;
        for (const auto &[column, name] :
             {std::pair{int(DictionaryEntryListModel::caseColumn), "caseAllCheckBox"},
              std::pair{int(DictionaryEntryListModel::enabledColumn), "enabledAllCheckBox"}}) {
            auto *box = page().findChild<QCheckBox *>(QString::fromLatin1(name));
            QVERIFY(box);
            QStyleOptionButton option;
            option.initFrom(box);
            const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
            const int headingCentre = viewportX(box, indicator.center().x());
            // The painted box: what differs from the cell's own ground across its middle.
            const QRect area = cell(column);
            const QColor ground = shot.pixelColor(area.left() + 1, area.center().y());
            int left = -1, right = -1;
            for (int x = area.left(); x <= area.right(); ++x) {
                for (int y = area.center().y() - 3; y <= area.center().y() + 3; ++y) {
                    const QColor c = shot.pixelColor(x, y);
                    if (std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green())
                            + std::abs(c.blue() - ground.blue())
                        > 60) {
                        left = left < 0 ? x : left;
                        right = x;
                    }
                }
            }
            QVERIFY2(left >= 0, name);
            const int rowCentre = (left + right) / 2;
            if (column == DictionaryEntryListModel::caseColumn)
                paintedCaseBox = rowCentre;
            QVERIFY2(std::abs(rowCentre - headingCentre) <= 1,
                     qPrintable(QStringLiteral("%1: the row's box at %2, the heading's at %3")
                                    .arg(QString::fromLatin1(name))
                                    .arg(rowCentre)
                                    .arg(headingCentre)));
        }
        QTest::mouseClick(viewport, Qt::LeftButton, {},
                          QPoint(paintedCaseBox, cell(DictionaryEntryListModel::caseColumn).center().y()));
        QTRY_VERIFY(!stored().first().isCaseSensitive);

        const QRect source = cell(DictionaryEntryListModel::sourceColumn);
        const QRect target = cell(DictionaryEntryListModel::targetColumn);
        const QRect enabled = cell(DictionaryEntryListModel::enabledColumn);
        const QRect trash = cell(DictionaryEntryListModel::deleteColumn);
        QVERIFY2(std::abs(source.width() - target.width()) <= 1,
                 qPrintable(QStringLiteral("Source %1, Target %2").arg(source.width()).arg(target.width())));
        QCOMPARE(enabled.right() + 1, trash.left());
        QCOMPARE(trash.right(), viewport->rect().right());
    }

    void searchAndSetAllOnShownEntries()
    {
        add(QStringLiteral("teh"), QStringLiteral("the"));
        add(QStringLiteral("adn"), QStringLiteral("and"));
        add(QStringLiteral("Teh"), QStringLiteral("The"));
        FIND_CHILD(search, QLineEdit, &page(), "searchField");
        FIND_CHILD(caseAll, QCheckBox, &page(), "caseAllCheckBox");
        FIND_CHILD(table, QTableView, &page(), "entryTable");
        QTest::keyClicks(search, QStringLiteral("TE"));
        waitForSearch();
        QCOMPARE(table->model()->rowCount(), 2);
        QVERIFY(!caseAll->isChecked());
        caseAll->click();
        QList<bool> flags;
        for (const DictionaryEntry &e : stored())
            flags << e.isCaseSensitive;
        QCOMPARE(flags, (QList<bool>{true, false, true}));
        QVERIFY(caseAll->isChecked());
        caseAll->click();
        flags.clear();
        for (const DictionaryEntry &e : stored())
            flags << e.isCaseSensitive;
        QCOMPARE(flags, (QList<bool>{false, false, false}));

        search->clear();
        QTest::keyClicks(search, QStringLiteral("zzz"));
        waitForSearch();
        FIND_CHILD(headline, QLabel, &page(), "emptyHeadline");
        QCOMPARE(headline->text(), QStringLiteral("No matching entries"));
        QVERIFY(page().findChild<QPushButton *>(QStringLiteral("exportButton"))->isEnabled());
    }

    void exportWritesEveryEntry()
    {
        add(QStringLiteral("a,b"), QStringLiteral("say \"hi\""), true, false);
        add(QStringLiteral("teh"), QStringLiteral("the"));
        page().findChild<QLineEdit *>(QStringLiteral("searchField"))->setText(QStringLiteral("teh"));
        const QString path = m_files.filePath(QStringLiteral("out.csv"));
        FileDialog::setNextFileName(path);
        page().findChild<QPushButton *>(QStringLiteral("exportButton"))->click();
        QCOMPARE(FileDialog::lastDefaultName(), QStringLiteral("dictionary.csv"));
        QTRY_COMPARE(MessageBox::lastText(), QStringLiteral("Successfully exported 2 entries"));
        QCOMPARE(MessageBox::lastTitle(), QStringLiteral("Dictionary"));
        QCOMPARE(MessageBox::lastIcon(), MessageBox::Icon::information);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(),
                 QByteArray("Source,Target,Case Sensitive,Enabled\n\"a,b\",\"say \"\"hi\"\"\",1,0\n"
                            "teh,the,0,1\n"));

        FileDialog::setNextFileName(m_files.filePath(QStringLiteral("missing/folder/out.csv")));
        page().findChild<QPushButton *>(QStringLiteral("exportButton"))->click();
        QTRY_VERIFY(MessageBox::lastText().startsWith(QStringLiteral("Failed to export: ")));
        QCOMPARE(MessageBox::lastIcon(), MessageBox::Icon::warning);

        const int shown = MessageBox::shownCount();
        FileDialog::setNextFileName(QString());
        page().findChild<QPushButton *>(QStringLiteral("exportButton"))->click();
        QCOMPARE(MessageBox::shownCount(), shown);
    }

    // Whatever a word holds, the file an export writes gives it back unchanged
    // to an import, in the store and in the dictionary's list.
    void exportedWordsImportUnchanged_data()
    {
        QTest::addColumn<QString>("word");
        QTest::newRow("leading U+FEFF") << QStringLiteral("\uFEFFw0");
        QTest::newRow("U+FEFF alone") << QStringLiteral("\uFEFF");
        QTest::newRow("U+FEFF at both ends") << QStringLiteral("\uFEFFa b\uFEFF");
        QTest::newRow("U+FEFF behind blanks") << QStringLiteral(" \uFEFF x");
        QTest::newRow("format characters") << QStringLiteral("\u200Bx\u200C\u200D\u200E\u200F\u202E\u2060\u00AD\u180E");
        QTest::newRow("blanks at the edges") << QStringLiteral(" \t a \u00A0\u3000");
        QTest::newRow("blanks only") << QStringLiteral("   ");
        QTest::newRow("other white space") << QStringLiteral("\u001C\u001D\u001E\u001F\u1680\u2000\u200A\u202F\u205F");
        QTest::newRow("every line end") << QStringLiteral("\n\r\n\r\v\f\u0085\u2028\u2029");
        QTest::newRow("line ends at the edges") << QStringLiteral("\nx\r");
        QTest::newRow("quotes and commas") << QStringLiteral("\",\"\"x,\"");
        QTest::newRow("empty") << QString();
        QTest::newRow("combining marks and emoji") << QStringLiteral("e\u0301\U0001F600\u20DD");
    }

    void exportedWordsImportUnchanged()
    {
        QFETCH(QString, word);
        add(word, word, true, false);
        const QString path = m_files.filePath(QStringLiteral("round.csv"));
        FileDialog::setNextFileName(path);
        page().findChild<QPushButton *>(QStringLiteral("exportButton"))->click();
        QTRY_COMPARE(MessageBox::lastText(), QStringLiteral("Successfully exported 1 entries"));
        importThroughPanel(path);
        QCOMPARE(MessageBox::lastText(), QStringLiteral("Successfully imported 1 entries"));
        const QList<DictionaryEntry> entries = stored();
        QCOMPARE(entries.size(), 2);
        QCOMPARE(m_dictionary->entryCount(), 2);
        for (int at = 0; at < 2; ++at) {
            QCOMPARE(entries.at(at).sourceWord, word);
            QCOMPARE(entries.at(at).targetWord, word);
            QCOMPARE(m_dictionary->entryList().sourceWord(at), word);
            QCOMPARE(m_dictionary->entryList().targetWord(at), word);
        }
        QVERIFY(entries.at(1).isCaseSensitive);
        QVERIFY(!entries.at(1).isEnabled);
    }

    void importOutcomes_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("added");
        QTest::newRow("two rows, one short") << QByteArray("Source,Target,Case Sensitive,Enabled\r\nteh,the,1,1\r\n"
                                                           "short,row\r\n\"x\ny\",z,0,0\r\n")
                                             << "Successfully imported 2 entries. 1 row with fewer than four fields "
                                                "was skipped: line 3."
                                             << 2;
        QTest::newRow("inch marks inside words")
            << QByteArray("Source,Target,Case Sensitive,Enabled\n5\" screen,five inch screen,0,1\na,b,0,1\n"
                          "7\" tablet,seven inch tablet,0,1\nc,d,0,1\n")
            << "Successfully imported 4 entries" << 4;
        QTest::newRow("header only") << QByteArray("Source,Target,Case Sensitive,Enabled\n")
                                     << "Failed to import: CSV file is empty or has no data rows" << 0;
        QTest::newRow("invalid UTF-8") << QByteArray("h\nok,ok,0,1\nbad\xff,x,0,1\n")
                                       << "Failed to import: Line 3 is not valid UTF-8 text." << 0;
    }

    // A failure is told with a warning icon, a success with an information icon.
    void importOutcomes()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, message);
        QFETCH(int, added);
        add(QStringLiteral("keep"), QStringLiteral("me"));
        importThroughPanel(writeFile(file));
        QCOMPARE(MessageBox::lastTitle(), QStringLiteral("Dictionary"));
        QCOMPARE(MessageBox::lastText(), message);
        QCOMPARE(MessageBox::lastIcon(),
                 message.startsWith(QStringLiteral("Failed to import: ")) ? MessageBox::Icon::warning
                                                                          : MessageBox::Icon::information);
        QCOMPARE(stored().size(), 1 + added);
        QCOMPARE(stored().first().sourceWord, QStringLiteral("keep"));
    }

    void importThatCannotBeSavedChangesNothing()
    {
        add(QStringLiteral("keep"), QStringLiteral("me"));
        page();
        QVERIFY(m_fixture->breakWrites(StoreTables::dictionaryEntries().name));
        StdoutCapture console;
        importThroughPanel(writeFile("h\na,b,0,1\nc,d,0,1\n"));
        console.finish();
        QVERIFY(MessageBox::lastText().startsWith(QStringLiteral("Failed to import: ")));
        QCOMPARE(MessageBox::lastIcon(), MessageBox::Icon::warning);
        QCOMPARE(stored().size(), 1);
        QCOMPARE(m_dictionary->entries().size(), 1);
    }

    // The import belongs to the dictionary, not to the page: closing the page
    // while it runs loses nothing, and the page shown next reports it.
    void closingThePageDuringAnImportKeepsIt()
    {
        add(QStringLiteral("keep"), QStringLiteral("me"));
        QList<DictionaryCsv::Row> rows;
        for (int i = 0; i < 20000; ++i)
            rows.append({QStringLiteral("word %1").arg(i), QStringLiteral("target %1").arg(i), false, true});
        FileDialog::setNextFileName(writeFile(DictionaryCsv::write(rows)));
        const int shown = MessageBox::shownCount();
        page().findChild<QPushButton *>(QStringLiteral("importButton"))->click();
        m_page.reset();
        QVERIFY(QTest::qWaitFor([&] { return !m_dictionary->importing(); }, 15000));
        QCOMPARE(stored().size(), 20001);
        QCOMPARE(m_dictionary->entries().size(), 20001);
        QCOMPARE(MessageBox::shownCount(), shown);

        QSignalSpy reported(&page(), &DictionaryPage::importFinished);
        QVERIFY(reported.count() == 1 || reported.wait(5000));
        QCOMPARE(MessageBox::lastText(), QStringLiteral("Successfully imported 20000 entries"));
        QCOMPARE(m_dictionary->importOutcome(), QString());
        FIND_CHILD(table, QTableView, &page(), "entryTable");
        QCOMPARE(table->model()->rowCount(), 20001);
    }

    // The set-all checkboxes follow single edits, also when an edit takes a
    // row out of the search.
    void setAllFollowsCellEdits()
    {
        add(QStringLiteral("teh"), QStringLiteral("the"));
        add(QStringLiteral("Teh"), QStringLiteral("The"));
        add(QStringLiteral("adn"), QStringLiteral("and"));
        FIND_CHILD(caseAll, QCheckBox, &page(), "caseAllCheckBox");
        FIND_CHILD(enabledAll, QCheckBox, &page(), "enabledAllCheckBox");
        FIND_CHILD(table, QTableView, &page(), "entryTable");
        QAbstractItemModel *model = table->model();
        QVERIFY(enabledAll->isChecked());
        for (int row = 0; row < 3; ++row) {
            QVERIFY(!caseAll->isChecked());
            QVERIFY(model->setData(model->index(row, DictionaryEntryListModel::caseColumn), Qt::Checked,
                                   Qt::CheckStateRole));
        }
        QVERIFY(caseAll->isChecked());
        QVERIFY(model->setData(model->index(2, DictionaryEntryListModel::enabledColumn), Qt::Unchecked,
                               Qt::CheckStateRole));
        QVERIFY(!enabledAll->isChecked());

        FIND_CHILD(search, QLineEdit, &page(), "searchField");
        QTest::keyClicks(search, QStringLiteral("te"));
        waitForSearch();
        QCOMPARE(model->rowCount(), 2);
        QVERIFY(enabledAll->isChecked());
        QVERIFY(model->setData(model->index(1, DictionaryEntryListModel::caseColumn), Qt::Unchecked, Qt::CheckStateRole));
        QVERIFY(!caseAll->isChecked());
        // The unticked row leaves the search: the one still shown is case-sensitive.
        QVERIFY(model->setData(model->index(1, DictionaryEntryListModel::sourceColumn), QStringLiteral("xx"),
                               Qt::EditRole));
        QCOMPARE(model->rowCount(), 1);
        QVERIFY(caseAll->isChecked());
    }

    // A word of millions of characters: its cell shows the start of it, the
    // entry keeps all of it, and opening its editor does not cut it short.
    // The table paints its cells from what it drew before (the fields' frames
    // and boxes, the words cut to their width): after a change of look each
    // cell is painted as a table that never painted before paints it.
    void cellsPaintAsIfAfresh_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("wider page") << QStringLiteral("wider");
        QTest::newRow("larger font") << QStringLiteral("font");
        QTest::newRow("box ticked") << QStringLiteral("tick");
        QTest::newRow("word edited") << QStringLiteral("edit");
    }

    void cellsPaintAsIfAfresh()
    {
        QFETCH(QString, change);
        const QString longWord = QStringLiteral("antidisestablishmentarianism, and a few more words after it");
        add(longWord, QStringLiteral("short"), false, true);
        add(QStringLiteral("teh"), longWord, true, false);
        FIND_CHILD(table, QTableView, &page(), "entryTable");
        QTRY_COMPARE(table->model()->rowCount(), 2);
        QTRY_VERIFY(table->isVisible() && table->viewport()->width() > 0);
        const int narrow = table->columnWidth(DictionaryEntryListModel::sourceColumn);
        QVERIFY2(table->fontMetrics().horizontalAdvance(longWord) > narrow, "the word must be cut at first");
        (void)table->viewport()->grab();

        if (change == QLatin1String("wider")) {
            page().resize(1400, 700);
            QTRY_VERIFY(table->columnWidth(DictionaryEntryListModel::sourceColumn)
                        > table->fontMetrics().horizontalAdvance(longWord) + 20);
        } else if (change == QLatin1String("font")) {
            QFont larger = table->font();
            larger.setPointSizeF(larger.pointSizeF() * 1.5);
            table->setFont(larger);
        } else if (change == QLatin1String("tick")) {
            DictionaryEntry ticked = m_dictionary->entry(0);
            ticked.isCaseSensitive = true;
            QVERIFY(m_dictionary->updateEntry(ticked, 0));
        } else {
            DictionaryEntry edited = m_dictionary->entry(1);
            edited.sourceWord = QStringLiteral("the");
            QVERIFY(m_dictionary->updateEntry(edited, 1));
        }
        const QImage painted = table->viewport()->grab().toImage();

        // Afresh: with nothing kept, each cell is drawn for itself alone.
        QPixmapCache::clear();
        const int cacheLimit = QPixmapCache::cacheLimit();
        QPixmapCache::setCacheLimit(0);
        table->setItemDelegate(new DictionaryEntryDelegate([](const QModelIndex &) {}, table));
        const QImage afresh = table->viewport()->grab().toImage();
        QPixmapCache::setCacheLimit(cacheLimit);
        QCOMPARE(painted.size(), afresh.size());
        QVERIFY2(painted == afresh, "a cell shows what was drawn for an earlier look");
    }

    void hugeWordStaysWhole()
    {
        const QString huge = QString(2'000'000, QLatin1Char('x')) + QStringLiteral("end");
        add(huge, QStringLiteral("t"));
        FIND_CHILD(table, QTableView, &page(), "entryTable");
        const QModelIndex cell = table->model()->index(0, DictionaryEntryListModel::sourceColumn);
        const QString shown = cell.data(Qt::DisplayRole).toString();
        QVERIFY(shown.size() <= DictionaryEntryListModel::shownLength + 1);
        QVERIFY(shown.endsWith(QChar(0x2026)));
        QCOMPARE(cell.data(Qt::EditRole).toString(), huge);
        table->repaint();

        table->setCurrentIndex(cell);
        table->edit(cell);
        auto *editor = table->findChild<QLineEdit *>(QStringLiteral("sourceEditor"));
        QVERIFY(editor);
        QVERIFY(editor->isReadOnly());
        QTest::keyClick(editor, 'a');
        table->setCurrentIndex(table->model()->index(0, DictionaryEntryListModel::targetColumn));
        QCOMPARE(stored().first().sourceWord, huge);
        // The search sees the whole word, not the start the cell shows.
        page().findChild<QLineEdit *>(QStringLiteral("searchField"))->setText(QStringLiteral("xend"));
        waitForSearch();
        QCOMPARE(table->model()->rowCount(), 1);
    }

    // Rows added and taken out while a search is shown reach the table as
    // such, and only the matching ones.
    void rowsComeAndGoWhileSearching()
    {
        for (const char *word : {"teh", "adn", "Teh", "ten"})
            add(QString::fromLatin1(word), QStringLiteral("x"));
        FIND_CHILD(table, QTableView, &page(), "entryTable");
        QAbstractItemModelTester tester(table->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QTest::keyClicks(page().findChild<QLineEdit *>(QStringLiteral("searchField")), QStringLiteral("te"));
        waitForSearch();
        QAbstractItemModel *model = table->model();
        auto shown = [&] {
            QStringList words;
            for (int row = 0; row < model->rowCount(); ++row)
                words.append(model->index(row, DictionaryEntryListModel::sourceColumn).data(Qt::EditRole).toString());
            return words;
        };
        QCOMPARE(shown(), QStringList({"teh", "Teh", "ten"}));
        add(QStringLiteral("xyz"), QStringLiteral("abc"));
        add(QStringLiteral("TEA"), QStringLiteral("x"));
        QCOMPARE(shown(), QStringList({"teh", "Teh", "ten", "TEA"}));
        const QModelIndex trash = model->index(1, DictionaryEntryListModel::deleteColumn);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(trash).center());
        QCOMPARE(shown(), QStringList({"teh", "ten", "TEA"}));
        QVERIFY(m_dictionary->deleteEntries({m_dictionary->entry(0).id, m_dictionary->entry(4).id}));
        QCOMPARE(shown(), QStringList({"ten"}));
        QCOMPARE(stored().size(), 3);

        page().findChild<QLineEdit *>(QStringLiteral("searchField"))->clear();
        QCOMPARE(shown(), QStringList({"adn", "ten", "xyz"}));
        const QModelIndex middle = model->index(1, DictionaryEntryListModel::deleteColumn);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(middle).center());
        QCOMPARE(shown(), QStringList({"adn", "xyz"}));
    }

    // What a search does to the table while it runs: the rows shown before
    // stay (nothing is matched while the keystroke is handled), edits made
    // meanwhile reach them, and the rows that end up shown are those the
    // newest text finds in the list as it is then; an overtaken text's rows
    // are never shown.
    void searchInTheBackground_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("one text") << "te"
                                  << "" << QStringList{"teh", "Teh", "ten"};
        QTest::newRow("overtaken by a longer text") << "t|ten"
                                                    << "" << QStringList{"ten"};
        QTest::newRow("overtaken by another text") << "te|ad"
                                                   << "" << QStringList{"adn"};
        QTest::newRow("cleared") << "te|"
                                 << "" << QStringList{"teh", "adn", "Teh", "ten", "xyz"};
        QTest::newRow("an entry added") << "te"
                                        << "add TEA" << QStringList{"teh", "Teh", "ten", "TEA"};
        QTest::newRow("an entry deleted") << "te"
                                          << "delete Teh" << QStringList{"teh", "ten"};
        QTest::newRow("an entry edited out") << "te"
                                             << "edit ten" << QStringList{"teh", "Teh"};
        QTest::newRow("an entry edited in") << "te"
                                            << "edit xyz" << QStringList{"teh", "Teh", "ten", "tex"};
        QTest::newRow("a narrower text, an entry added") << "t|te"
                                                         << "add TEA" << QStringList{"teh", "Teh", "ten", "TEA"};
    }

    void searchInTheBackground()
    {
        QFETCH(QString, typed);
        QFETCH(QString, meanwhile);
        QFETCH(QStringList, found);
        for (const char *word : {"teh", "adn", "Teh", "ten", "xyz"})
            add(QString::fromLatin1(word), QStringLiteral("x"));
        FIND_CHILD(table, QTableView, &page(), "entryTable");
        FIND_CHILD(search, QLineEdit, &page(), "searchField");
        QVERIFY(QTest::qWaitForWindowExposed(&page()));
        QAbstractItemModel *model = table->model();
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        auto shown = [&] {
            QStringList words;
            for (int row = 0; row < model->rowCount(); ++row)
                words.append(model->index(row, DictionaryEntryListModel::sourceColumn).data(Qt::EditRole).toString());
            return words;
        };
        // Every set of rows the table is given, as it is given.
        QList<QStringList> given;
        connect(model, &QAbstractItemModel::modelReset, this, [&] { given.append(shown()); });
        const QStringList before = shown();
        const QStringList texts = typed.split(QLatin1Char('|'));
        for (const QString &text : texts) {
            search->selectAll();
            if (text.isEmpty())
                QTest::keyClick(search, Qt::Key_Backspace);
            else
                QTest::keyClicks(search, text);
        }
        if (!texts.last().isEmpty())
            QCOMPARE(shown(), before);
        const auto rowOf = [&](const QString &word) {
            for (qsizetype row = 0; row < m_dictionary->entryCount(); ++row) {
                if (m_dictionary->entry(row).sourceWord == word)
                    return row;
            }
            return qsizetype(-1);
        };
        QStringList expectedNow = before;
        if (meanwhile.startsWith(QStringLiteral("add "))) {
            add(meanwhile.mid(4), QStringLiteral("x"));
            if (!texts.last().isEmpty())
                expectedNow.append(meanwhile.mid(4));
        } else if (meanwhile.startsWith(QStringLiteral("delete "))) {
            QVERIFY(m_dictionary->deleteEntries({m_dictionary->entry(rowOf(meanwhile.mid(7))).id}));
            expectedNow.removeOne(meanwhile.mid(7));
        } else if (meanwhile.startsWith(QStringLiteral("edit "))) {
            const qsizetype row = rowOf(meanwhile.mid(5));
            DictionaryEntry edited = m_dictionary->entry(row);
            edited.sourceWord = edited.sourceWord == QStringLiteral("ten") ? QStringLiteral("nine")
                                                                           : QStringLiteral("tex");
            QVERIFY(m_dictionary->updateEntry(edited, row));
            expectedNow.replace(expectedNow.indexOf(meanwhile.mid(5)), edited.sourceWord);
        }
        // The rows shown while the search runs are the dictionary's as it is now.
        if (!texts.last().isEmpty())
            QCOMPARE(shown(), expectedNow);
        waitForSearch();
        QCOMPARE(shown(), found);
        // Nothing that comes later undoes it.
        QTest::qWait(50);
        QCOMPARE(shown(), found);
        for (const QStringList &rows : std::as_const(given)) {
            QVERIFY2(rows == found || rows == before,
                     qPrintable(QStringLiteral("the table was given ") + rows.join(QLatin1Char(','))));
        }
        // The painted table has the words found, in the text's own colour
        // (nearer to it than to the ground, for a short word's thin strokes).
        table->viewport()->repaint();
        const QColor ink = table->palette().color(QPalette::Text);
        for (int row = 0; row < found.size(); ++row) {
            const QRect word = table->visualRect(model->index(row, DictionaryEntryListModel::sourceColumn));
            const int inked = inkedPixels(*table->viewport(), word, ink, 384);
            QVERIFY2(inked > 10, qPrintable(found.at(row) + QStringLiteral(": %1 pixels inked").arg(inked)));
        }
    }

    // An import of more rows than are matched at once, with a search shown:
    // the imported rows it finds join the table, found in the background.
    void largeImportWhileSearching()
    {
        add(QStringLiteral("keep"), QStringLiteral("me"));
        add(QStringLiteral("other"), QStringLiteral("word"));
        FIND_CHILD(table, QTableView, &page(), "entryTable");
        QAbstractItemModelTester tester(table->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        page().findChild<QLineEdit *>(QStringLiteral("searchField"))->setText(QStringLiteral("kee"));
        waitForSearch();
        QCOMPARE(table->model()->rowCount(), 1);
        QList<DictionaryCsv::Row> rows;
        for (int i = 0; i < 5000; ++i)
            rows.append({QStringLiteral("w%1").arg(i), i % 10 == 0 ? QStringLiteral("keeper") : QStringLiteral("t"),
                         false, true});
        QVERIFY(m_dictionary->importFile(writeFile(DictionaryCsv::write(rows))));
        QVERIFY(QTest::qWaitFor([&] { return !m_dictionary->importing(); }, 30000));
        waitForSearch();
        QCOMPARE(table->model()->rowCount(), 501);
        QCOMPARE(table->model()->index(0, 0).data().toString(), QStringLiteral("keep"));
        QCOMPARE(table->model()->index(500, 0).data().toString(), QStringLiteral("w4990"));
    }

    // Before the entries are read, the page does not say there are none.
    void nothingClaimedBeforeTheEntriesAreRead()
    {
        m_dictionary.reset();
        QVERIFY(m_fixture->store().write([](StoreTransaction &tx) {
            tx.insert(DictionaryEntry(QStringLiteral("alpha"), QStringLiteral("beta"), false, true));
        }));
        m_dictionary = std::make_unique<DictionaryViewModel>(m_fixture->store(), &m_fixture->settings());
        FIND_CHILD(empty, QWidget, &page(), "emptyState");
        QVERIFY(m_dictionary->isReading());
        QVERIFY(!empty->isVisible());
        QTRY_VERIFY(!m_dictionary->isReading());
        QVERIFY(!empty->isVisible());
        // With none stored, once read, it says so.
        QVERIFY(m_dictionary->deleteEntries({m_dictionary->entry(0).id}));
        QVERIFY(empty->isVisible());
    }

    // While the first read runs, the page says so in words and with a busy
    // indicator, drawn where the table will be; once the entries are in, the
    // table shows them, or, with none stored, the page says there are none.
    void readingIsToldUntilTheEntriesArrive_data()
    {
        QTest::addColumn<int>("stored");
        QTest::newRow("entries stored") << 2;
        QTest::newRow("none stored") << 0;
    }

    void readingIsToldUntilTheEntriesArrive()
    {
        QFETCH(int, stored);
        m_dictionary.reset();
        QVERIFY(m_fixture->store().write([&](StoreTransaction &tx) {
            for (int i = 0; i < stored; ++i)
                tx.insert(DictionaryEntry(QStringLiteral("word %1").arg(i), QStringLiteral("t"), false, true));
        }));
        m_dictionary = std::make_unique<DictionaryViewModel>(m_fixture->store(), &m_fixture->settings());
        FIND_CHILD(reading, QWidget, &page(), "readingState");
        FIND_CHILD(indicator, QWidget, &page(), "readingIndicator");
        FIND_CHILD(label, QLabel, &page(), "readingLabel");
        FIND_CHILD(table, QTableView, &page(), "entryTable");
        FIND_CHILD(empty, QWidget, &page(), "emptyState");
        FIND_CHILD(headline, QLabel, &page(), "emptyHeadline");
        QVERIFY(m_dictionary->isReading());
        QVERIFY(reading->isVisible());
        QVERIFY(indicator->isVisible());
        QCOMPARE(label->text(), QStringLiteral("Reading the dictionary…"));
        QCOMPARE(label->accessibleName(), label->text());
        QCOMPARE(indicator->accessibleName(), label->text());
        QVERIFY(!table->isVisible());
        QVERIFY(!empty->isVisible());
        // The placeholder colour is translucent: its ink is it over the ground.
        const QColor placeholder = label->palette().color(QPalette::PlaceholderText);
        const QColor ground = reading->palette().color(QPalette::Window);
        const auto over = [&](float ink, float under) {
            return ink * placeholder.alphaF() + under * (1 - placeholder.alphaF());
        };
        const QColor ink = QColor::fromRgbF(over(placeholder.redF(), ground.redF()),
                                            over(placeholder.greenF(), ground.greenF()),
                                            over(placeholder.blueF(), ground.blueF()));
        const int inked = inkedPixels(*reading, label->geometry(), ink, 60);
        QVERIFY2(inked > 10, qPrintable(QString::number(inked)));

        QTRY_VERIFY(!m_dictionary->isReading());
        QVERIFY(!reading->isVisible());
        QCOMPARE(table->isVisible(), stored > 0);
        QCOMPARE(table->model()->rowCount(), stored);
        QCOMPARE(empty->isVisible(), stored == 0);
        if (stored == 0)
            QCOMPARE(headline->text(), QStringLiteral("No dictionary entries yet"));
    }

    // An entry added while the stored ones are still being read stays open
    // for typing when they arrive: the same editor, its text, its cursor and
    // the focus, painted where the person is looking, and the next key saved.
    void addedEntryStaysInEditWhenTheEntriesArrive_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("searched");
        QTest::newRow("typed into") << "ab"
                                    << "";
        QTest::newRow("untouched") << ""
                                   << "";
    }

    void addedEntryStaysInEditWhenTheEntriesArrive()
    {
        QFETCH(QString, typed);
        FIND_CHILD(table, QTableView, &page(), "entryTable");
        QAbstractItemModelTester tester(table->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        page().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&page()));
        // Stored behind the dictionary's back, then read as at start-up.
        constexpr int stored = 3000;
        QVERIFY(m_fixture->store().write([](StoreTransaction &tx) {
            const QDateTime start = QDateTime::currentDateTime().addDays(-1);
            for (int i = 0; i < stored; ++i) {
                DictionaryEntry entry(QStringLiteral("stored %1").arg(i), QStringLiteral("t"), false, true);
                entry.dateCreated = start.addSecs(i);
                tx.insert(entry);
            }
        }));
        m_dictionary->fetchEntries();
        QCOMPARE(m_dictionary->entryCount(), 0);
        page().findChild<QPushButton *>(QStringLiteral("addEntryButton"))->click();
        QPointer<QLineEdit> editor = table->findChild<QLineEdit *>(QStringLiteral("sourceEditor"));
        QVERIFY(editor);
        QVERIFY(editor->hasFocus());
        QTest::keyClicks(editor, typed);
        QVERIFY(QTest::qWaitFor([&] { return !m_dictionary->isReading() && table->model()->rowCount() == stored + 1; },
                                20000));
        QTest::qWait(50);
        QVERIFY2(editor, "the editor was closed");
        QVERIFY(editor->hasFocus());
        QCOMPARE(editor->text(), typed);
        QCOMPARE(editor->cursorPosition(), typed.size());
        QCOMPARE(table->currentIndex().row(), stored);
        // In sight, with the caret's line drawn.
        const QRect field = editor->geometry();
        QVERIFY2(table->viewport()->rect().contains(field), "the editor is out of sight");
        QTest::keyClick(editor, 'z');
        QCOMPARE(this->stored().last().sourceWord, typed + QStringLiteral("z"));
        QCOMPARE(m_dictionary->entry(stored).sourceWord, typed + QStringLiteral("z"));
        editor->repaint();
        const int inked = inkedPixels(*editor, editor->rect(), editor->palette().color(QPalette::Text), 60);
        QVERIFY2(inked > 10, qPrintable(QString::number(inked)));
    }

    // A large import reaches the table over several turns, every row in
    // order; an entry added as soon as the import ends, while rows are still
    // arriving, comes after them all and is open for typing.
    void largeImportArrivesInTurns()
    {
        add(QStringLiteral("old"), QStringLiteral("older"));
        FIND_CHILD(table, QTableView, &page(), "entryTable");
        QAbstractItemModel *model = table->model();
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        constexpr int imported = 60000;
        QList<DictionaryCsv::Row> rows;
        for (int i = 0; i < imported; ++i)
            rows.append({QStringLiteral("w%1").arg(i), QStringLiteral("t"), false, true});
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        int shownAtTheEnd = -1;
        connect(m_dictionary.get(), &DictionaryViewModel::importingChanged, this, [&] {
            if (m_dictionary->importing())
                return;
            shownAtTheEnd = model->rowCount();
            page().findChild<QPushButton *>(QStringLiteral("addEntryButton"))->click();
        });
        QVERIFY(m_dictionary->importFile(writeFile(DictionaryCsv::write(rows))));
        QVERIFY(QTest::qWaitFor([&] { return model->rowCount() == imported + 2; }, 30000));
        QVERIFY2(shownAtTheEnd < imported + 1, qPrintable(QString::number(shownAtTheEnd)));
        // The first turn's rows, then the rest with the added entry.
        QCOMPARE(inserted.size(), 2);
        QCOMPARE(model->index(0, 0).data().toString(), QStringLiteral("old"));
        QCOMPARE(model->index(1, 0).data().toString(), QStringLiteral("w0"));
        QCOMPARE(model->index(imported, 0).data().toString(), QStringLiteral("w%1").arg(imported - 1));
        QCOMPARE(model->index(imported + 1, 0).data(Qt::EditRole).toString(), QString());
        QCOMPARE(table->currentIndex().row(), imported + 1);
        QVERIFY(table->findChild<QLineEdit *>(QStringLiteral("sourceEditor")));
        QCOMPARE(stored().size(), imported + 2);
    }

    void largeImportShowsProgressAndLandsWhole()
    {
        QList<DictionaryCsv::Row> rows;
        for (int i = 0; i < 10000; ++i)
            rows.append({QStringLiteral("word %1").arg(i), QStringLiteral("replacement, %1").arg(i), i % 2 == 0, true});
        const QString path = writeFile(DictionaryCsv::write(rows));
        FIND_CHILD(busy, QWidget, &page(), "importBusy");
        QSignalSpy finished(&page(), &DictionaryPage::importFinished);
        FileDialog::setNextFileName(path);
        page().findChild<QPushButton *>(QStringLiteral("importButton"))->click();
        QVERIFY(busy->isVisible() || finished.count() == 1);
        QVERIFY(finished.count() == 1 || finished.wait(30000));
        QVERIFY(!busy->isVisible());
        QCOMPARE(MessageBox::lastText(), QStringLiteral("Successfully imported 10000 entries"));
        QCOMPARE(stored().size(), 10000);
        FIND_CHILD(table, QTableView, &page(), "entryTable");
        QAbstractItemModelTester tester(table->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(table->model()->rowCount(), 10000);
        table->scrollToBottom();
        QCOMPARE(table->model()->index(9999, 1).data().toString(), QStringLiteral("replacement, 9999"));
    }
};

QTEST_MAIN(TestDictionaryPage)
#include "TestDictionaryPage.moc"
