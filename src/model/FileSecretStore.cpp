#include "model/FileSecretStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

FileSecretStore::FileSecretStore(QString path)
    : m_path(std::move(path))
{
}

std::expected<QHash<QString, QString>, QString> FileSecretStore::load() const
{
    QHash<QString, QString> values;
    QFile file(m_path);
    if (!file.exists())
        return values;
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(file.errorString());
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return std::unexpected(QStringLiteral("The secrets file is damaged."));
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it)
        values.insert(it.key(), it.value().toString());
    return values;
}

std::expected<void, QString> FileSecretStore::save(const QHash<QString, QString> &values) const
{
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QJsonObject object;
    for (auto it = values.begin(); it != values.end(); ++it)
        object.insert(it.key(), it.value());
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return std::unexpected(file.errorString());
    // The temporary file gets the final permissions before any secret is written to it.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(object).toJson(QJsonDocument::Compact));
    if (!file.commit())
        return std::unexpected(file.errorString());
    return {};
}

std::expected<QString, QString> FileSecretStore::readSecret(const QString &key)
{
    auto values = load();
    if (!values)
        return std::unexpected(values.error());
    return values->value(key);
}

std::expected<void, QString> FileSecretStore::writeSecret(const QString &key, const QString &value)
{
    auto values = load();
    if (!values)
        return std::unexpected(values.error());
    values->insert(key, value);
    return save(*values);
}

std::expected<void, QString> FileSecretStore::removeSecret(const QString &key)
{
    auto values = load();
    if (!values)
        return std::unexpected(values.error());
    if (!values->contains(key))
        return {};
    values->remove(key);
    return save(*values);
}
