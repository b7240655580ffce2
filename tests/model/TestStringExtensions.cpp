#include "model/StringExtensions.h"

#include <QtTest>

class TestStringExtensions : public QObject
{
    Q_OBJECT
private slots:
    void extractAIOutputContent_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("expected");
        QTest::newRow("tagged among other words") << "  <AIOutputContent>\n Hello \n</AIOutputContent> bye"
                                                  << "Hello";
        QTest::newRow("no tags, trailing blanks") << "Just text  "
                                                  << "Just text";
        QTest::newRow("no tags, line breaks around") << "\n\t text \r\n"
                                                     << "text";
        QTest::newRow("opening tag never closed") << " <AIOutputContent> words and more \n"
                                                  << "<AIOutputContent> words and more";
        QTest::newRow("closing tag before opening is skipped")
            << "</AIOutputContent> x <AIOutputContent>y</AIOutputContent>"
            << "y";
        QTest::newRow("empty block") << "<AIOutputContent></AIOutputContent>"
                                     << "";
        QTest::newRow("second block ignored")
            << "<AIOutputContent>a</AIOutputContent><AIOutputContent>b</AIOutputContent>"
            << "a";
        QTest::newRow("tag case matters") << "<aioutputcontent>a</aioutputcontent>"
                                          << "<aioutputcontent>a</aioutputcontent>";
        QTest::newRow("multi-line content keeps inner lines") << "<AIOutputContent>\n- one\n- two\n</AIOutputContent>"
                                                              << "- one\n- two";
        QTest::newRow("empty reply") << ""
                                     << "";
    }
    void extractAIOutputContent()
    {
        QFETCH(QString, reply);
        QFETCH(QString, expected);
        QCOMPARE(::extractAIOutputContent(reply), expected);
    }
};

QTEST_GUILESS_MAIN(TestStringExtensions)
#include "TestStringExtensions.moc"
