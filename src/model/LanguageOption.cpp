#include "model/LanguageOption.h"

#include <QJsonArray>

QJsonObject LanguageOption::toJson() const
{
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("label"), label},
        {QStringLiteral("flag"), flag},
        {QStringLiteral("forModels"), QJsonArray::fromStringList(forModels)},
    };
}

std::optional<LanguageOption> LanguageOption::fromJson(const QJsonObject &object)
{
    const auto id = object.value(QStringLiteral("id"));
    const auto label = object.value(QStringLiteral("label"));
    const auto flag = object.value(QStringLiteral("flag"));
    const auto models = object.value(QStringLiteral("forModels"));
    if (!id.isString() || !label.isString() || !flag.isString() || !models.isArray())
        return std::nullopt;
    LanguageOption option{id.toString(), label.toString(), flag.toString(), {}};
    for (const QJsonValue &model : models.toArray()) {
        if (!model.isString())
            return std::nullopt;
        option.forModels.append(model.toString());
    }
    return option;
}

namespace LanguageUtils {

namespace {

// The two regional-indicator symbols that spell a region code.
QString regionFlag(const char *region)
{
    QString flag;
    for (const char *c = region; *c; ++c)
        flag += QString::fromUcs4(std::array<char32_t, 1>{char32_t(0x1F1E6 + (*c - 'A'))}.data(), 1);
    return flag;
}

QString symbol(std::initializer_list<char32_t> codePoints)
{
    return QString::fromUcs4(codePoints.begin(), qsizetype(codePoints.size()));
}

QList<LanguageOption> buildTable()
{
    const QString globe = symbol({0x1F310});
    const QString whiteFlag = symbol({0x1F3F3, 0xFE0F});
    const QString building = symbol({0x1F3DB, 0xFE0F});
    const QString blackFlag = symbol({0x1F3F4});

    const QStringList autoModels{
        QStringLiteral("whisper-tiny"),     QStringLiteral("whisper-base"),
        QStringLiteral("whisper-small"),    QStringLiteral("whisper-medium"),
        QStringLiteral("whisper-large-v2"), QStringLiteral("whisper-large-v2-turbo"),
        QStringLiteral("whisper-large-v3"), QStringLiteral("whisper-large-v3-turbo"),
        QStringLiteral("parakeet-v3"),
    };
    const QStringList englishModels{
        QStringLiteral("whisper-tiny"),     QStringLiteral("whisper-tiny-en"),
        QStringLiteral("whisper-base"),     QStringLiteral("whisper-base-en"),
        QStringLiteral("whisper-small"),    QStringLiteral("whisper-small-en"),
        QStringLiteral("whisper-medium"),   QStringLiteral("whisper-medium-en"),
        QStringLiteral("whisper-large-v2"), QStringLiteral("whisper-large-v2-turbo"),
        QStringLiteral("whisper-large-v3"), QStringLiteral("whisper-large-v3-turbo"),
        QStringLiteral("parakeet-v2"),
    };
    const QStringList multilingualModels{
        QStringLiteral("whisper-tiny"),     QStringLiteral("whisper-base"),
        QStringLiteral("whisper-small"),    QStringLiteral("whisper-medium"),
        QStringLiteral("whisper-large-v2"), QStringLiteral("whisper-large-v2-turbo"),
        QStringLiteral("whisper-large-v3"), QStringLiteral("whisper-large-v3-turbo"),
    };

    // Code, label, then a region code for a country flag or one of the symbols.
    struct Row {
        const char *code;
        const char *label;
        const char *region;
        const QString *symbol = nullptr;
    };
    const Row rows[] = {
        {"auto", "Auto Detect", nullptr, &globe},
        {"af", "Afrikaans", "ZA"},
        {"am", "Amharic", "ET"},
        {"ar", "Arabic", "SA"},
        {"sq", "Albanian", "AL"},
        {"hy", "Armenian", "AM"},
        {"az", "Azerbaijani", "AZ"},
        {"eu", "Basque", "ES"},
        {"be", "Belarusian", "BY"},
        {"bn", "Bengali", "BD"},
        {"bs", "Bosnian", "BA"},
        {"br", "Breton", "FR"},
        {"bg", "Bulgarian", "BG"},
        {"yue", "Cantonese", "HK"},
        {"ca", "Catalan", "ES"},
        {"zh", "Chinese", "CN"},
        {"hr", "Croatian", "HR"},
        {"cs", "Czech", "CZ"},
        {"da", "Danish", "DK"},
        {"nl", "Dutch", "NL"},
        {"en", "English", "GB"},
        {"eo", "Esperanto", nullptr, &whiteFlag},
        {"et", "Estonian", "EE"},
        {"fo", "Faroese", "FO"},
        {"fi", "Finnish", "FI"},
        {"fr", "French", "FR"},
        {"gl", "Galician", "ES"},
        {"ka", "Georgian", "GE"},
        {"de", "German", "DE"},
        {"el", "Greek", "GR"},
        {"gu", "Gujarati", "IN"},
        {"ht", "Haitian Creole", "HT"},
        {"ha", "Hausa", "NG"},
        {"haw", "Hawaiian", "US"},
        {"he", "Hebrew", "IL"},
        {"hi", "Hindi", "IN"},
        {"hu", "Hungarian", "HU"},
        {"is", "Icelandic", "IS"},
        {"id", "Indonesian", "ID"},
        {"it", "Italian", "IT"},
        {"ja", "Japanese", "JP"},
        {"jw", "Javanese", "ID"},
        {"kn", "Kannada", "IN"},
        {"kk", "Kazakh", "KZ"},
        {"km", "Khmer", "KH"},
        {"ko", "Korean", "KR"},
        {"ku", "Kurdish", "TR"},
        {"ky", "Kyrgyz", "KG"},
        {"lo", "Lao", "LA"},
        {"la", "Latin", nullptr, &building},
        {"lv", "Latvian", "LV"},
        {"lt", "Lithuanian", "LT"},
        {"lb", "Luxembourgish", "LU"},
        {"mi", "Maori", "NZ"},
        {"mk", "Macedonian", "MK"},
        {"mg", "Malagasy", "MG"},
        {"ms", "Malay", "MY"},
        {"ml", "Malayalam", "IN"},
        {"mt", "Maltese", "MT"},
        {"mr", "Marathi", "IN"},
        {"mn", "Mongolian", "MN"},
        {"my", "Myanmar", "MM"},
        {"ne", "Nepali", "NP"},
        {"no", "Norwegian", "NO"},
        {"nn", "Nynorsk", "NO"},
        {"oc", "Occitan", "FR"},
        {"pa", "Punjabi", "IN"},
        {"ps", "Pashto", "AF"},
        {"fa", "Persian", "IR"},
        {"pl", "Polish", "PL"},
        {"pt", "Portuguese", "PT"},
        {"ro", "Romanian", "RO"},
        {"ru", "Russian", "RU"},
        {"sa", "Sanskrit", nullptr, &whiteFlag},
        {"sr", "Serbian", "RS"},
        {"si", "Sinhala", "LK"},
        {"sk", "Slovak", "SK"},
        {"sl", "Slovenian", "SI"},
        {"so", "Somali", "SO"},
        {"es", "Spanish", "ES"},
        {"su", "Sundanese", "ID"},
        {"sw", "Swahili", "TZ"},
        {"sv", "Swedish", "SE"},
        {"ta", "Tamil", "IN"},
        {"tt", "Tatar", "RU"},
        {"te", "Telugu", "IN"},
        {"th", "Thai", "TH"},
        {"tr", "Turkish", "TR"},
        {"tk", "Turkmen", "TM"},
        {"uk", "Ukrainian", "UA"},
        {"ur", "Urdu", "PK"},
        {"uz", "Uzbek", "UZ"},
        {"vi", "Vietnamese", "VN"},
        {"cy", "Welsh", nullptr, &blackFlag},
        {"xh", "Xhosa", "ZA"},
        {"yi", "Yiddish", "IL"},
        {"yo", "Yoruba", "NG"},
        {"zu", "Zulu", "ZA"},
    };

    QList<LanguageOption> table;
    table.reserve(std::size(rows));
    for (const Row &row : rows) {
        const QString code = QString::fromLatin1(row.code);
        const QStringList &models = code == QLatin1String("auto") ? autoModels
            : code == QLatin1String("en")                         ? englishModels
                                                                  : multilingualModels;
        table.append({code, QString::fromLatin1(row.label), row.region ? regionFlag(row.region) : *row.symbol, models});
    }
    return table;
}

} // namespace

const QList<LanguageOption> &allLanguages()
{
    static const QList<LanguageOption> table = buildTable();
    return table;
}

QList<LanguageOption> languages(const std::optional<QString> &forModelID)
{
    if (!forModelID)
        return allLanguages();
    QList<LanguageOption> matching;
    for (const LanguageOption &option : allLanguages()) {
        if (option.forModels.contains(*forModelID))
            matching.append(option);
    }
    return matching;
}

std::optional<LanguageOption> language(const QString &code)
{
    for (const LanguageOption &option : allLanguages()) {
        if (option.id == code)
            return option;
    }
    return std::nullopt;
}

} // namespace LanguageUtils
