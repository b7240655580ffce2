#include "AppFixture.h"
#include "UiTestEnvironment.h"
#include "WidgetFinder.h"

#include "ui/common/MessageBox.h"
#include "ui/settings/DictationPromptsPage.h"
#include "ui/settings/SystemPromptCard.h"
#include "ui/settings/SystemPromptsPage.h"
#include "ui/settings/ToggleSwitch.h"
#include "ui/settings/UserPromptCard.h"
#include "ui/settings/UserPromptsPage.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

namespace {

void clickHeader(QWidget *card)
{
    auto *header = card->findChild<QWidget *>(QStringLiteral("cardHeader"));
    QVERIFY(header);
    QTest::mouseClick(header, Qt::LeftButton, {}, QPoint(4, header->height() / 2));
}

QString headerTitle(QWidget *card)
{
    auto *label = card->findChild<QLabel *>(QStringLiteral("titleLabel"));
    return label ? label->text() : QStringLiteral("<no title>");
}

} // namespace

class TestPromptPages : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppFixture> m_fixture;

    AIPrompt storedPrompt(const QUuid &id)
    {
        for (const AIPrompt &p : m_fixture->store().fetchPrompts().value_or(QList<AIPrompt>())) {
            if (p.id == id)
                return p;
        }
        return AIPrompt(StoreRowTag{});
    }

    QList<AIPrompt> userPrompts()
    {
        QList<AIPrompt> list;
        for (const AIPrompt &p : m_fixture->prompts().prompts()) {
            if (!p.isSystemPrompt)
                list << p;
        }
        return list;
    }

    QList<AIPrompt> customDictationPrompts()
    {
        QList<AIPrompt> list;
        for (const AIPrompt &p : m_fixture->prompts().dictationPrompts()) {
            if (!p.isDefaultDictationPrompt)
                list << p;
        }
        return list;
    }

    static void typeInto(QLineEdit *field, const QString &text)
    {
        field->setFocus();
        QTest::keyClicks(field, text);
    }

private slots:
    void init()
    {
        resetDialogSeams();
        m_fixture = std::make_unique<AppFixture>();
        QVERIFY(m_fixture->isValid());
    }

    void cleanup() { m_fixture.reset(); }

    void systemPromptsListInCatalogueOrder()
    {
        SystemPromptsPage page(m_fixture->prompts());
        page.show();
        const QList<AIPrompt> builtIn = m_fixture->prompts().systemPrompts();
        QVERIFY(!builtIn.isEmpty());
        QList<QPair<int, QString>> shown;
        for (SystemPromptCard *card : page.findChildren<SystemPromptCard *>())
            shown << qMakePair(card->y(), headerTitle(card));
        std::sort(shown.begin(), shown.end());
        QStringList titles;
        for (const auto &entry : shown)
            titles << entry.second;
        QList<AIPrompt> ordered = builtIn;
        std::stable_sort(ordered.begin(), ordered.end(),
                         [](const AIPrompt &a, const AIPrompt &b) { return a.systemPromptOrder < b.systemPromptOrder; });
        QStringList expected;
        for (const AIPrompt &p : ordered)
            expected << p.title;
        QCOMPARE(titles, expected);
        QVERIFY(!page.findChild<QWidget *>(QStringLiteral("emptyState"))->isVisible());
        for (SystemPromptCard *card : page.findChildren<SystemPromptCard *>())
            QVERIFY(!card->isExpanded());
    }

    void systemPromptSwitchGoesThroughTheLibrary()
    {
        SystemPromptsPage page(m_fixture->prompts());
        page.show();
        const AIPrompt first = m_fixture->prompts().systemPrompts().first();
        SystemPromptCard *card = page.cardFor(first.id);
        FIND_CHILD(toggle, ToggleSwitch, card, "enableSwitch");
        QVERIFY(toggle->isChecked());
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(!toggle->isChecked());
        QVERIFY(!m_fixture->prompts().prompts().first().enabled);
        QVERIFY(!card->isExpanded());
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(toggle->isChecked());
        QVERIFY(m_fixture->prompts().prompts().first().enabled);
    }

    void systemPromptOpensToShowItsText()
    {
        auto page = std::make_unique<SystemPromptsPage>(m_fixture->prompts());
        page->show();
        const AIPrompt first = m_fixture->prompts().systemPrompts().first();
        SystemPromptCard *card = page->cardFor(first.id);
        FIND_CHILD(chevron, QToolButton, card, "chevronButton");
        FIND_CHILD(text, QLabel, card, "promptTextLabel");
        FIND_CHILD(scroll, QWidget, card, "promptTextScroll");
        QVERIFY(!text->isVisible());
        chevron->click();
        QVERIFY(text->isVisible());
        QCOMPARE(text->text(), first.promptText);
        QVERIFY(scroll->maximumHeight() <= 200);
        clickHeader(card);
        QVERIFY(!text->isVisible());
        clickHeader(card);
        // Open state lasts across leaving and coming back.
        page = std::make_unique<SystemPromptsPage>(m_fixture->prompts());
        page->show();
        QVERIFY(page->cardFor(first.id)->isExpanded());
        QVERIFY(page->cardFor(first.id)->findChild<QLabel *>(QStringLiteral("promptTextLabel"))->isVisible());
    }

    void userPromptsEmptyStateAndAdd()
    {
        UserPromptsPage page(m_fixture->prompts());
        page.show();
        FIND_CHILD(field, QLineEdit, &page, "newTitleField");
        FIND_CHILD(add, QPushButton, &page, "addButton");
        FIND_CHILD(empty, QWidget, &page, "emptyState");
        QVERIFY(empty->isVisible());
        QCOMPARE(field->placeholderText(), QStringLiteral("New Prompt Title"));
        QVERIFY(!add->isEnabled());
        typeInto(field, QStringLiteral("  "));
        QVERIFY(add->isEnabled());
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(userPrompts().isEmpty());
        add->click();
        QCOMPARE(field->text(), QString());
        QVERIFY(!add->isEnabled());
        QCOMPARE(userPrompts().size(), 1);
        QCOMPARE(userPrompts().first().title, QStringLiteral("  "));

        typeInto(field, QStringLiteral("Translate"));
        add->click();
        QCOMPARE(userPrompts().size(), 2);
        const AIPrompt newest = userPrompts().first();
        QCOMPARE(newest.title, QStringLiteral("Translate"));
        UserPromptCard *card = page.cardFor(newest.id);
        QVERIFY(card);
        QVERIFY(!card->isExpanded());
        QVERIFY(!empty->isVisible());
        QVERIFY(card->y() < page.cardFor(userPrompts().last().id)->y());
    }

    // Typing in each field writes all three back at once; the header follows.
    void userPromptCardEditsAreSavedPerKeystroke()
    {
        m_fixture->prompts().setNewPromptTitle(QStringLiteral("Draft"));
        m_fixture->prompts().addPrompt();
        const AIPrompt prompt = userPrompts().first();
        UserPromptsPage page(m_fixture->prompts());
        page.show();
        page.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&page));
        UserPromptCard *card = page.cardFor(prompt.id);
        clickHeader(card);
        FIND_CHILD(title, QLineEdit, card, "titleField");
        FIND_CHILD(description, QLineEdit, card, "descriptionField");
        FIND_CHILD(text, QPlainTextEdit, card, "promptTextEdit");
        QCOMPARE(title->placeholderText(), QStringLiteral("Prompt Title"));
        QCOMPARE(description->placeholderText(), QStringLiteral("Brief description of what this prompt does"));
        QCOMPARE(description->text(), QString());

        QDateTime lastStamp = storedPrompt(prompt.id).updatedAt;
        typeInto(title, QStringLiteral("s"));
        QCOMPARE(storedPrompt(prompt.id).title, QStringLiteral("Drafts"));
        QCOMPARE(headerTitle(card), QStringLiteral("Drafts"));
        QVERIFY(storedPrompt(prompt.id).updatedAt >= lastStamp);

        typeInto(description, QStringLiteral("Short"));
        text->setFocus();
        QTest::keyClicks(text, QStringLiteral("Line one"));
        QTest::keyClick(text, Qt::Key_Return);
        QTest::keyClicks(text, QStringLiteral("two"));
        AIPrompt saved = storedPrompt(prompt.id);
        QCOMPARE(saved.helpText.value_or(QStringLiteral("absent")), QStringLiteral("Short"));
        QCOMPARE(saved.promptText, QStringLiteral("Line one\ntwo"));
        QCOMPARE(saved.title, QStringLiteral("Drafts"));
        QVERIFY(text->hasFocus());
        QCOMPARE(page.cardFor(prompt.id), card);

        description->selectAll();
        QTest::keyClick(description, Qt::Key_Backspace);
        QVERIFY(!storedPrompt(prompt.id).helpText.has_value());
        title->selectAll();
        QTest::keyClick(title, Qt::Key_Backspace);
        QCOMPARE(storedPrompt(prompt.id).title, QString());
        QCOMPARE(headerTitle(card), QString());
    }

    // Opening and closing is view state: nothing is saved, no stamp moves.
    void openingACardSavesNothing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("user prompt") << "user";
        QTest::newRow("custom dictation prompt") << "dictation";
    }

    void openingACardSavesNothing()
    {
        QFETCH(QString, kind);
        const bool dictation = kind == QStringLiteral("dictation");
        m_fixture->prompts().setNewPromptTitle(QStringLiteral("Kept"));
        dictation ? m_fixture->prompts().addDictationPrompt() : m_fixture->prompts().addPrompt();
        const AIPrompt prompt = dictation ? customDictationPrompts().first() : userPrompts().first();
        const AIPrompt before = storedPrompt(prompt.id);
        std::unique_ptr<QWidget> page;
        if (dictation)
            page = std::make_unique<DictationPromptsPage>(m_fixture->prompts(), m_fixture->settings());
        else
            page = std::make_unique<UserPromptsPage>(m_fixture->prompts());
        page->show();
        auto *card = page->findChild<UserPromptCard *>();
        QVERIFY(card);
        QSignalSpy published(&m_fixture->prompts(),
                             dictation ? &AIPromptViewModel::dictationPromptsChanged
                                       : &AIPromptViewModel::promptsChanged);
        clickHeader(card);
        QVERIFY(card->isExpanded());
        card->findChild<QToolButton *>(QStringLiteral("chevronButton"))->click();
        QVERIFY(!card->isExpanded());
        QCOMPARE(published.count(), 0);
        const AIPrompt after = storedPrompt(prompt.id);
        QCOMPARE(after.updatedAt, before.updatedAt);
        QCOMPARE(after.title, before.title);
    }

    void deletingAUserPromptAsksFirst_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("cancel") << 1 << false;
        QTest::newRow("delete") << 0 << true;
        // The box as shown: Return takes the default button, which must not delete.
        QTest::newRow("Return key") << -1 << false;
    }

    void deletingAUserPromptAsksFirst()
    {
        QFETCH(int, answer);
        QFETCH(bool, deleted);
        m_fixture->prompts().setNewPromptTitle(QStringLiteral("Old"));
        m_fixture->prompts().addPrompt();
        UserPromptsPage page(m_fixture->prompts());
        page.show();
        UserPromptCard *card = page.cardFor(userPrompts().first().id);
        if (answer < 0)
            pressKeyOnNextMessageBox(Qt::Key_Return);
        else
            MessageBox::setNextAnswer(answer);
        card->findChild<QToolButton *>(QStringLiteral("deleteButton"))->click();
        QCOMPARE(MessageBox::lastTitle(), QStringLiteral("Delete Prompt"));
        QCOMPARE(MessageBox::lastText(), QStringLiteral("Are you sure you want to delete 'Old'?"));
        QCOMPARE(userPrompts().isEmpty(), deleted);
        QCOMPARE(page.findChild<QWidget *>(QStringLiteral("emptyState"))->isVisible(), deleted);
    }

    void pendingTitleIsSharedByBothAddRows()
    {
        UserPromptsPage user(m_fixture->prompts());
        DictationPromptsPage dictation(m_fixture->prompts(), m_fixture->settings());
        user.show();
        dictation.show();
        auto *userField = user.findChild<QLineEdit *>(QStringLiteral("newTitleField"));
        auto *dictationField = dictation.findChild<QLineEdit *>(QStringLiteral("newTitleField"));
        QCOMPARE(dictationField->placeholderText(), QStringLiteral("New Dictation Prompt Title"));
        typeInto(userField, QStringLiteral("Memo"));
        QCOMPARE(dictationField->text(), QStringLiteral("Memo"));
        dictation.findChild<QPushButton *>(QStringLiteral("addButton"))->click();
        QCOMPARE(userField->text(), QString());
        QCOMPARE(customDictationPrompts().size(), 1);
        QCOMPARE(customDictationPrompts().first().title, QStringLiteral("Memo"));
        QVERIFY(userPrompts().isEmpty());
    }

    void dictationPageShowsBuiltInReadOnlyAndCustomEditable()
    {
        DictationPromptsPage page(m_fixture->prompts(), m_fixture->settings());
        page.show();
        FIND_CHILD(empty, QWidget, &page, "emptyState");
        QVERIFY(empty->isVisible());
        QVERIFY(empty->findChildren<QLabel *>().last()->text() == QStringLiteral("No Custom Dictation Prompts"));
        // The headline stands on one line on a wide page, with the height its
        // letters need (descenders are not cut).
        page.resize(700, 700);
        QLabel *headline = empty->findChildren<QLabel *>().last();
        QTRY_VERIFY(headline->width() > headline->fontMetrics().horizontalAdvance(headline->text()));
        QVERIFY(headline->height() >= headline->heightForWidth(headline->width()));
        QVERIFY(headline->heightForWidth(headline->width()) < 2 * headline->fontMetrics().lineSpacing());
        const AIPrompt standard = m_fixture->prompts().defaultDictationPrompts().first();
        QWidget *builtIn = page.cardFor(standard.id);
        QVERIFY(qobject_cast<SystemPromptCard *>(builtIn));
        QCOMPARE(headerTitle(builtIn), QStringLiteral("Standard Dictation"));
        QVERIFY(!builtIn->findChild<QLineEdit *>());
        QVERIFY(!builtIn->findChild<ToggleSwitch *>());
        QVERIFY(!builtIn->findChild<QToolButton *>(QStringLiteral("deleteButton")));

        m_fixture->prompts().setNewPromptTitle(QStringLiteral("Meeting notes"));
        page.findChild<QPushButton *>(QStringLiteral("addButton"))->click();
        QVERIFY(!empty->isVisible());
        QVERIFY(qobject_cast<UserPromptCard *>(page.cardFor(customDictationPrompts().first().id)));
    }

    void dictationPromptInUseIsNotDeleted()
    {
        m_fixture->prompts().setNewPromptTitle(QStringLiteral("Mine"));
        m_fixture->prompts().addDictationPrompt();
        const AIPrompt mine = customDictationPrompts().first();
        m_fixture->settings().setSelectedDictationPromptId(mine.id.toString(QUuid::WithoutBraces).toUpper());
        DictationPromptsPage page(m_fixture->prompts(), m_fixture->settings());
        page.show();
        auto *trash = page.cardFor(mine.id)->findChild<QToolButton *>(QStringLiteral("deleteButton"));
        MessageBox::setNextAnswer(0);
        MessageBox::setNextAnswer(0);
        trash->click();
        QCOMPARE(MessageBox::lastTitle(), QStringLiteral("Cannot Delete Prompt"));
        QCOMPARE(MessageBox::lastText(),
                 QStringLiteral("This dictation prompt is currently being used for voice input processing. Please "
                                "select a different prompt in Voice Input settings before deleting."));
        QCOMPARE(MessageBox::lastButtons(), QStringList{"OK"});
        QCOMPARE(customDictationPrompts().size(), 1);

        m_fixture->settings().setSelectedDictationPromptId(std::nullopt);
        MessageBox::setNextAnswer(0);
        trash->click();
        QVERIFY(customDictationPrompts().isEmpty());
    }
};

QTEST_MAIN(TestPromptPages)
#include "TestPromptPages.moc"
