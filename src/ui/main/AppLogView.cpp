#include "ui/main/AppLogView.h"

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
#include <QPointer>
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

} // namespace

AppLogView::AppLogView(const QString &logFilePath, QWidget *parent)
    : QDialog(parent)
    , m_logFilePath(logFilePath)
    , m_titleLabel(new QLabel(QString::fromUtf8(titleText), this))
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
    const QByteArray bytes = file.readAll();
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
    QPointer<AppLogView> self(this);
    QtConcurrent::run([path = m_logFilePath] { return readLog(path); }).then(this, [self](const QString &text) {
        if (!self)
            return;
        self->m_logText = text;
        self->m_loaded = true;
        self->m_loading = false;
        self->refreshLog();
        emit self->loaded();
    });
}

void AppLogView::refreshLog()
{
    m_logView->setPlainText(m_logText);
    const bool hasText = !m_logText.isEmpty();
    m_copyButton->setEnabled(hasText);
    m_exportButton->setEnabled(hasText);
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
                                                  QString::fromLatin1(defaultFileName),
                                                  QString::fromUtf8(exportFilter));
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
