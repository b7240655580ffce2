#include "model/LanguageOption.h"
#include "model/TranscribeModel.h"

#include <QJsonDocument>
#include <QSet>
#include <QtTest>

namespace {

QStringList ids(const QList<TranscribeModel> &models)
{
    QStringList out;
    for (const auto &model : models)
        out.append(model.id);
    return out;
}

QStringList codes(const QList<LanguageOption> &languages)
{
    QStringList out;
    for (const auto &language : languages)
        out.append(language.id);
    return out;
}

} // namespace

class TestTranscribeCatalog : public QObject
{
    Q_OBJECT
private slots:
    void catalogOrderAndIds()
    {
        const auto &catalog = TranscribeModel::catalog();
        QCOMPARE(ids(catalog),
                 (QStringList{"apple-intelligence", "parakeet-v2", "parakeet-v3", "whisper-tiny", "whisper-tiny-en",
                              "whisper-base", "whisper-base-en", "whisper-small", "whisper-small-en", "whisper-medium",
                              "whisper-medium-en", "whisper-large-v2", "whisper-large-v2-turbo", "whisper-large-v3",
                              "whisper-large-v3-turbo"}));
        for (const auto &model : catalog) {
            QCOMPARE(model.type.modelID(), model.id);
            QVERIFY(!model.modelFolderName);
            QVERIFY(!model.selectedLanguage);
        }
    }

    void catalogEntries_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("languages");
        QTest::addColumn<bool>("external");
        QTest::newRow("first") << 0 << "Apple Intelligence"
                               << "Not available on this computer: Apple Intelligence runs only on Apple's own systems."
                               << "System language" << true;
        QTest::newRow("parakeet v3") << 2 << "Parakeet v3"
                                     << "Multilingual transcription across 25 European languages."
                                     << "25 EU languages" << false;
        QTest::newRow("tiny english") << 4 << "Whisper Tiny (English)"
                                      << "English-only tiny model for demo or test purposes only."
                                      << "English" << false;
        QTest::newRow("last") << 14 << "Whisper Large v3 Turbo"
                              << "Optimized version of large-v3 with improved speed and performance."
                              << "Multilingual" << false;
    }
    void catalogEntries()
    {
        QFETCH(int, row);
        QFETCH(QString, displayName);
        QFETCH(QString, summary);
        QFETCH(QString, languages);
        QFETCH(bool, external);
        const TranscribeModel &model = TranscribeModel::catalog().at(row);
        QCOMPARE(model.displayName, displayName);
        QCOMPARE(model.summary, summary);
        QCOMPARE(model.languages, languages);
        QCOMPARE(model.downloadState,
                 external ? TranscribeModel::DownloadState::external() : TranscribeModel::DownloadState::missing());
    }

    void parakeetModels()
    {
        QCOMPARE(ids(TranscribeModel::parakeetModels()), (QStringList{"parakeet-v2", "parakeet-v3"}));
    }

    void whisperVariants_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<bool>("known");
        QTest::addColumn<QString>("folder");
        QTest::newRow("tiny") << "tiny" << true << "openai_whisper-tiny";
        QTest::newRow("tiny-en") << "tiny-en" << true << "openai_whisper-tiny.en";
        QTest::newRow("medium-en") << "medium-en" << true << "openai_whisper-medium.en";
        QTest::newRow("large-v2-turbo") << "large-v2-turbo" << true << "openai_whisper-large-v2-turbo";
        QTest::newRow("large-v3-turbo") << "large-v3-turbo" << true << "openai_whisper-large-v3-v20240930";
        QTest::newRow("folder form") << "tiny.en" << false << "";
        QTest::newRow("dated folder form") << "large-v3-v20240930" << false << "";
        QTest::newRow("upper case") << "Tiny" << false << "";
    }
    void whisperVariants()
    {
        QFETCH(QString, raw);
        QFETCH(bool, known);
        QFETCH(QString, folder);
        const auto variant = fromRawValue<WhisperModelVariant>(raw);
        QCOMPARE(variant.has_value(), known);
        if (variant) {
            QCOMPARE(repositoryFolderName(*variant), folder);
            QCOMPARE(toRawValue(*variant), raw);
        }
    }

    void enumCases()
    {
        QCOMPARE(allCases<WhisperModelVariant>().size(), 12);
        QCOMPARE(allCases<WhisperModelVariant>().last(), WhisperModelVariant::largev3Turbo);
        QCOMPARE(allCases<ParakeetModelVersion>(), (QList{ParakeetModelVersion::v2, ParakeetModelVersion::v3}));
        QCOMPARE(fromRawValue<ParakeetModelVersion>(u"v3"), std::optional(ParakeetModelVersion::v3));
        QVERIFY(!fromRawValue<ParakeetModelVersion>(u"v4"));
    }

    void equality()
    {
        using State = TranscribeModel::DownloadState;
        QVERIFY(State::failed("a") != State::failed("b"));
        QVERIFY(State::failed("a") == State::failed("a"));
        QVERIFY(State::missing() == State::missing());
        QVERIFY(State::ready() != State::missing());

        QVERIFY(TranscribeModelType::whisper(WhisperModelVariant::base)
                == TranscribeModelType::whisper(WhisperModelVariant::base));
        QVERIFY(TranscribeModelType::whisper(WhisperModelVariant::base)
                != TranscribeModelType::whisper(WhisperModelVariant::small));
        QVERIFY(TranscribeModelType::parakeet(ParakeetModelVersion::v2) != TranscribeModelType::appleIntelligence());

        TranscribeModel copy = TranscribeModel::catalog().at(5);
        copy.downloadState = State::ready();
        QVERIFY(copy != TranscribeModel::catalog().at(5));
        QCOMPARE(copy.id, TranscribeModel::catalog().at(5).id);
    }

    void languageTable()
    {
        const auto &all = LanguageUtils::allLanguages();
        QCOMPARE(all.size(), 98);
        QCOMPARE(all.first().id, QStringLiteral("auto"));
        QCOMPARE(all.first().label, QStringLiteral("Auto Detect"));
        QCOMPARE(all.first().flag, QStringLiteral("\U0001F310"));
        QCOMPARE(all.last().id, QStringLiteral("zu"));
        QCOMPARE(all.last().flag, QStringLiteral("\U0001F1FF\U0001F1E6"));
        const QStringList allCodes = codes(all);
        QCOMPARE(QSet<QString>(allCodes.begin(), allCodes.end()).size(), 98);
        QCOMPARE(allCodes.mid(3, 2), (QStringList{"ar", "sq"}));
    }

    void languageFlags_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("flag");
        QTest::newRow("english") << "en"
                                 << "English" << QStringLiteral("\U0001F1EC\U0001F1E7");
        QTest::newRow("cantonese") << "yue"
                                   << "Cantonese" << QStringLiteral("\U0001F1ED\U0001F1F0");
        QTest::newRow("esperanto") << "eo"
                                   << "Esperanto" << QStringLiteral("\U0001F3F3\uFE0F");
        QTest::newRow("latin") << "la"
                               << "Latin" << QStringLiteral("\U0001F3DB\uFE0F");
        QTest::newRow("welsh") << "cy"
                               << "Welsh" << QStringLiteral("\U0001F3F4");
        QTest::newRow("javanese") << "jw"
                                  << "Javanese" << QStringLiteral("\U0001F1EE\U0001F1E9");
        QTest::newRow("nynorsk") << "nn"
                                 << "Nynorsk" << QStringLiteral("\U0001F1F3\U0001F1F4");
    }
    void languageFlags()
    {
        QFETCH(QString, code);
        QFETCH(QString, label);
        QFETCH(QString, flag);
        const auto language = LanguageUtils::language(code);
        QVERIFY(language);
        QCOMPARE(language->label, label);
        QCOMPARE(language->flag, flag);
    }

    void languagesForModel_data()
    {
        QTest::addColumn<std::optional<QString>>("model");
        QTest::addColumn<QStringList>("expected");
        QStringList everything;
        for (const auto &language : LanguageUtils::allLanguages())
            everything.append(language.id);
        QTest::newRow("no model") << std::optional<QString>() << everything;
        QTest::newRow("multilingual whisper") << std::optional<QString>("whisper-large-v3") << everything;
        QTest::newRow("english whisper") << std::optional<QString>("whisper-tiny-en") << QStringList{"en"};
        QTest::newRow("parakeet v2") << std::optional<QString>("parakeet-v2") << QStringList{"en"};
        QTest::newRow("parakeet v3") << std::optional<QString>("parakeet-v3") << QStringList{"auto"};
        QTest::newRow("apple intelligence") << std::optional<QString>("apple-intelligence") << QStringList{};
        QTest::newRow("case matters") << std::optional<QString>("Whisper-tiny") << QStringList{};
    }
    void languagesForModel()
    {
        QFETCH(std::optional<QString>, model);
        QFETCH(QStringList, expected);
        QCOMPARE(codes(LanguageUtils::languages(model)), expected);
    }

    void languageLookupMisses()
    {
        QVERIFY(!LanguageUtils::language(QStringLiteral("EN")));
        QVERIFY(!LanguageUtils::language(QString()));
    }

    void languageOptionEqualityAndJson()
    {
        LanguageOption a = *LanguageUtils::language(QStringLiteral("de"));
        LanguageOption b = a;
        b.forModels.removeLast();
        QVERIFY(a != b);

        const QByteArray json = QJsonDocument(a.toJson()).toJson(QJsonDocument::Compact);
        QVERIFY(json.contains("\"forModels\":[\"whisper-tiny\""));
        QCOMPARE(LanguageOption::fromJson(QJsonDocument::fromJson(json).object()), std::optional(a));
        QVERIFY(!LanguageOption::fromJson(QJsonObject{{"id", "x"}}));
    }
};

QTEST_GUILESS_MAIN(TestTranscribeCatalog)
#include "TestTranscribeCatalog.moc"
