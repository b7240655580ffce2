#include "XDesktop.h"

#include "ui/common/PointerTrackingView.h"

#include <QApplication>
#include <QHeaderView>
#include <QListView>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <xcb/xcb.h>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

constexpr int rowHeight = 20;
constexpr int rows = 400;

// One of the application's kinds of item view, on a model of plain rows of one
// height, scrolled by pixels.
std::unique_ptr<QAbstractItemView> makeView(const QString &kind)
{
    std::unique_ptr<QAbstractItemView> view;
    if (kind == QLatin1String("tree")) {
        auto *tree = new PointerTrackingView<QTreeWidget>;
        tree->setHeaderHidden(true);
        tree->setUniformRowHeights(true);
        for (int row = 0; row < rows; ++row) {
            auto *item = new QTreeWidgetItem(tree, {QStringLiteral("row %1").arg(row)});
            item->setSizeHint(0, QSize(100, rowHeight));
        }
        view.reset(tree);
    } else {
        auto *model = new QStandardItemModel(rows, 1);
        for (int row = 0; row < rows; ++row) {
            auto *item = new QStandardItem(QStringLiteral("row %1").arg(row));
            item->setSizeHint(QSize(100, rowHeight));
            model->setItem(row, item);
        }
        if (kind == QLatin1String("table")) {
            auto *table = new PointerTrackingView<QTableView>;
            table->horizontalHeader()->hide();
            table->verticalHeader()->hide();
            table->verticalHeader()->setDefaultSectionSize(rowHeight);
            table->verticalHeader()->setMinimumSectionSize(rowHeight);
            view.reset(table);
        } else {
            auto *list = new PointerTrackingView<QListView>;
            list->setUniformItemSizes(true);
            view.reset(list);
        }
        model->setParent(view.get());
        view->setModel(model);
    }
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setMouseTracking(true);
    view->setFrameShape(QFrame::NoFrame);
    return view;
}

void say(const char *line)
{
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The view in a window of the X server the test started: says "ready" once it
// is shown, "pointer" when the pointer is over it, and "scrolled" once a
// scroll asked for on its standard input has returned.
int scrollOnTheDisplay(int argc, char *argv[], const QString &kind)
{
    QApplication application(argc, argv);
    std::unique_ptr<QAbstractItemView> view = makeView(kind);
    view->setGeometry(0, 0, 300, 300);
    view->show();
    if (!QTest::qWaitForWindowExposed(view.get()))
        return 2;
    // Told once the pointer's arrival is handled and painted, and the server has
    // answered all the view asked before: from then on the view waits on
    // nothing, unless a scroll makes it.
    struct PointerHeard : QObject {
        QAbstractItemView *view = nullptr;
        bool heard = false;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::MouseMove && !heard) {
                heard = true;
                QTimer::singleShot(100, this, [this] {
                    QCoreApplication::processEvents();
                    view->viewport()->repaint();
                    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
                    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
                    if (connection)
                        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
                    say("pointer");
                });
            }
            return false;
        }
    } pointerHeard;
    pointerHeard.view = view.get();
    view->viewport()->installEventFilter(&pointerHeard);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &application, [&] {
        char line[64] = {};
        const ssize_t got = ::read(STDIN_FILENO, line, sizeof line - 1);
        if (got <= 0 || QByteArray(line).startsWith("quit")) {
            application.quit();
            return;
        }
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2);
        say("scrolled");
    });
    say("ready");
    return application.exec();
}

} // namespace

class TestItemViewScroll : public QObject
{
    Q_OBJECT

    std::unique_ptr<XDesktop> m_desktop;
    QTemporaryDir m_home;

    static bool waitForLine(QProcess &process, const QByteArray &line, int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            while (process.canReadLine()) {
                if (process.readLine().trimmed() == line)
                    return true;
            }
            if (process.state() != QProcess::Running)
                return false;
            process.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        }
        return false;
    }

    static void addKinds()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("list") << QStringLiteral("list");
        QTest::newRow("table") << QStringLiteral("table");
        QTest::newRow("tree") << QStringLiteral("tree");
    }

private slots:
    void initTestCase()
    {
        qunsetenv("WAYLAND_DISPLAY");
        m_desktop = std::make_unique<XDesktop>(QSize(800, 600));
        const QString failed = m_desktop->startServer();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QVERIFY(!XDesktop::tool(QStringLiteral("xdotool")).isEmpty());
    }

    void cleanupTestCase() { m_desktop.reset(); }

    // A scroll under a pointer that stays where it is moves the hover to the
    // row now under it, as a pointer moved there would.
    void hoverFollowsAScrollUnderAStillPointer_data() { addKinds(); }

    void hoverFollowsAScrollUnderAStillPointer()
    {
        QFETCH(QString, kind);
        std::unique_ptr<QAbstractItemView> view = makeView(kind);
        view->resize(300, 300);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        QSignalSpy entered(view.get(), &QAbstractItemView::entered);
        const QPoint pointer(50, 5 * rowHeight + rowHeight / 2);
        // From elsewhere: a move to where the pointer already is moves nothing.
        QTest::mouseMove(view->viewport(), pointer + QPoint(0, 2 * rowHeight));
        QTest::mouseMove(view->viewport(), pointer);
        QTRY_VERIFY(!entered.isEmpty());
        QCOMPARE(entered.constLast().at(0).value<QModelIndex>().row(), 5);

        view->verticalScrollBar()->setValue(40 * rowHeight);
        QVERIFY(!entered.isEmpty());
        QCOMPARE(entered.constLast().at(0).value<QModelIndex>().row(), 45);

        // Gone from the view, the pointer moves no hover when the rows move.
        QEvent left(QEvent::Leave);
        QCoreApplication::sendEvent(view->viewport(), &left);
        view->viewport()->setAttribute(Qt::WA_UnderMouse, false);
        entered.clear();
        view->verticalScrollBar()->setValue(80 * rowHeight);
        QVERIFY(entered.isEmpty());
    }

    // Each view scrolls while another client holds the X server, the pointer
    // over it: a scroll that asked the server where the pointer is would wait
    // for the server until the hold ends.
    void scrollAsksTheDisplayServerNothing_data() { addKinds(); }

    void scrollAsksTheDisplayServerNothing()
    {
        QFETCH(QString, kind);
        QProcess view;
        view.setProcessEnvironment(m_desktop->environment(m_home.filePath(kind)));
        view.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        view.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--scroll-on-the-display"), kind});
        const auto ended = qScopeGuard([&view] {
            view.write("quit\n");
            if (!view.waitForFinished(10000))
                view.kill();
        });
        QVERIFY(view.waitForStarted(30000));
        QVERIFY2(waitForLine(view, "ready", 30000), "the view did not come up on the display");
        m_desktop->run(QStringLiteral("xdotool"),
                       {QStringLiteral("mousemove"), QStringLiteral("150"), QStringLiteral("150")});
        QVERIFY2(waitForLine(view, "pointer", 30000), "the pointer never reached the view");

        xcb_connection_t *holder = xcb_connect(qPrintable(m_desktop->display()), nullptr);
        QVERIFY(holder && !xcb_connection_has_error(holder));
        const auto disconnected = qScopeGuard([holder] { xcb_disconnect(holder); });
        xcb_grab_server(holder);
        // The answer to a request sent after the grab: the server holds it now.
        std::free(xcb_get_input_focus_reply(holder, xcb_get_input_focus(holder), nullptr));
        view.write("scroll\n");
        const bool scrolled = waitForLine(view, "scrolled", defaultWaitMs);
        xcb_ungrab_server(holder);
        xcb_flush(holder);
        QVERIFY2(scrolled, "the scroll waited on the display server");
    }
};

int main(int argc, char *argv[])
{
    if (argc == 3 && qstrcmp(argv[1], "--scroll-on-the-display") == 0)
        return scrollOnTheDisplay(argc, argv, QString::fromLatin1(argv[2]));
    QApplication application(argc, argv);
    TestItemViewScroll test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "TestItemViewScroll.moc"
