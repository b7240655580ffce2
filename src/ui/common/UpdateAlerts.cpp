#include "ui/common/UpdateAlerts.h"

#include "app/AppUpdaterVM.h"
#include "ui/common/MessageBox.h"

#include <QDesktopServices>
#include <QWidget>

namespace {

const QString newerTitle = QStringLiteral("A new version of Quillovane is available");
const QString newerText = QStringLiteral("Quillovane %1 is available; you have %2.");
const QString newerDatedText = QStringLiteral("Quillovane %1 (released %3) is available; you have %2.");
const QString upToDateTitle = QStringLiteral("You're up to date");
const QString upToDateText = QStringLiteral("Quillovane %1 is the newest version available.");
const QString noSourceTitle = QStringLiteral("Updates are not set up");
const QString noSourceText = QStringLiteral("No update source is configured for this copy of Quillovane.");
const QString errorTitle = QStringLiteral("Update Error");
const QString unreachableText = QStringLiteral("The update source could not be reached: %1");
const QString malformedText = QStringLiteral("The update information could not be read.");
const QString openPageButton = QStringLiteral("Open Release Page");
const QString laterButton = QStringLiteral("Later");

} // namespace

UpdateAlerts::UpdateAlerts(AppUpdaterVM &updater, QWidget *parent)
    : QObject(parent)
    , m_parent(parent)
{
    connect(&updater, &AppUpdaterVM::userCheckFinished, this, &UpdateAlerts::show);
    connect(&updater, &AppUpdaterVM::newerVersionFound, this, &UpdateAlerts::show);
}

QString UpdateAlerts::title(const UpdateFeed::Result &result)
{
    switch (result.outcome) {
    case UpdateFeed::Outcome::newerVersion:
        return newerTitle;
    case UpdateFeed::Outcome::upToDate:
        return upToDateTitle;
    case UpdateFeed::Outcome::noSource:
        return noSourceTitle;
    case UpdateFeed::Outcome::unreachable:
    case UpdateFeed::Outcome::malformed:
        return errorTitle;
    }
    return {};
}

QString UpdateAlerts::text(const UpdateFeed::Result &result)
{
    switch (result.outcome) {
    case UpdateFeed::Outcome::newerVersion:
        if (result.date.isEmpty())
            return newerText.arg(result.version, result.currentVersion);
        return newerDatedText.arg(result.version, result.currentVersion, result.date);
    case UpdateFeed::Outcome::upToDate:
        return upToDateText.arg(result.currentVersion);
    case UpdateFeed::Outcome::noSource:
        return noSourceText;
    case UpdateFeed::Outcome::unreachable:
        return unreachableText.arg(result.error);
    case UpdateFeed::Outcome::malformed:
        return malformedText;
    }
    return {};
}

void UpdateAlerts::show(const UpdateFeed::Result &result)
{
    QWidget *parent = m_parent && m_parent->isVisible() ? m_parent.data() : nullptr;
    if (result.outcome == UpdateFeed::Outcome::newerVersion && result.page.isValid()) {
        const int answer = MessageBox::choose(parent, title(result), text(result), {laterButton, openPageButton}, 1, 0,
                                              -1, MessageBox::Icon::information);
        if (answer == 1)
            QDesktopServices::openUrl(result.page);
        return;
    }
    const bool failed = result.outcome == UpdateFeed::Outcome::unreachable
        || result.outcome == UpdateFeed::Outcome::malformed;
    MessageBox::inform(parent, title(result), text(result),
                       failed ? MessageBox::Icon::warning : MessageBox::Icon::information);
}
