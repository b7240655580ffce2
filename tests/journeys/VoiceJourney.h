#pragma once

#include <QString>

#include <functional>

class DesktopSession;
class Journey;

// What the journeys that speak share: the tests' own speech model in place,
// and the trigger key held while the microphone hears words.
namespace VoiceJourney {

// A Whisper model of the tests' own, hearing one word in any audio, placed as
// if it had been downloaded, and made the default.
bool placeSpeechModel(const Journey &journey);

// Holds the trigger key while the microphone hears `words`, then lets it go;
// true when the window showed the recording (its stop hint) meanwhile.
// `beforeRelease` runs once the words were heard, just before the key goes up.
bool dictate(const DesktopSession &desktop, const QString &words, const std::function<void()> &beforeRelease = {});

// Notes whose text holds the model's one word, as the store has them now.
int spokenNotes(const Journey &journey);

} // namespace VoiceJourney
