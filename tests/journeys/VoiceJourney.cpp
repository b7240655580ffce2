#include "VoiceJourney.h"

#include "DesktopSession.h"
#include "Journey.h"
#include "TinyModelGenerator.h"

#include "model/Store.h"
#include "voice/TranscribeModelsViewModel.h"
#include "voice/WhisperTranscribeService.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTest>

namespace VoiceJourney {

bool placeSpeechModel(const Journey &journey)
{
    WhisperTranscribeService whisper(journey.home() + QStringLiteral("/data/Quillovane/models"), {});
    const QString folder = whisper.variantFolder(WhisperModelVariant::tiny);
    if (!QDir().mkpath(folder)
        || !TinyModelGenerator::writeWhisper(folder + QStringLiteral("/ggml-tiny.bin"),
                                             TinyModelGenerator::WhisperVoice::oneWord))
        return false;
    QSettings defaults(journey.settingsPath(), QSettings::IniFormat);
    defaults.setValue(TranscribeModelsViewModel::defaultModelKey, QStringLiteral("whisper-tiny"));
    const QJsonObject cache{
        {QStringLiteral("whisper-tiny"),
         QJsonObject{{QStringLiteral("status"), QStringLiteral("ready")}, {QStringLiteral("modelFolderName"), folder}}}};
    defaults.setValue(TranscribeModelsViewModel::stateCacheKey,
                      QString::fromUtf8(QJsonDocument(cache).toJson(QJsonDocument::Compact)));
    defaults.sync();
    return defaults.status() == QSettings::NoError;
}

bool dictate(const DesktopSession &desktop, const QString &words, const std::function<void()> &beforeRelease)
{
    const QByteArray pcm = desktop.speech(words);
    desktop.run(QStringLiteral("xdotool"), {"keydown", "Super_R"});
    const bool recording = desktop.waitUntilShown(QStringLiteral("Release right Super to stop voice input."), 10000);
    desktop.playIntoMicrophone(pcm);
    // 16 kHz of 16-bit samples: 32 bytes a millisecond.
    QTest::qWait(int(pcm.size() / 32) + 800);
    if (beforeRelease)
        beforeRelease();
    desktop.run(QStringLiteral("xdotool"), {"keyup", "Super_R"});
    return recording;
}

int spokenNotes(const Journey &journey)
{
    auto store = journey.openStore();
    int count = 0;
    if (const auto notes = store ? store->fetchNotes() : decltype(store->fetchNotes()){}; notes) {
        for (const Note &note : *notes)
            count += note.content.contains(QLatin1String(TinyModelGenerator::spokenWord)) ? 1 : 0;
    }
    return count;
}

} // namespace VoiceJourney
