#include "AppFixture.h"
#include "TestHttpServer.h"
#include "UiTestEnvironment.h"
#include "WidgetFinder.h"

#include "ui/common/MessageBox.h"
#include "ui/settings/ToggleSwitch.h"
#include "ui/settings/TranscribeModelRow.h"
#include "ui/settings/TranscribeModelsPage.h"
#include "voice/ParakeetTranscribeService.h"
#include "voice/TranscribeModelsViewModel.h"
#include "voice/WhisperTranscribeService.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QFrame>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

namespace {
const QByteArray whisperFilePath = "/ggerganov/whisper.cpp/resolve/main/ggml-tiny.bin";
} // namespace

class TestTranscribeModelsPage : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppFixture> m_fixture;
    QTemporaryDir m_folder;
    QByteArray m_modelBytes;
    std::unique_ptr<WhisperTranscribeService> m_whisper;
    std::unique_ptr<ParakeetTranscribeService> m_parakeet;
    std::unique_ptr<TranscribeModelsViewModel> m_models;
    std::unique_ptr<TranscribeModelsPage> m_page;

    TranscribeModelsPage &page()
    {
        if (!m_page) {
            m_page = std::make_unique<TranscribeModelsPage>(*m_models, m_fixture->settings());
            m_page->resize(700, 800);
            m_page->show();
        }
        return *m_page;
    }

    QStringList shownNames()
    {
        QList<QPair<int, QString>> rows;
        for (TranscribeModelRow *row : page().findChildren<TranscribeModelRow *>()) {
            if (row->isVisible())
                rows << qMakePair(row->y(), row->findChild<QLabel *>(QStringLiteral("nameLabel"))->text());
        }
        std::sort(rows.begin(), rows.end());
        QStringList names;
        for (const auto &row : rows)
            names << row.second;
        return names;
    }

    int visibleDividers()
    {
        int count = 0;
        for (QFrame *line : page().findChildren<QFrame *>(QStringLiteral("rowDivider")))
            count += line->isVisible() ? 1 : 0;
        return count;
    }

    // The manager reads the stored default and download states when it is made.
    void makeModels()
    {
        m_page.reset();
        m_models.reset();
        const QList<ModelDownloadSource> sources = {
            {QStringLiteral("whisper-tiny"), QStringLiteral("ggerganov/whisper.cpp"), QStringLiteral("ggml-tiny.bin"),
             m_modelBytes.size(), QCryptographicHash::Sha1,
             QCryptographicHash::hash(m_modelBytes, QCryptographicHash::Sha1).toHex()},
        };
        const QString models = m_folder.filePath(QStringLiteral("models%1").arg(QRandomGenerator::global()->generate()));
        m_whisper = std::make_unique<WhisperTranscribeService>(models, sources);
        m_parakeet = std::make_unique<ParakeetTranscribeService>(models, sources);
        m_models = std::make_unique<TranscribeModelsViewModel>(
            &m_fixture->settings(), TranscribeModelsViewModel::Engines{m_whisper.get(), m_parakeet.get()});
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        m_modelBytes.resize(1 << 20);
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(m_modelBytes.data()), m_modelBytes.size() / 4);
    }

    void init()
    {
        resetDialogSeams();
        QSettings().clear();
        m_fixture = std::make_unique<AppFixture>();
        QVERIFY(m_fixture->isValid());
        makeModels();
    }

    void cleanup()
    {
        m_page.reset();
        m_models.reset();
        m_parakeet.reset();
        m_whisper.reset();
        m_fixture.reset();
    }

    void vendorSegments()
    {
        QCOMPARE(page().title(), QStringLiteral("Transcribe Models"));
        QVERIFY(!page().findChild<QToolButton *>(QStringLiteral("vendorAppleButton")));
        QCOMPARE(shownNames(), (QStringList{"Parakeet v2", "Parakeet v3"}));
        page().findChild<QToolButton *>(QStringLiteral("vendorWhisperButton"))->click();
        QCOMPARE(shownNames().size(), 12);
        QCOMPARE(shownNames().first(), QStringLiteral("Whisper Tiny"));
        QCOMPARE(visibleDividers(), 11);
        page().findChild<QToolButton *>(QStringLiteral("vendorParakeetButton"))->click();
        QCOMPARE(shownNames(), (QStringList{"Parakeet v2", "Parakeet v3"}));
        QCOMPARE(visibleDividers(), 1);
    }

    // The page opens where the model that transcribes now is listed, so "Model
    // Settings" beside a not-ready model leads to something that can be fetched.
    void opensOnTheVendorOfTheModelInUse_data()
    {
        QTest::addColumn<QString>("downloaded");
        QTest::addColumn<QString>("defaultModel");
        QTest::addColumn<QString>("firstShown");
        QTest::newRow("nothing downloaded, Whisper default") << QString() << "whisper-tiny"
                                                             << "Parakeet v2";
        QTest::newRow("downloaded default") << "whisper-base"
                                            << "whisper-base"
                                            << "Whisper Tiny";
        QTest::newRow("downloaded model stands in") << "whisper-base"
                                                    << "parakeet-v3"
                                                    << "Whisper Tiny";
    }

    void opensOnTheVendorOfTheModelInUse()
    {
        QFETCH(QString, downloaded);
        QFETCH(QString, defaultModel);
        QFETCH(QString, firstShown);
        QTemporaryDir modelFolder;
        if (!downloaded.isEmpty()) {
            QSettings().setValue(
                TranscribeModelsViewModel::stateCacheKey,
                QJsonDocument(
                    QJsonObject{{downloaded, QJsonObject{{"status", "ready"}, {"modelFolderName", modelFolder.path()}}}})
                    .toJson(QJsonDocument::Compact));
        }
        QSettings().setValue(TranscribeModelsViewModel::defaultModelKey, defaultModel);
        makeModels();
        QCOMPARE(shownNames().value(0), firstShown);
    }

    void defaultBadgeMovesWithSetDefault()
    {
        page().setSelectedVendor(TranscribeModelsPage::ModelVendor::whisper);
        TranscribeModelRow *tiny = page().rowFor(QStringLiteral("whisper-tiny"));
        TranscribeModelRow *base = page().rowFor(QStringLiteral("whisper-base"));
        FIND_CHILD(setDefault, QPushButton, base, "setDefaultButton");
        setDefault->click();
        QCOMPARE(m_models->defaultModelId(), QStringLiteral("whisper-base"));
        QVERIFY(base->findChild<QWidget *>(QStringLiteral("defaultBadge"))->isVisible());
        QVERIFY(!setDefault->isVisible());
        QVERIFY(tiny->findChild<QPushButton *>(QStringLiteral("setDefaultButton"))->isVisible());
        QVERIFY(tiny->findChild<QPushButton *>(QStringLiteral("setDefaultButton"))->isEnabled());
    }

    void languageMenus_data()
    {
        QTest::addColumn<QString>("modelId");
        QTest::addColumn<int>("vendor");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("first");
        QTest::newRow("Parakeet v3") << "parakeet-v3" << int(TranscribeModelsPage::ModelVendor::parakeet) << 1
                                     << "Auto Detect";
        QTest::newRow("Parakeet v2") << "parakeet-v2" << int(TranscribeModelsPage::ModelVendor::parakeet) << 1
                                     << "English";
        QTest::newRow("English-only Whisper")
            << "whisper-tiny-en" << int(TranscribeModelsPage::ModelVendor::whisper) << 1 << "English";
    }

    void languageMenus()
    {
        QFETCH(QString, modelId);
        QFETCH(int, vendor);
        QFETCH(int, count);
        QFETCH(QString, first);
        page().setSelectedVendor(TranscribeModelsPage::ModelVendor(vendor));
        TranscribeModelRow *row = page().rowFor(modelId);
        QVERIFY(row);
        FIND_CHILD(menuButton, QPushButton, row, "languageMenuButton");
        const QList<QAction *> actions = menuButton->menu()->actions();
        QCOMPARE(actions.size(), count);
        QCOMPARE(actions.first()->text(), first);
        QVERIFY(actions.first()->isChecked());
        QCOMPARE(menuButton->text(), first);
    }

    void multilingualLanguageChoice()
    {
        page().setSelectedVendor(TranscribeModelsPage::ModelVendor::whisper);
        TranscribeModelRow *row = page().rowFor(QStringLiteral("whisper-tiny"));
        FIND_CHILD(menuButton, QPushButton, row, "languageMenuButton");
        const QList<QAction *> actions = menuButton->menu()->actions();
        QVERIFY(actions.size() > 50);
        QCOMPARE(actions.first()->text(), QStringLiteral("Auto Detect"));
        QAction *german = menuButton->menu()->findChild<QAction *>(QStringLiteral("language_de"));
        QVERIFY(german);
        german->trigger();
        QCOMPARE(m_models->model(QStringLiteral("whisper-tiny"))->selectedLanguage.value_or(QString()),
                 QStringLiteral("de"));
        QCOMPARE(menuButton->text(), german->text());
    }

    void preloadSwitchIsStored()
    {
        FIND_CHILD(preload, ToggleSwitch, &page(), "preloadSwitch");
        QTest::mouseClick(preload, Qt::LeftButton);
        QCOMPARE(m_fixture->storedSetting().preloadDefaultModel, std::optional<bool>(true));
    }

    void downloadShowsProgressAndCanBeCancelled()
    {
        TestHttpServer server;
        QVERIFY(server.start());
        server.setReply(whisperFilePath, CannedReply::misbehave(CannedReply::Behaviour::stall));
        QSettings().setValue(ModelDownloadSource::hubBaseURLKey, server.baseUrl());
        page().setSelectedVendor(TranscribeModelsPage::ModelVendor::whisper);
        TranscribeModelRow *row = page().rowFor(QStringLiteral("whisper-tiny"));
        FIND_CHILD(download, QToolButton, row, "downloadButton");
        FIND_CHILD(progress, QProgressBar, row, "downloadProgress");
        FIND_CHILD(cancel, QToolButton, row, "cancelDownloadButton");
        QCOMPARE(download->accessibleName(), QStringLiteral("Download model"));
        QVERIFY(!progress->isVisible());
        download->click();
        QVERIFY(progress->isVisible());
        QVERIFY(cancel->isVisible());
        QVERIFY(!download->isEnabled());
        QVERIFY(server.waitForRequests(1));
        const int alerts = MessageBox::shownCount();
        cancel->click();
        QTRY_COMPARE(m_models->model(QStringLiteral("whisper-tiny"))->downloadState.kind,
                     TranscribeModel::DownloadState::Kind::missing);
        QTRY_VERIFY(!progress->isVisible());
        QVERIFY(download->isEnabled());
        QTest::qWait(50);
        QCOMPARE(MessageBox::shownCount(), alerts);
    }

    void finishedDownloadReportsThroughTheRow()
    {
        TestHttpServer server;
        QVERIFY(server.start());
        server.setReply(whisperFilePath, CannedReply::text(m_modelBytes, "application/octet-stream"));
        QSettings().setValue(ModelDownloadSource::hubBaseURLKey, server.baseUrl());
        page().setSelectedVendor(TranscribeModelsPage::ModelVendor::whisper);
        TranscribeModelRow *row = page().rowFor(QStringLiteral("whisper-tiny"));
        FIND_CHILD(download, QToolButton, row, "downloadButton");
        FIND_CHILD(progress, QProgressBar, row, "downloadProgress");
        QList<int> values;
        connect(progress, &QProgressBar::valueChanged, this, [&](int v) { values << v; });
        download->click();
        QTRY_VERIFY_WITH_TIMEOUT(m_models->model(QStringLiteral("whisper-tiny"))->downloadState.kind
                                     != TranscribeModel::DownloadState::Kind::downloading,
                                 20000);
        QVERIFY(!progress->isVisible());
        const TranscribeModel after = *m_models->model(QStringLiteral("whisper-tiny"));
        if (after.downloadState.kind == TranscribeModel::DownloadState::Kind::ready) {
            QVERIFY(!values.isEmpty());
            QCOMPARE(download->accessibleName(), QStringLiteral("Remove download"));
            std::unique_ptr<QMenu> menu(row->makeContextMenu());
            QVERIFY(menu);
            QCOMPARE(menu->actions().first()->text(), QStringLiteral("Show in File Manager"));
            download->click();
            QCOMPARE(m_models->model(QStringLiteral("whisper-tiny"))->downloadState.kind,
                     TranscribeModel::DownloadState::Kind::missing);
            QVERIFY(!std::unique_ptr<QMenu>(row->makeContextMenu()));
        } else {
            // A file the recogniser refuses: the manager's text in its alert.
            QTRY_COMPARE(MessageBox::lastTitle(), QStringLiteral("Model Manager"));
            QVERIFY(!m_models->activeError());
        }
    }

    void managerErrorsShowInTheAlert()
    {
        page().setSelectedVendor(TranscribeModelsPage::ModelVendor::whisper);
        m_models->deleteModel(*m_models->model(QStringLiteral("whisper-small")));
        QTRY_COMPARE(MessageBox::lastTitle(), QStringLiteral("Model Manager"));
        QCOMPARE(MessageBox::lastText(), QStringLiteral("Model folder path not found. The model may not be downloaded."));
        QCOMPARE(MessageBox::lastButtons(), QStringList{"OK"});
        QVERIFY(!m_models->activeError());
    }
};

QTEST_MAIN(TestTranscribeModelsPage)
#include "TestTranscribeModelsPage.moc"
