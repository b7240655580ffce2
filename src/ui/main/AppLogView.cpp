#include "ui/main/AppLogView.h"

#include "model/BackgroundWork.h"
#include "model/WhenFinished.h"
#include "ui/common/FileDialog.h"
#include "ui/common/MessageBox.h"
#include "ui/common/SymbolIcons.h"
#include "ui/main/LogTextView.h"

#include <QClipboard>
#include <QFile>
#include <QFontDatabase>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QStringDecoder>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace {

const char *const titleText = "Log Viewer";
const char *const closeText = "Close";
const char *const copyText = "Copy";
const char *const exportText = "Export";
const char *const logName = "Log";
const char *const defaultFileName = "app.log";
const char *const exportFilter = "Plain text (*.log *.txt)";
const char *const exportFailedTitle = "Export Failed";
const char *const exportFailedText = "The log could not be written to \"%1\": %2";
const char *const endOnlyText =
    "This log is long: only its last lines are shown. Copy and Export take its last few megabytes.";

// The log as read, with where its lines start.
struct IndexedLog {
    AppLogView::Read read;
    QList<qsizetype> lineStarts;
};

} // namespace

AppLogView::AppLogView(const QString &logFilePath, QWidget *parent)
    : QDialog(parent)
    , m_logFilePath(logFilePath)
    , m_titleLabel(new QLabel(QString::fromUtf8(titleText), this))
    , m_endOnlyLabel(new QLabel(QString::fromUtf8(endOnlyText), this))
    , m_closeButton(new QToolButton(this))
    , m_logView(new LogTextView(this))
    , m_copyButton(new QPushButton(QString::fromUtf8(copyText), this))
    , m_exportButton(new QPushButton(QString::fromUtf8(exportText), this))
{
    setObjectName(QStringLiteral("appLogView"));
    setWindowTitle(QString::fromUtf8(titleText));
    setWindowModality(Qt::WindowModal);
    buildLayout();
    bindViewModel();
    refreshLog();
}

AppLogView::Read AppLogView::readLog(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes;
    const bool endOnly = file.size() > maxReadBytes;
    if (endOnly) {
        file.seek(file.size() - maxReadBytes);
        bytes = file.read(maxReadBytes);
        // From the first whole line: the cut may fall inside a character.
        bytes.remove(0, bytes.indexOf('\n') + 1);
    } else {
        bytes = file.readAll();
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return {};
    return {text, endOnly};
}

void AppLogView::buildLayout()
{
    setMinimumSize(600, 500);
    setMaximumSize(800, 680);
    resize(700, 560);

    QFont title = m_titleLabel->font();
    title.setWeight(QFont::DemiBold);
    m_titleLabel->setFont(title);

    m_endOnlyLabel->setObjectName(QStringLiteral("endOnlyLabel"));
    m_endOnlyLabel->setWordWrap(true);
    m_endOnlyLabel->setContentsMargins(12, 6, 12, 6);
    m_endOnlyLabel->setForegroundRole(QPalette::PlaceholderText);
    m_endOnlyLabel->hide();

    m_closeButton->setObjectName(QStringLiteral("closeButton"));
    m_closeButton->setAccessibleName(QString::fromUtf8(closeText));
    m_closeButton->setToolTip(QString::fromUtf8(closeText));
    m_closeButton->setAutoRaise(true);
    m_closeButton->setIcon(SymbolIcons::icon(QStringLiteral("xmark")));

    m_logView->setObjectName(QStringLiteral("logView"));
    m_logView->setAccessibleName(QString::fromUtf8(logName));
    m_logView->setFrameShape(QFrame::NoFrame);
    QFont footnote = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    footnote.setPointSizeF(footnote.pointSizeF() * 0.9);
    m_logView->setFont(footnote);

    m_copyButton->setObjectName(QStringLiteral("copyButton"));
    m_copyButton->setAccessibleName(QString::fromUtf8(copyText));
    m_exportButton->setObjectName(QStringLiteral("exportButton"));
    m_exportButton->setAccessibleName(QString::fromUtf8(exportText));
    for (QPushButton *button : {m_copyButton, m_exportButton})
        button->setAutoDefault(false);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(12, 8, 12, 8);
    header->addWidget(m_titleLabel);
    header->addStretch(1);
    header->addWidget(m_closeButton);

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(12, 8, 12, 8);
    footer->addStretch(1);
    footer->addWidget(m_copyButton);
    footer->addWidget(m_exportButton);

    auto divider = [this] {
        auto *line = new QFrame(this);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Plain);
        line->setForegroundRole(QPalette::Mid);
        return line;
    };

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(header);
    layout->addWidget(divider());
    layout->addWidget(m_endOnlyLabel);
    layout->addWidget(m_logView, 1);
    layout->addWidget(divider());
    layout->addLayout(footer);
}

void AppLogView::bindViewModel()
{
    connect(m_closeButton, &QToolButton::clicked, this, &QDialog::reject);
    connect(m_copyButton, &QPushButton::clicked, this, &AppLogView::copyLog);
    connect(m_exportButton, &QPushButton::clicked, this, &AppLogView::exportLog);
}

void AppLogView::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_loaded || m_loading)
        return;
    m_loading = true;
    auto index = [path = m_logFilePath] {
        IndexedLog log{readLog(path), {}};
        log.lineStarts = LogTextView::lineStarts(log.read.text);
        return log;
    };
    whenFinished(QtConcurrent::run(BackgroundWork::pool(), index), this, [this](const IndexedLog &log) {
        m_logText = log.read.text;
        m_endOnly = log.read.endOnly;
        m_logView->setText(m_logText, log.lineStarts);
        refreshLog();
        m_loaded = true;
        m_loading = false;
        emit loaded();
    });
}

void AppLogView::refreshLog()
{
    const bool hasText = !m_logText.isEmpty();
    m_copyButton->setEnabled(hasText);
    m_exportButton->setEnabled(hasText);
    m_endOnlyLabel->setVisible(m_endOnly);
}

void AppLogView::copyLog()
{
    QGuiApplication::clipboard()->setText(m_logText);
}

// Written through a temporary file that replaces the target, and a failure is
// told rather than dropped: the user would otherwise believe the log was saved.
void AppLogView::exportLog()
{
    const QString path = FileDialog::saveFileName(this, QString::fromUtf8(exportText),
                                                  QString::fromLatin1(defaultFileName), QString::fromUtf8(exportFilter));
    if (path.isEmpty())
        return;
    QSaveFile file(path);
    const QByteArray bytes = m_logText.toUtf8();
    const bool written = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
    if (!written) {
        MessageBox::inform(this, QString::fromUtf8(exportFailedTitle),
                           QString::fromUtf8(exportFailedText).arg(path, file.errorString()), MessageBox::Icon::warning);
    }
}
