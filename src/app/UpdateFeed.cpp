#include "app/UpdateFeed.h"

#include "model/Bundle.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QVersionNumber>
#include <QXmlStreamReader>

namespace {

constexpr int transferTimeoutMs = 30000;

struct Release {
    QVersionNumber version;
    QString versionText;
    QString date;
    QUrl page;
};

} // namespace

UpdateFeed::UpdateFeed(QSettings *userDefaults, QObject *parent)
    : QObject(parent)
    , m_userDefaults(userDefaults)
    , m_network(new QNetworkAccessManager(this))
{
}

QUrl UpdateFeed::feedAddress() const
{
    QSettings fallback;
    QSettings &settings = m_userDefaults ? *m_userDefaults : fallback;
    const QString address =
        settings.value(QLatin1String(feedAddressKey), QStringLiteral(QUILLOVANE_UPDATE_FEED_URL)).toString().trimmed();
    return QUrl(address);
}

QString UpdateFeed::currentVersion() const
{
    return m_currentVersion.isEmpty() ? Bundle::appVersion() : m_currentVersion;
}

void UpdateFeed::check(std::function<void(const Result &)> done)
{
    const QUrl address = feedAddress();
    if (address.isEmpty() || !address.isValid()
        || (address.scheme() != QLatin1String("https") && address.scheme() != QLatin1String("http"))) {
        Result result;
        result.currentVersion = currentVersion();
        done(result);
        return;
    }
    QNetworkRequest request(address);
    request.setTransferTimeout(transferTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = m_network->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply, done = std::move(done)] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError || status != 200) {
            Result result;
            result.outcome = Outcome::unreachable;
            result.currentVersion = currentVersion();
            result.error = reply->error() != QNetworkReply::NoError ? reply->errorString()
                                                                    : QStringLiteral("HTTP status %1").arg(status);
            done(result);
            return;
        }
        done(evaluate(reply->readAll(), currentVersion()));
    });
}

UpdateFeed::Result UpdateFeed::evaluate(const QByteArray &document, const QString &currentVersion)
{
    Result result;
    result.currentVersion = currentVersion;
    result.outcome = Outcome::malformed;

    QXmlStreamReader xml(document);
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("releases"))
        return result;
    std::optional<Release> newest;
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("release")) {
            xml.skipCurrentElement();
            continue;
        }
        Release release;
        while (xml.readNextStartElement()) {
            const QString field = xml.name().toString();
            const QString text = xml.readElementText().trimmed();
            if (field == QLatin1String("version")) {
                release.versionText = text;
                release.version = QVersionNumber::fromString(text);
            } else if (field == QLatin1String("date")) {
                release.date = text;
            } else if (field == QLatin1String("page")) {
                release.page = QUrl(text);
            }
        }
        if (xml.hasError() || release.version.isNull())
            return result;
        if (!newest || release.version > newest->version)
            newest = release;
    }
    // Only the root's end counts: what may follow it is not read.
    if (xml.hasError() || !newest)
        return result;

    result.version = newest->versionText;
    result.date = newest->date;
    // The page is only ever opened in the browser, so only web addresses pass.
    if (newest->page.isValid()
        && (newest->page.scheme() == QLatin1String("https") || newest->page.scheme() == QLatin1String("http")))
        result.page = newest->page;
    result.outcome = newest->version > QVersionNumber::fromString(currentVersion) ? Outcome::newerVersion
                                                                                  : Outcome::upToDate;
    return result;
}
