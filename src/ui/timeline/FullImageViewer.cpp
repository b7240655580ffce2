#include "ui/timeline/FullImageViewer.h"

#include "model/BackgroundWork.h"
#include "model/WhenFinished.h"
#include "notes/NoteWorkQueue.h"
#include "ui/common/AppColors.h"
#include "ui/common/FileDialog.h"
#include "ui/common/MessageBox.h"
#include "ui/common/SymbolIcons.h"

#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>
#include <QToolButton>
#include <QtConcurrent>

namespace {

const QString saveAlertTitle = QStringLiteral("Save Image");
const QString invalidIndexText = QStringLiteral("Invalid image index");
const QString noDataText = QStringLiteral("Unable to access image data");
const QString cannotLoadText = QStringLiteral("Unable to load image");
const QString savedText = QStringLiteral("Image saved successfully");
const QString saveFailedPrefix = QStringLiteral("Failed to save: ");
const QString downloadName = QStringLiteral("Download image");
const QString closeName = QStringLiteral("Close image viewer");
const QString windowTitleText = QStringLiteral("Image");

int clampIndex(int index, int count)
{
    if (count <= 0)
        return 0;
    return std::clamp(index, 0, count - 1);
}

constexpr int buttonIconSide = 30;

// Drawn when the icon table lacks the symbol: a white disc with a black arrow
// or cross, on a square of `side`.
void drawButtonGlyph(QPainter &p, int side, bool download)
{
    p.save();
    p.scale(side / 52.0, side / 52.0);
    p.setBrush(AppColors::imageViewerForeground());
    p.drawEllipse(QRectF(4, 4, 44, 44));
    p.setPen(QPen(AppColors::imageViewerBackground(), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (download) {
        p.drawLine(QPointF(26, 14), QPointF(26, 36));
        p.drawLine(QPointF(17, 28), QPointF(26, 37));
        p.drawLine(QPointF(35, 28), QPointF(26, 37));
    } else {
        p.drawLine(QPointF(18, 18), QPointF(34, 34));
        p.drawLine(QPointF(34, 18), QPointF(18, 34));
    }
    p.restore();
}

// A white button lies on a picture of any colour: on a dark disc of its own, a
// ring of which shows round it, and through the cut-out of its glyph. On a light
// picture the ring stands off, on a dark one the white.
QIcon buttonIcon(const QString &symbol, bool download)
{
    QIcon icon;
    for (const qreal ratio : {1.0, 2.0}) {
        const int side = qRound(buttonIconSide * ratio);
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppColors::imageViewerControlBackdrop());
        p.drawEllipse(QRectF(0, 0, side, side));
        if (SymbolIcons::has(symbol)) {
            const QIcon glyph = SymbolIcons::icon(symbol, AppColors::imageViewerForeground());
            p.drawPixmap(QRect(0, 0, side, side), glyph.pixmap(QSize(side, side)));
        } else {
            drawButtonGlyph(p, side, download);
        }
        p.end();
        pixmap.setDevicePixelRatio(ratio);
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

FullImageViewer::FullImageViewer(int imageCount, int initialIndex, Loader loader, std::function<void()> onClose,
                                 QWidget *parent)
    : QDialog(parent)
    , m_count(std::max(0, imageCount))
    , m_selection(clampIndex(initialIndex, imageCount))
    , m_loader(std::move(loader))
    , m_onClose(std::move(onClose))
    , m_downloadButton(new QToolButton(this))
    , m_closeButton(new QToolButton(this))
{
    buildLayout();
    startLoading();
}

FullImageViewer::FullImageViewer(const QList<QByteArray> &imageDataArray, int initialIndex,
                                 std::function<void()> onClose, QWidget *parent)
    : FullImageViewer(
        int(imageDataArray.size()), initialIndex,
        [imageDataArray](int i) {
            const QByteArray bytes = imageDataArray.value(i);
            return QtConcurrent::run(BackgroundWork::pool(), [bytes] {
                return NoteImageLoad{QImage::fromData(bytes), bytes.isEmpty()};
            });
        },
        std::move(onClose), parent)
{
    m_data = imageDataArray;
}

QString FullImageViewer::suggestedFileName() const
{
    return QStringLiteral("image_%1.png").arg(m_selection + 1);
}

void FullImageViewer::buildLayout()
{
    setObjectName(QStringLiteral("fullImageViewer"));
    setWindowTitle(windowTitleText);
    setMinimumSize(minimumWindowWidth, minimumWindowHeight);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // A window of its own went wherever the window manager put new windows, and
    // its save dialog with it; as a sheet it stays over the window it came from.
    setWindowModality(Qt::WindowModal);

    const struct {
        QToolButton *button;
        const char *name;
        QString accessible;
        QString symbol;
    } buttons[] = {
        {m_downloadButton, "downloadButton", downloadName, QStringLiteral("arrow.down.circle.fill")},
        {m_closeButton, "closeButton", closeName, QStringLiteral("xmark.circle.fill")},
    };
    for (const auto &b : buttons) {
        b.button->setObjectName(QLatin1String(b.name));
        b.button->setAccessibleName(b.accessible);
        b.button->setToolTip(b.accessible);
        b.button->setAutoRaise(true);
        b.button->setIcon(buttonIcon(b.symbol, b.button == m_downloadButton));
        b.button->setIconSize(QSize(buttonIconSide, buttonIconSide));
        b.button->setFixedSize(34, 34);
        b.button->setCursor(Qt::PointingHandCursor);
    }
    connect(m_downloadButton, &QToolButton::clicked, this, &FullImageViewer::saveImage);
    connect(m_closeButton, &QToolButton::clicked, this, &FullImageViewer::closeViewer);

    m_spinner.setInterval(50);
    connect(&m_spinner, &QTimer::timeout, this, [this] {
        m_spinnerAngle = (m_spinnerAngle + 30) % 360;
        update();
    });
    resize(minimumWindowWidth, minimumWindowHeight);
}

void FullImageViewer::startLoading()
{
    if (m_selection >= m_count) {
        // No picture at all: the progress indicator alone, as there is nothing to load.
        m_spinner.start();
        return;
    }
    m_loading = true;
    m_spinner.start();
    whenFinished(m_loader(m_selection), this, [this](const NoteImageLoad &read) {
        m_image = read.image;
        m_noData = read.noData;
        m_loading = false;
        m_spinner.stop();
        update();
        if (std::exchange(m_saveWhenLoaded, false))
            saveImage();
    });
}

void FullImageViewer::closeViewer()
{
    if (m_onClose)
        m_onClose();
    else
        close();
}

void FullImageViewer::saveImage()
{
    if (m_selection < 0 || m_selection >= m_count) {
        MessageBox::inform(this, saveAlertTitle, invalidIndexText);
        return;
    }
    // Bytes at hand tell at once that there are none; otherwise the decode in
    // flight answers, and the save goes on when it is in.
    if ((m_data && m_data->at(m_selection).isEmpty()) || (!m_loading && m_noData)) {
        MessageBox::inform(this, saveAlertTitle, noDataText);
        return;
    }
    if (m_loading) {
        m_saveWhenLoaded = true;
        return;
    }
    const QImage image = m_image;
    if (image.isNull()) {
        MessageBox::inform(this, saveAlertTitle, cannotLoadText);
        return;
    }
    const QString path = FileDialog::saveFileName(this, saveAlertTitle, suggestedFileName(),
                                                  QStringLiteral("PNG image (*.png)"));
    if (path.isEmpty())
        return;
    // Encoding a large picture takes most of a second: it runs on the work
    // queue, which the application waits for at quit, so a save under way is
    // finished rather than cut off. The file is written aside and renamed into
    // place, so an existing file is replaced whole or left as it was.
    const QFuture<QString> saved = QtConcurrent::run(NoteWorkQueue::pool(), [image, path]() -> QString {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return file.errorString();
        QImageWriter writer(&file, "png");
        if (!writer.write(image))
            return writer.errorString();
        if (!file.commit())
            return file.errorString();
        return QString();
    });
    whenFinished(saved, this, [this](const QString &error) {
        if (error.isEmpty())
            MessageBox::inform(this, saveAlertTitle, savedText);
        else
            MessageBox::inform(this, saveAlertTitle, saveFailedPrefix + error, MessageBox::Icon::warning);
    });
}

void FullImageViewer::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), AppColors::imageViewerBackground());
    p.setRenderHint(QPainter::Antialiasing);
    if (!m_image.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QSizeF fitted = QSizeF(m_image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
        const QRectF target((width() - fitted.width()) / 2, (height() - fitted.height()) / 2, fitted.width(),
                            fitted.height());
        p.drawImage(target, m_image);
        return;
    }
    if (!m_loading && m_selection < m_count) {
        p.setPen(AppColors::imageViewerForeground());
        QFont f = font();
        f.setPixelSize(15);
        p.setFont(f);
        p.drawText(rect(), Qt::AlignCenter, m_noData ? noDataText : cannotLoadText);
        return;
    }
    // A circular progress indicator.
    const QRectF ring(width() / 2.0 - 14, height() / 2.0 - 14, 28, 28);
    p.setPen(QPen(AppColors::withOpacity(AppColors::imageViewerForeground(), 0.25), 3));
    p.drawEllipse(ring);
    p.setPen(QPen(AppColors::imageViewerForeground(), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(ring, -m_spinnerAngle * 16, 90 * 16);
}

void FullImageViewer::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // Inset 12 from the top and 16 from the trailing edge, 16 between the buttons.
    m_closeButton->move(width() - 16 - m_closeButton->width(), 12);
    m_downloadButton->move(m_closeButton->x() - 16 - m_downloadButton->width(), 12);
}
