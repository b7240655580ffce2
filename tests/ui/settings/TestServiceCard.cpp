#include "AppFixture.h"
#include "TestHttpServer.h"
#include "UiTestEnvironment.h"
#include "WidgetFinder.h"

#include "ui/common/MessageBox.h"
#include "ui/settings/AIServicesPage.h"
#include "ui/settings/ServiceCard.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

namespace {

void clickHeader(ServiceCard *card)
{
    auto *header = card->findChild<QWidget *>(QStringLiteral("cardHeader"));
    QVERIFY(header);
    QTest::mouseClick(header, Qt::LeftButton, {}, QPoint(4, header->height() / 2));
}

QStringList items(QComboBox *picker)
{
    QStringList list;
    for (int i = 0; i < picker->count(); ++i)
        list << picker->itemText(i);
    return list;
}

} // namespace

class TestServiceCard : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppFixture> m_fixture;
    std::unique_ptr<AIServicesPage> m_page;

    AIServicesPage &page()
    {
        if (!m_page) {
            m_page = std::make_unique<AIServicesPage>(m_fixture->services(), m_fixture->settings());
            m_page->resize(700, 900);
            m_page->show();
        }
        return *m_page;
    }

    AIServiceInstance addService(AIServiceProvider provider, const QString &endpoint = QString())
    {
        m_fixture->services().addService(provider);
        AIServiceInstance added = m_fixture->services().services().first();
        if (!endpoint.isEmpty()) {
            m_fixture->services().saveService(added, std::nullopt, added.modelName, added.apiKey, endpoint, false);
            added = m_fixture->services().services().first();
        }
        return added;
    }

    AIServiceInstance stored(const QUuid &id)
    {
        for (const AIServiceInstance &s : m_fixture->storedServices()) {
            if (s.id == id)
                return s;
        }
        return AIServiceInstance(StoreRowTag{});
    }

    ServiceCard *openCard(const QUuid &id)
    {
        ServiceCard *card = page().cardFor(id);
        if (card && !card->isExpanded())
            clickHeader(card);
        return card;
    }

private slots:
    void init()
    {
        resetDialogSeams();
        m_fixture = std::make_unique<AppFixture>();
        QVERIFY(m_fixture->isValid());
    }

    void cleanup()
    {
        m_page.reset();
        m_fixture.reset();
    }

    void pickerOffersEveryProviderButTheOnDeviceModel()
    {
        FIND_CHILD(picker, QComboBox, &page(), "providerPicker");
        QCOMPARE(items(picker), (QStringList{"OpenAI", "Gemini", "Ollama", "LM Studio"}));
        QCOMPARE(picker->currentText(), QStringLiteral("OpenAI"));
        picker->setCurrentIndex(2);
        emit picker->activated(2);
        QCOMPARE(m_fixture->services().selectedProvider(), AIServiceProvider::ollama);
        QCOMPARE(m_fixture->storedServices().size(), 0);
        // No card without stored services: the on-device model does not exist here.
        QCOMPARE(page().findChildren<ServiceCard *>().size(), 0);
    }

    void addCreatesOneServiceOfThePickedProviderPerPress()
    {
        FIND_CHILD(picker, QComboBox, &page(), "providerPicker");
        FIND_CHILD(add, QPushButton, &page(), "addButton");
        picker->setCurrentIndex(picker->findText(QStringLiteral("Ollama")));
        emit picker->activated(picker->currentIndex());
        for (int i = 0; i < 3; ++i) {
            QTest::mouseClick(add, Qt::LeftButton);
            QTest::qWait(2); // distinct creation times
        }
        const QList<AIServiceInstance> services = m_fixture->storedServices();
        QCOMPARE(services.size(), 3);
        for (const AIServiceInstance &s : services) {
            QCOMPARE(s.provider(), AIServiceProvider::ollama);
            QCOMPARE(s.modelName, QStringLiteral("llama3.2"));
            QCOMPARE(s.endpointURL.value_or(QString()), AIServiceProviders::defaultEndpoint(AIServiceProvider::ollama));
            QVERIFY(!s.isDefault);
            QVERIFY(!ServiceCard::isExpandedFor(s.id));
        }
        // Newest first, each titled by its provider; the system's on-device model
        // does not exist here, so it has no card.
        const QList<ServiceCard *> cards = page().findChildren<ServiceCard *>();
        QCOMPARE(cards.size(), 3);
        QList<QPair<int, QUuid>> byPosition;
        for (ServiceCard *card : cards)
            byPosition.append({card->y(), card->serviceId()});
        std::sort(byPosition.begin(), byPosition.end(), [](auto a, auto b) { return a.first < b.first; });
        for (int i = 0; i < 3; ++i)
            QCOMPARE(byPosition.at(i).second, services.at(i).id);
        FIND_CHILD(title, QLabel, page().cardFor(services.first().id), "titleLabel");
        QCOMPARE(title->text(), QStringLiteral("Ollama"));
    }

    void freshOpenAICardShowsItsFields()
    {
        const AIServiceInstance service = addService(AIServiceProvider::openAI);
        ServiceCard *card = openCard(service.id);
        QVERIFY(card && card->isExpanded());
        FIND_CHILD(name, QLineEdit, card, "nameField");
        FIND_CHILD(model, QComboBox, card, "modelPicker");
        FIND_CHILD(key, QLineEdit, card, "apiKeyField");
        QVERIFY(name->isVisible());
        QCOMPARE(name->text(), QString());
        QCOMPARE(name->placeholderText(), QStringLiteral("OpenAI"));
        QCOMPARE(items(model), AIServiceProviders::availableModels(AIServiceProvider::openAI));
        QCOMPARE(model->currentIndex(), 0);
        QCOMPARE(key->text(), QString());
        QCOMPARE(key->echoMode(), QLineEdit::Password);
        QCOMPARE(key->placeholderText(), QStringLiteral("Enter API Key"));
        QVERIFY(!card->findChild<QLineEdit *>(QStringLiteral("endpointField")));

        // The chevron closes it again without a header click.
        FIND_CHILD(chevron, QToolButton, card, "chevronButton");
        chevron->click();
        QVERIFY(!card->isExpanded());
        QVERIFY(!name->isVisible());
    }

    void typingANameSavesEveryKeystrokeAndKeepsFocus()
    {
        const AIServiceInstance service = addService(AIServiceProvider::gemini);
        ServiceCard *card = openCard(service.id);
        FIND_CHILD(name, QLineEdit, card, "nameField");
        FIND_CHILD(title, QLabel, card, "titleLabel");
        page().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&page()));
        name->setFocus();
        QString typed;
        for (QChar c : QStringLiteral("Work AI")) {
            QTest::keyClick(name, c.toLatin1());
            typed += c;
            QCOMPARE(stored(service.id).name.value_or(QString()), typed);
            QCOMPARE(title->text(), typed);
        }
        QCOMPARE(page().cardFor(service.id), card);
        QCOMPARE(name->text(), typed);
        QVERIFY(name->hasFocus());

        // Emptied, the name goes and the header falls back to the provider.
        name->selectAll();
        QTest::keyClick(name, Qt::Key_Backspace);
        QVERIFY2(!stored(service.id).name.has_value(), "an emptied name is stored as none");
        QCOMPARE(title->text(), QStringLiteral("Gemini"));
    }

    void keyIsMaskedRevealedAndStored()
    {
        const AIServiceInstance service = addService(AIServiceProvider::openAI);
        ServiceCard *card = openCard(service.id);
        FIND_CHILD(key, QLineEdit, card, "apiKeyField");
        FIND_CHILD(eye, QToolButton, card, "revealKeyButton");
        QTest::keyClicks(key, QStringLiteral("sk-123"));
        QCOMPARE(key->echoMode(), QLineEdit::Password);
        QCOMPARE(stored(service.id).apiKey, QStringLiteral("sk-123"));
        QCOMPARE(eye->accessibleName(), QStringLiteral("Show API Key"));
        eye->click();
        QCOMPARE(key->echoMode(), QLineEdit::Normal);
        QCOMPARE(key->text(), QStringLiteral("sk-123"));
        QCOMPARE(eye->accessibleName(), QStringLiteral("Hide API Key"));
        eye->click();
        QCOMPARE(key->echoMode(), QLineEdit::Password);
        QCOMPARE(key->text(), QStringLiteral("sk-123"));
    }

    void pastedKeysAreCleanedOrRefused_data()
    {
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("storedKey");
        QTest::addColumn<bool>("refused");
        QTest::newRow("plain") << "sk-abc"
                               << "sk-abc" << false;
        QTest::newRow("blanks around") << "  sk-abc \t"
                                       << "sk-abc" << false;
        QTest::newRow("line break after") << "sk-abc\r\n"
                                          << "sk-abc" << false;
        QTest::newRow("line break inside") << "sk-a\nbc"
                                           << "old-key" << true;
        QTest::newRow("escape inside") << QString("sk-a") + QChar(0x1b) + "bc"
                                       << "old-key" << true;
        QTest::newRow("delete inside") << QString("sk-a") + QChar(0x7f) + "bc"
                                       << "old-key" << true;
    }

    void pastedKeysAreCleanedOrRefused()
    {
        QFETCH(QString, pasted);
        QFETCH(QString, storedKey);
        QFETCH(bool, refused);
        AIServiceInstance service = addService(AIServiceProvider::openAI);
        m_fixture->services().saveService(service, std::nullopt, service.modelName, QStringLiteral("old-key"),
                                          service.endpointURL, false);
        ServiceCard *card = openCard(service.id);
        FIND_CHILD(key, QLineEdit, card, "apiKeyField");
        FIND_CHILD(status, QLabel, card, "keyStatusLabel");
        key->setText(pasted);
        emit key->textEdited(pasted);
        QCOMPARE(stored(service.id).apiKey, storedKey);
        QCOMPARE(status->isVisible(), refused);
        if (refused)
            QVERIFY(status->text().contains(QStringLiteral("control characters")));
    }

    void setDefaultMovesTheBadge()
    {
        const AIServiceInstance first = addService(AIServiceProvider::openAI);
        QTest::qWait(2);
        const AIServiceInstance second = addService(AIServiceProvider::gemini);
        page();
        auto badgeOn = [&](const QUuid &id) {
            ServiceCard *card = page().cardFor(id);
            return card->findChild<QWidget *>(QStringLiteral("defaultBadge"))->isVisible();
        };
        auto press = [&](const QUuid &id) {
            page().cardFor(id)->findChild<QPushButton *>(QStringLiteral("setDefaultButton"))->click();
        };
        press(second.id);
        QVERIFY(badgeOn(second.id));
        QVERIFY(!badgeOn(first.id));
        QVERIFY(stored(second.id).isDefault);
        QVERIFY(!stored(first.id).isDefault);
        press(first.id);
        QVERIFY(badgeOn(first.id));
        QVERIFY(!badgeOn(second.id));
        QVERIFY(!stored(second.id).isDefault);
        QVERIFY(!page().cardFor(second.id)->findChild<QPushButton *>(QStringLiteral("setDefaultButton"))->isHidden());
    }

    void refreshPicksTheFirstServedModel_data()
    {
        QTest::addColumn<int>("provider");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("LM Studio") << int(AIServiceProvider::lmstudio) << QByteArray("/v1/models")
                                   << QByteArray(R"({"data":[{"id":"qwen-7b"},{"id":"phi-3"}]})");
        QTest::newRow("Ollama") << int(AIServiceProvider::ollama) << QByteArray("/api/tags")
                                << QByteArray(R"({"models":[{"name":"qwen-7b"},{"name":"phi-3"}]})");
    }

    void refreshPicksTheFirstServedModel()
    {
        QFETCH(int, provider);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, body);
        TestHttpServer server;
        QVERIFY(server.start());
        server.setReply(path, CannedReply::json(body));
        const AIServiceInstance service = addService(AIServiceProvider(provider), server.baseUrl());
        ServiceCard *card = openCard(service.id);
        FIND_CHILD(model, QComboBox, card, "modelPicker");
        FIND_CHILD(refresh, QToolButton, card, "refreshButton");
        // Opening loaded the list; it does not change the chosen model.
        QTRY_COMPARE(items(model), (QStringList{"qwen-7b", "phi-3"}));
        QCOMPARE(stored(service.id).modelName, service.modelName);
        QCOMPARE(model->currentIndex(), -1);

        QTRY_VERIFY(refresh->isEnabled());
        refresh->click();
        QTRY_COMPARE(stored(service.id).modelName, QStringLiteral("qwen-7b"));
        QCOMPARE(model->currentText(), QStringLiteral("qwen-7b"));
        QCOMPARE(server.lastRequest().path, path);

        emit model->activated(1);
        QCOMPARE(stored(service.id).modelName, QStringLiteral("phi-3"));
    }

    // A failed refresh keeps the model and says why on the card, until a
    // refresh succeeds.
    void refreshFailureLeavesTheModelAlone_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("failure");
        QTest::newRow("error reply") << "up"
                                     << "Invalid response from LM Studio.";
        QTest::newRow("no server") << "closed"
                                   << "Network Error: Connection refused";
        QTest::newRow("bad address") << "bad"
                                     << "Invalid API endpoint.";
    }

    void refreshFailureLeavesTheModelAlone()
    {
        QFETCH(QString, server);
        QFETCH(QString, failure);
        TestHttpServer local;
        QVERIFY(local.start());
        local.setFallbackReply(CannedReply::json(R"({"error":"boom"})", 500));
        QString base = local.baseUrl();
        if (server == QLatin1String("closed")) {
            TestHttpServer closed;
            QVERIFY(closed.start());
            base = closed.baseUrl();
        } else if (server == QLatin1String("bad")) {
            base = QStringLiteral("http://[::1");
        }
        const AIServiceInstance service = addService(AIServiceProvider::lmstudio, base);
        ServiceCard *card = openCard(service.id);
        FIND_CHILD(refresh, QToolButton, card, "refreshButton");
        FIND_CHILD(model, QComboBox, card, "modelPicker");
        FIND_CHILD(status, QLabel, card, "modelListStatusLabel");
        QTRY_VERIFY(!m_fixture->services().isLoadingLMStudioModels());
        refresh->click();
        QTRY_VERIFY(!m_fixture->services().isLoadingLMStudioModels());
        QTRY_VERIFY(refresh->isEnabled());
        QCOMPARE(model->count(), 0);
        QCOMPARE(stored(service.id).modelName, QStringLiteral("local-model"));
        QVERIFY(status->isVisible());
        QCOMPARE(status->text(), failure);

        local.setReply("/v1/models", CannedReply::json(R"({"data":[{"id":"qwen-7b"}]})"));
        FIND_CHILD(endpoint, QLineEdit, card, "endpointField");
        endpoint->selectAll();
        QTest::keyClicks(endpoint, local.baseUrl());
        refresh->click();
        QTRY_COMPARE(stored(service.id).modelName, QStringLiteral("qwen-7b"));
        QVERIFY(!status->isVisible());
    }

    // While a slow server answers, the busy state shows and typing into another
    // field of the card loses neither focus nor characters.
    void slowRefreshWhileTyping()
    {
        TestHttpServer server;
        QVERIFY(server.start());
        CannedReply slow = CannedReply::json(R"({"models":[{"name":"mistral"}]})");
        slow.delayMs = 600;
        server.setReply("/api/tags", slow);
        const AIServiceInstance service = addService(AIServiceProvider::ollama, server.baseUrl());
        ServiceCard *card = page().cardFor(service.id);
        FIND_CHILD(chevron, QToolButton, card, "chevronButton");
        chevron->click(); // opens without loading
        FIND_CHILD(refresh, QToolButton, card, "refreshButton");
        FIND_CHILD(name, QLineEdit, card, "nameField");
        FIND_CHILD(spinner, QWidget, card, "refreshIndicator");
        QVERIFY(!spinner->isVisible());
        refresh->click();
        QVERIFY(!refresh->isEnabled());
        QVERIFY(spinner->isVisible());
        page().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&page()));
        name->setFocus();
        const QString typed = QStringLiteral("Local llama box");
        for (QChar c : typed) {
            QTest::keyClick(name, c.toLatin1());
            QTest::qWait(20);
        }
        QVERIFY(name->hasFocus());
        QCOMPARE(name->text(), typed);
        QTRY_COMPARE(stored(service.id).modelName, QStringLiteral("mistral"));
        QVERIFY(refresh->isEnabled());
        QVERIFY(!spinner->isVisible());
        QCOMPARE(stored(service.id).name.value_or(QString()), typed);
        QCOMPARE(name->text(), typed);
        QVERIFY(name->hasFocus());
    }

    void deleteAsksFirst_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("cancel") << 1 << false;
        QTest::newRow("delete") << 0 << true;
        // The box as shown: Return takes the default button, which must not delete.
        QTest::newRow("Return key") << -1 << false;
    }

    void deleteAsksFirst()
    {
        QFETCH(int, answer);
        QFETCH(bool, deleted);
        const AIServiceInstance service = addService(AIServiceProvider::ollama);
        ServiceCard *card = page().cardFor(service.id);
        FIND_CHILD(trash, QToolButton, card, "deleteButton");
        if (answer < 0)
            pressKeyOnNextMessageBox(Qt::Key_Return);
        else
            MessageBox::setNextAnswer(answer);
        trash->click();
        QCOMPARE(MessageBox::lastTitle(), QStringLiteral("Delete Service"));
        QCOMPARE(MessageBox::lastText(), QStringLiteral("Are you sure you want to delete this Ollama service?"));
        QCOMPARE(MessageBox::lastButtons(), (QStringList{"Delete", "Cancel"}));
        QCOMPARE(m_fixture->storedServices().isEmpty(), deleted);
        QTRY_COMPARE(page().findChildren<ServiceCard *>().size(), deleted ? 0 : 1);
    }

    void deletingTheVoiceInputServiceIsRefused()
    {
        const AIServiceInstance service = addService(AIServiceProvider::gemini);
        m_fixture->settings().setSelectedVoiceInputAIServiceId(service.id);
        ServiceCard *card = page().cardFor(service.id);
        FIND_CHILD(trash, QToolButton, card, "deleteButton");
        MessageBox::setNextAnswer(0);
        MessageBox::setNextAnswer(0);
        trash->click();
        QCOMPARE(MessageBox::lastTitle(), QStringLiteral("Cannot Delete Service"));
        QCOMPARE(MessageBox::lastText(),
                 QStringLiteral("This AI service is currently being used for voice input processing. Please select a "
                                "different service in Voice Input settings before deleting."));
        QCOMPARE(MessageBox::lastButtons(), QStringList{"OK"});
        QCOMPARE(m_fixture->storedServices().size(), 1);

        m_fixture->settings().setSelectedVoiceInputAIServiceId(std::nullopt);
        MessageBox::setNextAnswer(0);
        trash->click();
        QCOMPARE(m_fixture->storedServices().size(), 0);
    }

    void deletingTheDefaultLeavesNoBadge()
    {
        const AIServiceInstance other = addService(AIServiceProvider::gemini);
        QTest::qWait(2);
        const AIServiceInstance service = addService(AIServiceProvider::openAI);
        page().cardFor(service.id)->setAsDefault();
        MessageBox::setNextAnswer(0);
        page().cardFor(service.id)->requestDelete();
        QCOMPARE(m_fixture->storedServices().size(), 1);
        QTRY_COMPARE(page().findChildren<ServiceCard *>().size(), 1);
        QVERIFY(!page().cardFor(other.id)->findChild<QWidget *>(QStringLiteral("defaultBadge"))->isVisible());
    }

    void onDeviceCardCannotOpenOrBeDeleted()
    {
        QVERIFY(!page().cardFor(m_fixture->services().appleIntelligenceService().id));
        auto onDevice = std::make_unique<ServiceCard>(m_fixture->services().appleIntelligenceService(),
                                                      m_fixture->services(), m_fixture->settings());
        onDevice->show();
        ServiceCard *card = onDevice.get();
        QVERIFY(!card->findChild<QToolButton *>(QStringLiteral("chevronButton")));
        QVERIFY(!card->findChild<QToolButton *>(QStringLiteral("deleteButton")));
        QVERIFY(!card->findChild<QLineEdit *>());
        clickHeader(card);
        QVERIFY(!card->isExpanded());
        FIND_CHILD(title, QLabel, card, "titleLabel");
        FIND_CHILD(warning, QLabel, card, "warningLabel");
        FIND_CHILD(note, QLabel, card, "onDeviceNoteLabel");
        QCOMPARE(title->text(), QStringLiteral("Apple Intelligence"));
        QVERIFY(warning->isVisible());
        QCOMPARE(warning->text(),
                 QStringLiteral("Apple Intelligence is not available on this computer. Choose another service."));
        QCOMPARE(
            note->text(),
            QStringLiteral("Not available on this computer: Apple Intelligence runs only on Apple's own systems."));
    }

    void openStateSurvivesLeavingThePage()
    {
        const AIServiceInstance service = addService(AIServiceProvider::openAI);
        openCard(service.id);
        FIND_CHILD(picker, QComboBox, &page(), "providerPicker");
        emit picker->activated(picker->findText(QStringLiteral("Gemini")));
        m_page.reset();
        ServiceCard *card = page().cardFor(service.id);
        QVERIFY(card->isExpanded());
        QVERIFY(card->findChild<QLineEdit *>(QStringLiteral("nameField"))->isVisible());
        FIND_CHILD(again, QComboBox, &page(), "providerPicker");
        QCOMPARE(again->currentText(), QStringLiteral("Gemini"));
    }
};

QTEST_MAIN(TestServiceCard)
#include "TestServiceCard.moc"
