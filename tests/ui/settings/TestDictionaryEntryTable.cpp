#include "ui/settings/DictionaryEntryTable.h"

#include <QHeaderView>
#include <QScreen>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QtTest>

namespace {

// Counts a widget's paint events.
class PaintCounter : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

void appendRows(QStandardItemModel &model, int count)
{
    const int first = model.rowCount();
    for (int row = first; row < first + count; ++row)
        model.appendRow({new QStandardItem(QStringLiteral("word %1").arg(row)), new QStandardItem(QStringLiteral("x"))});
}

} // namespace

class TestDictionaryEntryTable : public QObject
{
    Q_OBJECT

private slots:
    // Whatever rows come, what is on screen is what the table paints afresh;
    // rows added past the view leave the rows in view unpainted.
    void addedRowsShowAsPaintedAfresh_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("added");
        QTest::addColumn<bool>("firstRemoved");
        QTest::addColumn<bool>("viewRepainted");
        QTest::newRow("past the rows in view") << 100 << 1000 << false << false;
        QTest::newRow("into the rows in view") << 2 << 3 << false << true;
        QTest::newRow("into an empty table") << 0 << 50 << false << true;
        QTest::newRow("past the view, after a row in view went") << 100 << 1000 << true << true;
    }

    void addedRowsShowAsPaintedAfresh()
    {
        QFETCH(int, before);
        QFETCH(int, added);
        QFETCH(bool, firstRemoved);
        QFETCH(bool, viewRepainted);
        QStandardItemModel model(0, 2);
        appendRows(model, before);
        DictionaryEntryTable table;
        table.setModel(&model);
        table.verticalHeader()->hide();
        table.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        table.verticalHeader()->setDefaultSectionSize(30);
        table.resize(400, 300);
        table.show();
        table.activateWindow();
        // Activation repaints the rows in view: it must be over before counting.
        QVERIFY(QTest::qWaitForWindowActive(&table));
        QTest::qWait(50);
        PaintCounter counter;
        table.viewport()->installEventFilter(&counter);
        const int range = table.verticalScrollBar()->maximum();

        if (firstRemoved)
            model.removeRow(0);
        appendRows(model, added);
        QTRY_VERIFY(table.verticalScrollBar()->maximum() > range || before * 30 + added * 30 <= 300);
        QTest::qWait(50);

        QCOMPARE(counter.paints > 0, viewRepainted);
        const QImage shown = table.screen()->grabWindow(table.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage afresh = table.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shown.size(), afresh.size());
        QVERIFY2(shown == afresh, "the screen shows rows other than the table's");
    }
};

QTEST_MAIN(TestDictionaryEntryTable)
#include "TestDictionaryEntryTable.moc"
