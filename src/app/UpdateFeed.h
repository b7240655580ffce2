#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QSettings;

// The application's own update source: an XML list of releases at an address
// from the user settings (key "updateFeedURL"; the build's default otherwise).
//   <releases>
//     <release><version>1.2.0</version><date>2026-03-01</date><page>https://…</page></release>
//   </releases>
// It only tells whether a newer version exists and where its page is; it never
// downloads or installs anything.
class UpdateFeed : public QObject
{
    Q_OBJECT

public:
    enum class Outcome { newerVersion, upToDate, noSource, unreachable, malformed };
    Q_ENUM(Outcome)

    struct Result {
        Outcome outcome = Outcome::noSource;
        QString currentVersion;
        QString version; // the newest release's, when one was read
        QString date;
        QUrl page; // http or https only
        QString error;
    };

    static constexpr const char *feedAddressKey = "updateFeedURL";

    explicit UpdateFeed(QSettings *userDefaults = nullptr, QObject *parent = nullptr);

    QUrl feedAddress() const;
    // Compares with this build's version unless told another (tests).
    void setCurrentVersion(const QString &version) { m_currentVersion = version; }
    QString currentVersion() const;

    // Asks the feed; `done` runs once, on this object's thread.
    void check(std::function<void(const Result &)> done);
    // The newest release of a feed document, compared with `currentVersion`.
    static Result evaluate(const QByteArray &document, const QString &currentVersion);

private:
    QSettings *m_userDefaults;
    QString m_currentVersion;
    QNetworkAccessManager *m_network;
};
Q_DECLARE_METATYPE(UpdateFeed::Result)
