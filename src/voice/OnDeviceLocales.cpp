#include "voice/OnDeviceLocales.h"

#include <algorithm>

namespace OnDeviceLocales {

namespace {
const QList<QPair<QString, QString>> table = {
    {QStringLiteral("en-US"), QStringLiteral("English")},
    {QStringLiteral("zh-CN"), QStringLiteral("Chinese (Simplified)")},
    {QStringLiteral("yue-CN"), QStringLiteral("Cantonese")},
    {QStringLiteral("da-DK"), QStringLiteral("Danish")},
    {QStringLiteral("nl-NL"), QStringLiteral("Dutch")},
    {QStringLiteral("fr-FR"), QStringLiteral("French")},
    {QStringLiteral("de-DE"), QStringLiteral("German")},
    {QStringLiteral("it-IT"), QStringLiteral("Italian")},
    {QStringLiteral("ja-JP"), QStringLiteral("Japanese")},
    {QStringLiteral("ko-KR"), QStringLiteral("Korean")},
    {QStringLiteral("nb-NO"), QStringLiteral("Norwegian")},
    {QStringLiteral("pt-BR"), QStringLiteral("Portuguese (Brazil)")},
    {QStringLiteral("es-ES"), QStringLiteral("Spanish")},
    {QStringLiteral("sv-SE"), QStringLiteral("Swedish")},
    {QStringLiteral("tr-TR"), QStringLiteral("Turkish")},
    {QStringLiteral("vi-VN"), QStringLiteral("Vietnamese")},
};
} // namespace

QList<QPair<QString, QString>> sorted()
{
    QList<QPair<QString, QString>> out = table;
    std::stable_sort(out.begin(), out.end(),
                     [](const auto &a, const auto &b) { return QString::compare(a.second, b.second) < 0; });
    return out;
}

} // namespace OnDeviceLocales
