#include "ScreenFrames.h"

#include "ui/common/ScreenPixels.h"
#include "ui/main/MainWindow.h"

#include <QAccessible>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {

// A colour nothing of the window's own frame or ground is painted in.
const QColor contentColor(200, 30, 160);

// Content a person could not miss: a field of its own colour with a line of text.
QWidget *makeContent()
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("test-content"));
    content->setAutoFillBackground(true);
    QPalette palette = content->palette();
    palette.setColor(QPalette::Window, contentColor);
    content->setPalette(palette);
    auto *layout = new QVBoxLayout(content);
    auto *line = new QLabel(QStringLiteral("a note read from the store"), content);
    line->setAccessibleName(line->text());
    layout->addWidget(line);
    return content;
}

int contentPixels(const QImage &image)
{
    int found = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) == contentColor)
                ++found;
        }
    }
    return found;
}

// Every accessible name under `object`, as a screen reader walks the window.
QStringList accessibleNames(QAccessibleInterface *object)
{
    QStringList names;
    if (!object)
        return names;
    for (int i = 0; i < object->childCount(); ++i) {
        QAccessibleInterface *child = object->child(i);
        if (!child || child->state().invisible)
            continue;
        names << child->text(QAccessible::Name) << accessibleNames(child);
    }
    return names;
}

// Turns the event loop until the window has put a frame on the screen.
bool waitForFrame(MainWindow &window)
{
    ScreenFrames frames(&window);
    return QTest::qWaitFor([&] { return frames.takeFrame() && !ScreenPixels::shown(&window).isNull(); });
}

} // namespace

// The main window can come up before its content may show: until it is let
// go, the person sees the window's frame and ground and nothing of the content,
// and the content's first showing is announced only when it does show.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void aHeldContentShowsNothingUntilLetGo_data()
    {
        QTest::addColumn<bool>("contentSetFirst");
        QTest::newRow("content set, then held") << true;
        QTest::newRow("held, then content set") << false;
    }
    void aHeldContentShowsNothingUntilLetGo()
    {
        QFETCH(bool, contentSetFirst);
        MainWindow window;
        QSignalSpy shown(&window, &MainWindow::contentShown);
        if (contentSetFirst) {
            window.setContent(makeContent());
            window.holdContent();
        } else {
            window.holdContent();
            window.setContent(makeContent());
        }
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(waitForFrame(window));

        const QImage held = ScreenPixels::shown(&window);
        QCOMPARE(contentPixels(held), 0);
        QVERIFY2(!accessibleNames(QAccessible::queryAccessibleInterface(&window))
                      .contains(QStringLiteral("a note read from the store")),
                 "the held content is told to assistive technologies");
        QCOMPARE(shown.count(), 0);

        window.showContent();
        QVERIFY(waitForFrame(window));
        const QImage let = ScreenPixels::shown(&window);
        QVERIFY2(contentPixels(let) > let.width() * let.height() / 2, "the content did not show once let go");
        QVERIFY(accessibleNames(QAccessible::queryAccessibleInterface(&window))
                    .contains(QStringLiteral("a note read from the store")));
        QCOMPARE(shown.count(), 1);

        // Put away and shown again, as the tray brings it back: not a first showing.
        window.hide();
        window.show();
        window.showContent();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(shown.count(), 1);
    }

    // A window put away before its content was let go announces it when it
    // next shows, with its content.
    void contentLetGoInAHiddenWindowIsAnnouncedWhenItShows()
    {
        MainWindow window;
        QSignalSpy shown(&window, &MainWindow::contentShown);
        window.setContent(makeContent());
        window.holdContent();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.hide();
        window.showContent();
        QCOMPARE(shown.count(), 0);
        window.show();
        QCOMPARE(shown.count(), 1);
        QVERIFY(waitForFrame(window));
        QVERIFY(contentPixels(ScreenPixels::shown(&window)) > 0);
    }

    // Never held, the content shows with the window and is announced then.
    void contentNotHeldIsAnnouncedWithTheWindow()
    {
        MainWindow window;
        QSignalSpy shown(&window, &MainWindow::contentShown);
        window.setContent(makeContent());
        window.show();
        QCOMPARE(shown.count(), 1);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(waitForFrame(window));
        QVERIFY(contentPixels(ScreenPixels::shown(&window)) > 0);
        window.showContent();
        QCOMPARE(shown.count(), 1);
    }
};

QTEST_MAIN(TestMainWindow)
#include "TestMainWindow.moc"
