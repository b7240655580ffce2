#include "UiTestEnvironment.h"
#include "ui/common/FileDialog.h"
#include "ui/common/MessageBox.h"

#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

class TestDialogWrappers : public QObject
{
    Q_OBJECT

private slots:
    void init() { resetDialogSeams(); }

    void queuedAnswersAreTakenInOrderAndTextsRecorded()
    {
        MessageBox::setNextAnswer(1);
        MessageBox::setNextAnswer(0);
        QVERIFY(MessageBox::confirm(nullptr, QStringLiteral("Delete?"), QStringLiteral("Gone for good."),
                                    QStringLiteral("Delete"), true));
        QCOMPARE(MessageBox::lastTitle(), QStringLiteral("Delete?"));
        QCOMPARE(MessageBox::lastText(), QStringLiteral("Gone for good."));
        QCOMPARE(MessageBox::lastButtons(), (QStringList{QStringLiteral("Cancel"), QStringLiteral("Delete")}));
        QVERIFY(!MessageBox::confirm(nullptr, QStringLiteral("Again?"), QString(), QStringLiteral("Yes")));
        QCOMPARE(MessageBox::shownCount(), 2);
    }

    void unansweredConfirmationIsCancelled()
    {
        QVERIFY(!MessageBox::confirm(nullptr, QStringLiteral("Sure?"), QString(), QStringLiteral("Yes")));
        QCOMPARE(MessageBox::choose(nullptr, QStringLiteral("Pick"), QString(),
                                    {QStringLiteral("A"), QStringLiteral("B")}, 1),
                 1);
    }

    // Return presses the default button: never the one that deletes. The question
    // heads the box's body, since many desktops draw no dialog title.
    void returnNeverConfirmsADeletion_data()
    {
        QTest::addColumn<bool>("destructive");
        QTest::addColumn<int>("defaultIndex");
        QTest::addColumn<int>("expected");
        QTest::newRow("destructive confirmation") << true << -1 << 0;
        QTest::newRow("destructive button asked as default") << true << 1 << 0;
        QTest::newRow("harmless confirmation") << false << -1 << 1;
    }

    void returnNeverConfirmsADeletion()
    {
        QFETCH(bool, destructive);
        QFETCH(int, defaultIndex);
        QFETCH(int, expected);
        QStringList body;
        pressKeyOnNextMessageBox(Qt::Key_Return, &body);
        const QString title = QStringLiteral("Delete Message?");
        const QString text = QStringLiteral("This action cannot be undone.");
        const int answer = defaultIndex < 0
            ? (MessageBox::confirm(nullptr, title, text, QStringLiteral("Delete"), destructive) ? 1 : 0)
            : MessageBox::choose(nullptr, title, text, {QStringLiteral("Cancel"), QStringLiteral("Delete")},
                                 defaultIndex, 0, destructive ? 1 : -1);
        QCOMPARE(answer, expected);
        QCOMPARE(body, (QStringList{title, text}));
    }

    // A box is never narrower than its title in a bold face plus the room a
    // window frame takes for its icon and buttons: a short question in a box
    // sized by its text alone had its title cut by the window manager.
    void boxIsWideEnoughForItsTitle_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("delete confirmation") << "Delete Message?"
                                             << "This action cannot be undone.";
        QTest::newRow("save alert") << "Save Image"
                                    << "Image saved successfully";
        QTest::newRow("long title") << "Failed to download the transcription model files"
                                    << "Network error";
    }

    void boxIsWideEnoughForItsTitle()
    {
        QFETCH(QString, title);
        QFETCH(QString, text);
        QSize size;
        pressKeyOnNextMessageBox(Qt::Key_Escape, nullptr, &size);
        MessageBox::inform(nullptr, title, text);
        QFont bold = QApplication::font();
        bold.setBold(true);
        const int frameControls = 120;
        const int wanted = QFontMetrics(bold).horizontalAdvance(title) + frameControls;
        QVERIFY2(size.width() >= wanted && size.width() >= 300,
                 qPrintable(QStringLiteral("%1 px wide, wanted %2").arg(size.width()).arg(std::max(wanted, 300))));
    }

    // Pictures are picked from the user's pictures folder, anything else from
    // home, never from wherever the process was started.
    void openDialogsStartInPicturesOrHome_data()
    {
        QTest::addColumn<bool>("pictures");
        QTest::addColumn<bool>("picturesFolderExists");
        QTest::addColumn<QString>("expected");
        QTest::newRow("pictures") << true << true << "Pictures";
        QTest::newRow("pictures, no such folder") << true << false << "";
        QTest::newRow("any file") << false << true << "";
    }

    void openDialogsStartInPicturesOrHome()
    {
        QFETCH(bool, pictures);
        QFETCH(bool, picturesFolderExists);
        QFETCH(QString, expected);
        QTemporaryDir home;
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral(".config")).toLocal8Bit());
        const auto restore = qScopeGuard([&] {
            qputenv("HOME", oldHome);
            qputenv("XDG_CONFIG_HOME", oldConfig);
        });
        if (picturesFolderExists)
            QVERIFY(QDir(home.path()).mkdir(QStringLiteral("Pictures")));
        FileDialog::setNextFileNames({});
        FileDialog::openFileNames(nullptr, QStringLiteral("Attach"), QString(),
                                  pictures ? FileDialog::StartIn::pictures : FileDialog::StartIn::home);
        QCOMPARE(QDir(FileDialog::lastStartFolder()), QDir(QDir(home.path()).filePath(expected)));
    }

    void fileDialogHandsBackTheQueuedPathOrCancel()
    {
        FileDialog::setNextFileName(QStringLiteral("/tmp/x.csv"));
        FileDialog::setNextFileName(QString());
        QCOMPARE(FileDialog::saveFileName(nullptr, QStringLiteral("Export"), QStringLiteral("app.log")),
                 QStringLiteral("/tmp/x.csv"));
        QCOMPARE(FileDialog::lastDefaultName(), QStringLiteral("app.log"));
        QVERIFY(FileDialog::openFileName(nullptr, QStringLiteral("Import")).isEmpty());
        QCOMPARE(FileDialog::lastTitle(), QStringLiteral("Import"));
    }
};

QTEST_MAIN(TestDialogWrappers)
#include "TestDialogWrappers.moc"
