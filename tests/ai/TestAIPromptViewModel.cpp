#include "StoreFixture.h"

#include "ai/AIPromptViewModel.h"

#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

namespace {

std::optional<AIPrompt> findBy(const QList<AIPrompt> &list, const QString &identifier)
{
    for (const AIPrompt &p : list) {
        if (p.systemPromptID == identifier || p.dictationPromptID == identifier)
            return p;
    }
    return std::nullopt;
}

QStringList titles(const QList<AIPrompt> &list)
{
    QStringList out;
    for (const AIPrompt &p : list)
        out << p.title;
    return out;
}

} // namespace

class TestAIPromptViewModel : public QObject
{
    Q_OBJECT

    std::unique_ptr<StoreFixture> m_fixture;
    std::unique_ptr<QSettings> m_defaults;

    // A fresh library on the test's store, as a new launch would make it.
    std::unique_ptr<AIPromptViewModel> launch()
    {
        return std::make_unique<AIPromptViewModel>(m_fixture->store(), m_defaults.get());
    }

private slots:
    void init()
    {
        m_fixture = std::make_unique<StoreFixture>();
        QVERIFY(m_fixture->isValid());
        m_defaults = std::make_unique<QSettings>(m_fixture->dirPath() + QStringLiteral("/defaults.ini"),
                                                 QSettings::IniFormat);
    }

    void builtInTableOnEmptyStore()
    {
        auto library = launch();
        const QList<AIPrompt> prompts = library->prompts();
        QCOMPARE(prompts.size(), 6);
        QStringList ids;
        QList<qint64> orders;
        for (const AIPrompt &p : prompts) {
            ids << p.systemPromptID.value_or(QString());
            orders << p.systemPromptOrder;
            QVERIFY(p.isSystemPrompt);
            QVERIFY(p.enabled);
            QVERIFY(!p.isDictationPrompt);
            QVERIFY(!p.isDefaultDictationPrompt);
            QVERIFY(!p.dictationPromptID);
            QVERIFY(!p.dictationPromptIcon);
            QCOMPARE(p.dictationPromptOrder, 0);
        }
        QCOMPARE(ids,
                 (QStringList{"summary", "bullet-point-summary", "refine-text", "polish-text", "generate-todo",
                              "write-email"}));
        QCOMPARE(orders, (QList<qint64>{2, 3, 4, 5, 6, 7}));
        QCOMPARE(titles(prompts),
                 (QStringList{"Paragraph Summary", "Bullet Points Summary", "Refine Note Text", "Polish Note Text",
                              "Generate To-do List", "Write as an Email"}));

        const QList<AIPrompt> dictation = library->dictationPrompts();
        QCOMPARE(dictation.size(), 1);
        const AIPrompt &standard = dictation.first();
        QCOMPARE(standard.title, QStringLiteral("Standard Dictation"));
        QCOMPARE(standard.dictationPromptID.value_or(QString()), QStringLiteral("standard-dictation"));
        QCOMPARE(standard.dictationPromptIcon.value_or(QString()), QStringLiteral("mic.fill"));
        QCOMPARE(standard.dictationPromptOrder, 1);
        QVERIFY(standard.isDictationPrompt);
        QVERIFY(standard.isDefaultDictationPrompt);
        QVERIFY(!standard.isSystemPrompt);
        QVERIFY(!standard.systemPromptID);
        QCOMPARE(standard.systemPromptOrder, 0);
        QCOMPARE(standard.helpText.value_or(QString()),
                 QStringLiteral("Convert speech to properly formatted text with punctuation"));
    }

    void builtInTexts_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("lastLine");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("helpText");

        QTest::newRow("standard-dictation")
            << "standard-dictation" << 944 << 17 << "Use the same language as the input transcript."
            << "mic.fill"
            << "Convert speech to properly formatted text with punctuation";
        QTest::newRow("summary") << "summary" << 399 << 13 << "Do not add commentary, explanations, or extra text."
                                 << "doc.text.fill"
                                 << "Generate a brief summary of the main points";
        QTest::newRow("bullet-point-summary")
            << "bullet-point-summary" << 473 << 15 << "Do not add commentary, explanations, or extra text."
            << "list.bullet"
            << "Extract and list the key points as bullet points";
        QTest::newRow("refine-text") << "refine-text" << 566 << 12
                                     << "MUST use the same language of the user input content. "
                                     << "sparkle.text.clipboard.fill"
                                     << "Improve text clarity and readability while keeping the original message";
        QTest::newRow("polish-text") << "polish-text" << 629 << 15
                                     << "MUST use the same language of the user input content. "
                                     << "sparkle"
                                     << "Enhance text to sound more professional and polished";
        QTest::newRow("generate-todo") << "generate-todo" << 513 << 15
                                       << "MUST use the same language of the user input content. "
                                       << "checklist"
                                       << "Convert text into actionable to-do items";
        QTest::newRow("write-email") << "write-email" << 463 << 15
                                     << "MUST use the same language of the user input content. "
                                     << "envelope.fill"
                                     << "Transform text into a well-formatted professional email";
    }

    void builtInTexts()
    {
        QFETCH(QString, identifier);
        QFETCH(int, length);
        QFETCH(int, lines);
        QFETCH(QString, lastLine);
        QFETCH(QString, icon);
        QFETCH(QString, helpText);

        auto library = launch();
        const auto prompt = findBy(library->prompts() + library->dictationPrompts(), identifier);
        QVERIFY(prompt);
        QCOMPARE(prompt->promptText.size(), length);
        const QStringList split = prompt->promptText.split(QLatin1Char('\n'));
        QCOMPARE(split.size(), lines);
        QCOMPARE(split.last(), lastLine);
        QCOMPARE(prompt->systemPromptIcon.value_or(prompt->dictationPromptIcon.value_or(QString())), icon);
        QCOMPARE(prompt->helpText.value_or(QString()), helpText);
    }

    void typographicCharactersSurvive()
    {
        auto library = launch();
        const QString dictation = library->dictationPrompts().first().promptText;
        QVERIFY(dictation.contains(QStringLiteral("speaker\u2019s original meaning")));
        QVERIFY(dictation.contains(
            QStringLiteral("(e.g., \u201Cum,\u201D \u201Cuh,\u201D \u201Cyou know,\u201D unnecessary")));
        const auto bullets = findBy(library->prompts(), QStringLiteral("bullet-point-summary"));
        QVERIFY(bullets->promptText.contains(QStringLiteral("Use proper bullet formatting (\u2022 or -).")));
    }

    // Notes keep a built-in prompt's id as promptId, so it must not change between
    // launches and must differ between prompts.
    void builtInIdsAreStableAcrossLaunches()
    {
        auto first = launch();
        auto second = launch();
        const QList<AIPrompt> a = first->prompts() + first->dictationPrompts();
        const QList<AIPrompt> b = second->prompts() + second->dictationPrompts();
        QCOMPARE(a.size(), b.size());
        QSet<QUuid> seen;
        for (int i = 0; i < a.size(); ++i) {
            QCOMPARE(a[i].id, b[i].id);
            const QString identifier = a[i].systemPromptID.value_or(a[i].dictationPromptID.value_or(QString()));
            QCOMPARE(a[i].id, AIPromptViewModel::builtInPromptId(identifier));
            QVERIFY(!a[i].id.isNull());
            seen.insert(a[i].id);
        }
        QCOMPARE(seen.size(), a.size());
    }

    void switchingBuiltInOffLastsAcrossLaunches()
    {
        {
            auto library = launch();
            const auto summary = findBy(library->prompts(), QStringLiteral("summary"));
            QSignalSpy spy(library.get(), &AIPromptViewModel::promptsChanged);
            library->togglePromptEnabled(*summary);
            QVERIFY(spy.count() >= 1);
            QCOMPARE(findBy(library->prompts(), QStringLiteral("summary"))->enabled, false);
            library->fetchPrompts();
            QCOMPARE(findBy(library->prompts(), QStringLiteral("summary"))->enabled, false);
        }
        m_defaults->sync();
        {
            auto relaunched = launch();
            QCOMPARE(findBy(relaunched->prompts(), QStringLiteral("summary"))->enabled, false);
            QCOMPARE(findBy(relaunched->prompts(), QStringLiteral("write-email"))->enabled, true);
            relaunched->togglePromptEnabled(*findBy(relaunched->prompts(), QStringLiteral("summary")));
        }
        auto again = launch();
        QCOMPARE(findBy(again->prompts(), QStringLiteral("summary"))->enabled, true);
        // Nothing of a built-in prompt reaches the store.
        QCOMPARE(m_fixture->store().fetchPrompts()->size(), 0);
    }

    void togglingUserPromptIsStored()
    {
        auto library = launch();
        library->setNewPromptTitle(QStringLiteral("Mine"));
        library->addPrompt();
        const AIPrompt mine = library->prompts().last();
        library->togglePromptEnabled(mine);
        QCOMPARE(library->prompts().last().enabled, false);
        QCOMPARE(m_fixture->store().fetchPrompts()->first().enabled, false);
        QCOMPARE(launch()->prompts().last().enabled, false);
    }

    void failedToggleChangesNothing()
    {
        auto library = launch();
        library->addPrompt();
        QVERIFY(m_fixture->breakWrites(QStringLiteral("AIPrompt")));
        library->togglePromptEnabled(library->prompts().last());
        QCOMPARE(library->prompts().last().enabled, true);
        QCOMPARE(m_fixture->store().fetchPrompts()->first().enabled, true);
    }

    void addedPromptsFollowBuiltInsNewestFirst()
    {
        auto library = launch();
        library->setNewPromptTitle(QStringLiteral("First"));
        library->addPrompt();
        QCOMPARE(library->newPromptTitle(), QString());
        QTest::qWait(5); // distinct creation times
        library->addPrompt();
        library->setNewPromptTitle(QStringLiteral("  "));
        QTest::qWait(5);
        library->addPrompt();
        const QStringList all = titles(library->prompts());
        QCOMPARE(all.mid(6), (QStringList{"  ", "New Prompt", "First"}));
        const AIPrompt added = library->prompts().at(7);
        QCOMPARE(added.promptText, QString());
        QVERIFY(added.enabled);
        QVERIFY(!added.isSystemPrompt);
        QVERIFY(!added.isDictationPrompt);
        QVERIFY(!added.helpText);
        QCOMPARE(library->dictationPrompts().size(), 1);
    }

    void addedDictationPrompt()
    {
        auto library = launch();
        library->addDictationPrompt();
        QCOMPARE(titles(library->dictationPrompts()), (QStringList{"Standard Dictation", "New Dictation Prompt"}));
        const AIPrompt added = library->dictationPrompts().last();
        QVERIFY(added.isDictationPrompt);
        QVERIFY(!added.isDefaultDictationPrompt);
        QCOMPARE(library->prompts().size(), 6);
    }

    // Rows that claim a built-in identifier belong to no list.
    void storedRowsWithBuiltInIdentifiersAreSkipped()
    {
        AIPrompt dictationLike(QStringLiteral("Old"), QStringLiteral("x"));
        dictationLike.isDictationPrompt = true;
        dictationLike.dictationPromptID = QStringLiteral("custom");
        AIPrompt systemLike(QStringLiteral("Older"), QStringLiteral("y"));
        systemLike.systemPromptID = QStringLiteral("summary");
        QVERIFY(m_fixture->store().insert(dictationLike));
        QVERIFY(m_fixture->store().insert(systemLike));
        auto library = launch();
        QCOMPARE(library->prompts().size(), 6);
        QCOMPARE(library->dictationPrompts().size(), 1);
    }

    void failedFetchKeepsBuiltIns()
    {
        AIPrompt stored(QStringLiteral("Mine"), QStringLiteral("x"));
        QVERIFY(m_fixture->store().insert(stored));
        QVERIFY(m_fixture->breakReads(QStringLiteral("AIPrompt")));
        auto library = launch();
        QCOMPARE(library->prompts().size(), 6);
        QCOMPARE(library->dictationPrompts().size(), 1);
    }

    void editAndDeleteUserPrompt()
    {
        auto library = launch();
        library->addPrompt();
        AIPrompt edited = library->prompts().last();
        edited.update(QStringLiteral("Translate"), QStringLiteral("Translate to French."));
        QVERIFY(library->savePrompt(edited));
        QCOMPARE(library->prompts().last().title, QStringLiteral("Translate"));
        QCOMPARE(m_fixture->store().fetchPrompts()->first().promptText, QStringLiteral("Translate to French."));

        QVERIFY(m_fixture->breakWrites(QStringLiteral("AIPrompt")));
        AIPrompt again = edited;
        again.title = QStringLiteral("Lost");
        QVERIFY(!library->savePrompt(again));
        QCOMPARE(library->prompts().last().title, QStringLiteral("Translate"));
        QVERIFY(!library->deletePrompt(edited));
        QCOMPARE(library->prompts().size(), 7);
    }

    void builtInsCannotBeEditedOrDeleted()
    {
        auto library = launch();
        AIPrompt summary = library->prompts().first();
        summary.title = QStringLiteral("Changed");
        QVERIFY(!library->savePrompt(summary));
        QVERIFY(!library->deletePrompt(summary));
        QCOMPARE(library->prompts().first().title, QStringLiteral("Paragraph Summary"));
        QCOMPARE(m_fixture->store().fetchPrompts()->size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestAIPromptViewModel)
#include "TestAIPromptViewModel.moc"
