#pragma once

#include "notes/NoteImageLoad.h"

#include <QByteArray>
#include <QFuture>
#include <QImage>
#include <QList>
#include <QTimer>
#include <QDialog>

#include <functional>
#include <optional>

class QToolButton;

// One picture of a note at full size on black, in a sheet over the window it was
// opened from (centred on it, closed by Escape as every sheet is), with a
// download button (save as PNG) and a close button in the top-right corner.
// The picture is decoded off the GUI thread; one that cannot be decoded shows
// an error text instead of waiting forever. Download never waits on the GUI
// thread: pressed while the picture decodes, it goes on once the decode is in,
// and the PNG is encoded and written off it.
class FullImageViewer : public QDialog
{
    Q_OBJECT

public:
    // Reads and decodes picture i at full size.
    using Loader = std::function<QFuture<NoteImageLoad>(int index)>;

    static constexpr int minimumWindowWidth = 720;
    static constexpr int minimumWindowHeight = 540;

    // `initialIndex` is clamped into 0..count-1 (0 with no pictures).
    FullImageViewer(int imageCount, int initialIndex, Loader loader, std::function<void()> onClose = {},
                    QWidget *parent = nullptr);
    // From encoded bytes, as the note keeps them.
    FullImageViewer(const QList<QByteArray> &imageDataArray, int initialIndex, std::function<void()> onClose = {},
                    QWidget *parent = nullptr);

    int selection() const { return m_selection; }
    int imageCount() const { return m_count; }
    bool isLoading() const { return m_loading; }
    QImage loadedImage() const { return m_image; }
    // "image_" and the 1-based position, ".png".
    QString suggestedFileName() const;

    // The download button's steps: checks, file dialog, PNG, the "Save Image" alert.
    void saveImage();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildLayout();
    void startLoading();
    void closeViewer();

    int m_count = 0;
    int m_selection = 0;
    Loader m_loader;
    std::optional<QList<QByteArray>> m_data;
    std::function<void()> m_onClose;
    QImage m_image;
    bool m_noData = false;
    bool m_loading = true;
    bool m_saveWhenLoaded = false;
    QTimer m_spinner;
    int m_spinnerAngle = 0;
    QToolButton *const m_downloadButton;
    QToolButton *const m_closeButton;
};
