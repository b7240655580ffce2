#pragma once

#include <QString>
#include <QTest>

#include <concepts>
#include <expected>
#include <utility>

// The printable words of an error held by a std::expected: its description(),
// its own text, or its enum value.
template <typename E>
QString errorWords(const E &error)
{
    if constexpr (requires {
                      {
                          error.description()
                          } -> std::convertible_to<QString>;
                  })
        return error.description();
    else if constexpr (std::convertible_to<E, QString>)
        return QString(error);
    else if constexpr (std::is_enum_v<E>)
        return QString::number(qint64(std::to_underlying(error)));
    else
        return QStringLiteral("(an error without words)");
}

// In a test function: fails, printing the error, when the call returned one.
#define QVERIFY_EXPECTED(call)                                                                                         \
    do {                                                                                                               \
        const auto &verifiedResult_ = (call);                                                                          \
        /* QVERIFY2 builds its message also on success, when there is no error to read. */                             \
        const QString verifiedFailure_ = verifiedResult_.has_value()                                                   \
            ? QString()                                                                                                \
            : QStringLiteral(#call " failed: ") + errorWords(verifiedResult_.error());                                 \
        QVERIFY2(verifiedResult_.has_value(), qPrintable(verifiedFailure_));                                           \
    } while (false)
