#pragma once

#include <QObject>
#include <QString>
#include <QTest>

// Finds a child by object name, or fails the test naming what is missing.
//   FIND_CHILD(sendButton, QPushButton, &view, "sendButton");
#define FIND_CHILD(var, Type, root, name)                                                                              \
    auto *var = (root)->findChild<Type *>(QStringLiteral(name));                                                       \
    QVERIFY2(var != nullptr,                                                                                           \
             qPrintable(QStringLiteral("no %1 named \"%2\"").arg(QLatin1String(#Type), QStringLiteral(name))))
