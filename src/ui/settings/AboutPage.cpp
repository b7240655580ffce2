#include "ui/settings/AboutPage.h"

#include "model/Bundle.h"
#include "ui/common/AppColors.h"
#include "ui/common/BusyIndicator.h"
#include "ui/settings/InfoRow.h"

#include <QApplication>
#include <QDesktopServices>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaProperty>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {
const QString pageTitle = QStringLiteral("About");
const QString productName = QStringLiteral("Quillovane");
const QString descriptionText = QStringLiteral(
    "Quillovane is an AI-powered chat-style note app. Speak or type naturally, organize thoughts into categories, "
    "convert notes to to-dos, and use AI to summarize, refine, or process your ideas effortlessly.");
const QString versionLabel = QStringLiteral("Version:");
const QString websiteLabel = QStringLiteral("Website:");
const QString emailLabel = QStringLiteral("Email:");
const QString checkForUpdatesText = QStringLiteral("Check for Updates");
const QString showLogText = QStringLiteral("Show Log");

// The maker's site and support address, fixed when the product is built.
const QString websiteHost = QStringLiteral("quillovane.app");
const QString supportEmail = QStringLiteral("support@quillovane.app");

QPixmap roundedIcon(const QIcon &icon)
{
    const int side = 80;
    QPixmap source = icon.pixmap(side, side);
    QPixmap rounded(source.size());
    rounded.fill(Qt::transparent);
    QPainter painter(&rounded);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, source.width(), source.height()), 20, 20);
    painter.setClipPath(clip);
    painter.drawPixmap(0, 0, source);
    return rounded;
}
} // namespace

AboutPage::AboutPage(QObject *updater, std::function<void(const QUrl &)> openUrl, QWidget *parent)
    : SettingsPageFrame(pageTitle, parent)
    , m_updater(updater)
    , m_openUrl(std::move(openUrl))
    , m_versionRow(new InfoRow(versionLabel, versionText(Bundle::appVersion(), Bundle::buildNumber()), false))
    , m_websiteRow(new InfoRow(websiteLabel, websiteHost, true, [this] { openAddress(websiteAddress()); }))
    , m_emailRow(new InfoRow(emailLabel, supportEmail, true, [this] { openAddress(emailAddress()); }))
    , m_checkingIndicator(new BusyIndicator(12))
    , m_checkForUpdatesButton(new QPushButton(checkForUpdatesText))
    , m_showLogButton(new QPushButton(showLogText))
{
    setObjectName(QStringLiteral("aboutPage"));
    m_versionRow->setObjectName(QStringLiteral("versionRow"));
    m_websiteRow->setObjectName(QStringLiteral("websiteRow"));
    m_websiteRow->linkButton()->setObjectName(QStringLiteral("websiteButton"));
    m_emailRow->setObjectName(QStringLiteral("emailRow"));
    m_emailRow->linkButton()->setObjectName(QStringLiteral("emailButton"));
    m_checkingIndicator->setObjectName(QStringLiteral("checkingIndicator"));
    m_checkForUpdatesButton->setObjectName(QStringLiteral("checkForUpdatesButton"));
    m_checkForUpdatesButton->setAccessibleName(checkForUpdatesText);
    m_showLogButton->setObjectName(QStringLiteral("showLogButton"));
    m_showLogButton->setAccessibleName(showLogText);

    buildLayout();
    bindViewModel();
}

QString AboutPage::versionText(const QString &version, const QString &build)
{
    return version + QLatin1Char('.') + build;
}

QString AboutPage::websiteAddress()
{
    return QStringLiteral("https://") + websiteHost;
}

QString AboutPage::emailAddress()
{
    return QStringLiteral("mailto:") + supportEmail;
}

void AboutPage::buildLayout()
{
    auto *column = new QWidget;
    auto *stack = new QVBoxLayout(column);
    stack->setContentsMargins(40, 60, 40, 60);
    stack->setSpacing(30);

    const QIcon appIcon = QApplication::windowIcon();
    if (!appIcon.isNull()) {
        auto *iconLabel = new QLabel(column);
        iconLabel->setObjectName(QStringLiteral("appIconLabel"));
        iconLabel->setPixmap(roundedIcon(appIcon));
        auto *shadow = new QGraphicsDropShadowEffect(iconLabel);
        shadow->setBlurRadius(8);
        shadow->setOffset(0, 0);
        shadow->setColor(AppColors::dropShadow());
        iconLabel->setGraphicsEffect(shadow);
        stack->addWidget(iconLabel, 0, Qt::AlignHCenter);
    }

    auto *nameLabel = new QLabel(productName, column);
    nameLabel->setObjectName(QStringLiteral("productNameLabel"));
    QFont nameFont = nameLabel->font();
    nameFont.setPointSizeF(nameFont.pointSizeF() * 2);
    nameFont.setWeight(QFont::Black);
    nameLabel->setFont(nameFont);
    stack->addWidget(nameLabel, 0, Qt::AlignHCenter);

    auto *description = new QLabel(descriptionText, column);
    description->setObjectName(QStringLiteral("descriptionLabel"));
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignHCenter);
    description->setForegroundRole(QPalette::PlaceholderText);
    description->setContentsMargins(20, 0, 20, 0);
    stack->addWidget(description);

    auto *rows = new QVBoxLayout;
    rows->setSpacing(5);
    rows->setContentsMargins(0, 10, 0, 0);
    for (InfoRow *row : {m_versionRow, m_websiteRow, m_emailRow})
        rows->addWidget(row, 0, Qt::AlignHCenter);
    stack->addLayout(rows);

    auto *controls = new QHBoxLayout;
    controls->setAlignment(Qt::AlignHCenter);
    controls->addWidget(m_checkingIndicator, 0, Qt::AlignVCenter);
    controls->addWidget(m_checkForUpdatesButton, 0, Qt::AlignVCenter);
    controls->addWidget(m_showLogButton, 0, Qt::AlignVCenter);
    auto *controlsHolder = new QWidget(column);
    controlsHolder->setFixedHeight(30);
    controlsHolder->setLayout(controls);
    controls->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(controlsHolder, 0, Qt::AlignHCenter);
    stack->addStretch(1);

    contentLayout()->addWidget(makeScrollArea(column), 1);
}

void AboutPage::bindViewModel()
{
    if (m_updater) {
        const QMetaObject *meta = m_updater->metaObject();
        const int index = meta->indexOfProperty("isChecking");
        if (index >= 0 && meta->property(index).hasNotifySignal()) {
            const QMetaMethod refresh = metaObject()->method(metaObject()->indexOfSlot("refreshChecking()"));
            if (refresh.isValid())
                connect(m_updater, meta->property(index).notifySignal(), this, refresh);
        }
    }
    connect(m_checkForUpdatesButton, &QPushButton::clicked, this, [this] {
        if (m_updater && !isChecking())
            QMetaObject::invokeMethod(m_updater, "checkForUpdates");
        refreshChecking();
    });
    connect(m_showLogButton, &QPushButton::clicked, this, &AboutPage::showLogRequested);
    refreshChecking();
}

bool AboutPage::isChecking() const
{
    return m_updater && m_updater->property("isChecking").toBool();
}

void AboutPage::refreshChecking()
{
    const bool checking = isChecking();
    m_checkingIndicator->setVisible(checking);
    m_checkForUpdatesButton->setEnabled(!checking);
}

void AboutPage::openAddress(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return;
    if (m_openUrl)
        m_openUrl(url);
    else
        QDesktopServices::openUrl(url);
}
