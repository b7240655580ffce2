#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One language a speech model can be told to transcribe. id is the code handed
// to the engine ("auto" asks it to detect the language); forModels lists the
// model ids that accept it. Equality is over every field.
struct LanguageOption {
    QString id;
    QString label;
    QString flag;
    QStringList forModels;

    // Keyed form: "id", "label", "flag", "forModels".
    QJsonObject toJson() const;
    // Absent when a key is missing or holds the wrong kind of value.
    static std::optional<LanguageOption> fromJson(const QJsonObject &object);

    friend bool operator==(const LanguageOption &a, const LanguageOption &b) = default;
};

// The fixed table of transcription languages.
namespace LanguageUtils {

// The 98 languages in their fixed order, "auto" first.
const QList<LanguageOption> &allLanguages();

// The languages whose model list holds the id exactly, in table order; every
// language when no id is given.
QList<LanguageOption> languages(const std::optional<QString> &forModelID);

// The first language whose code equals the given one exactly.
std::optional<LanguageOption> language(const QString &code);

} // namespace LanguageUtils
