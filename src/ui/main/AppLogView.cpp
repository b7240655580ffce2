#include "ui/main/AppLogView.h"

#include "model/BackgroundWork.h"
#include "model/TurnBudget.h"
#include "model/WhenFinished.h"
#include "ui/common/FileDialog.h"
#include "ui/common/MessageBox.h"
#include "ui/common/SymbolIcons.h"

#include <QClipboard>
#include <QFile>
#include <QFontDatabase>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QStringDecoder>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <algorithm>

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
// How much text the editor takes in one step: its blocks cost some tens of
// milliseconds per megabyte, so a step past the turn's time stays short.
constexpr qsizetype sliceChars = 8 * 1024;

} // namespace

AppLogView::AppLogView(const QString &logFilePath, QWidget *parent)
    : QDialog(parent)
    , m_logFilePath(logFilePath)
    , m_titleLabel(new QLabel(QString::fromUtf8(titleText), this))
    , m_endOnlyLabel(new QLabel(QString::fromUtf8(endOnlyText), this))
    , m_closeButton(new QToolButton(this))
    , m_logView(new QPlainTextEdit(this))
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

QString AppLogView::readLog(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes;
    if (file.size() > maxReadBytes) {
        file.seek(file.size() - maxReadBytes);
        bytes = file.read(maxReadBytes);
        // From the first whole line: the cut may fall inside a character.
        bytes.remove(0, bytes.indexOf('\n') + 1);
    } else {
        bytes = file.readAll();
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString() : text;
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
    m_logView->setReadOnly(true);
    m_logView->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_logView->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_logView->setFrameShape(QFrame::NoFrame);
    // Read-only: an undo history would only keep a second copy of the log.
    m_logView->setUndoRedoEnabled(false);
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
    whenFinished(QtConcurrent::run(BackgroundWork::pool(), [path = m_logFilePath] { return readLog(path); }), this,
                 [this](const QString &text) {
                     m_logText = text;
                     m_fed = 0;
                     // A long log is shown from the first line that starts within its last
                     // shownChars characters.
                     if (text.size() > shownChars) {
                         const qsizetype cut = text.indexOf(QLatin1Char('\n'), text.size() - shownChars - 1);
                         m_fed = cut < 0 || cut + 1 >= text.size() ? text.size() - shownChars : cut + 1;
                         if (m_fed < text.size() && text.at(m_fed).isLowSurrogate())
                             ++m_fed;
                     }
                     refreshLog();
                     feedSlice();
                 });
}

void AppLogView::refreshLog()
{
    m_logView->clear();
    const bool hasText = !m_logText.isEmpty();
    m_copyButton->setEnabled(hasText);
    m_exportButton->setEnabled(hasText);
    m_endOnlyLabel->setVisible(m_fed > 0);
}

// Appends slices, each cut after a line break where there is one, while this
// turn has time (TurnBudget), and comes back for the rest once the event loop
// has turned.
void AppLogView::feedSlice()
{
    while (m_fed < m_logText.size() && TurnBudget::hasTime()) {
        qsizetype end = std::min(m_logText.size(), m_fed + sliceChars);
        if (end < m_logText.size()) {
            const qsizetype lineEnd = m_logText.lastIndexOf(QLatin1Char('\n'), end - 1);
            if (lineEnd >= m_fed)
                end = lineEnd + 1;
            else if (m_logText.at(end - 1).isHighSurrogate())
                --end;
        }
        QTextCursor cursor(m_logView->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(QStringView(m_logText).sliced(m_fed, end - m_fed).toString());
        m_fed = end;
    }
    if (m_fed < m_logText.size()) {
        QTimer::singleShot(0, this, &AppLogView::feedSlice);
        return;
    }
    m_loaded = true;
    m_loading = false;
    emit loaded();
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
