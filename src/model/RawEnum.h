#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <utility>

// Records keep their enums as raw text in the store. Each enum specialises
// RawEnumTraits with its cases in declaration order and their raw values; the
// functions below are the only conversions, so matching is exact and
// case-sensitive everywhere.
template <typename E>
struct RawEnumTraits;

template <typename E>
QString toRawValue(E value)
{
    for (const auto &[c, raw] : RawEnumTraits<E>::table) {
        if (c == value)
            return QString::fromUtf8(raw);
    }
    return {};
}

template <typename E>
std::optional<E> fromRawValue(QStringView text)
{
    for (const auto &[c, raw] : RawEnumTraits<E>::table) {
        if (text == QString::fromUtf8(raw))
            return c;
    }
    return std::nullopt;
}

template <typename E>
QList<E> allCases()
{
    QList<E> cases;
    for (const auto &entry : RawEnumTraits<E>::table)
        cases.append(entry.first);
    return cases;
}

// Reads optional raw text through an enum, falling back when the text is absent
// or names no case.
template <typename E>
E rawValueOr(const std::optional<QString> &text, E fallback)
{
    if (!text)
        return fallback;
    return fromRawValue<E>(*text).value_or(fallback);
}

template <typename E>
E rawValueOr(const QString &text, E fallback)
{
    return fromRawValue<E>(text).value_or(fallback);
}
