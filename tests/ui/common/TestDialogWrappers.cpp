#include "UiTestEnvironment.h"
#include "ui/common/FileDialog.h"
#include "ui/common/MessageBox.h"

#include <QApplication>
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
