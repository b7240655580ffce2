// The image viewer's download: a 4,000×3,000 picture saved as PNG, from the
// press to the alert that it is saved. Reports guiBlockMs, the longest the GUI
// thread stopped turning its event loop meanwhile (target 16 ms).

#include "GuiBlock.h"

#include "ui/common/FileDialog.h"
#include "ui/common/MessageBox.h"
#include "ui/timeline/FullImageViewer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// A photograph compresses badly: noise over a gradient, so the encoder has work
// like a real one's.
QImage photograph(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(4000);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const quint32 noise = random.generate() & 0x1f1f1fu;
            line[x] = 0xff000000u | (quint32(x * 255 / image.width()) << 16) | (quint32(y * 255 / image.height()) << 8)
                | noise;
        }
    }
    return image;
}

void saveLargePicture(benchmark::State &state)
{
    const QImage picture = photograph(QSize(4000, 3000));
    FullImageViewer viewer(1, 0, [picture](int) { return QtFuture::makeReadyFuture(NoteImageLoad{picture, false}); });
    viewer.show();
    QTemporaryDir dir;
    GuiBlock block;
    block.turnUntil([&] { return !viewer.isLoading(); });
    // The picture's first paint is the viewer's showing, not the save's.
    viewer.repaint();
    QCoreApplication::processEvents();
    qint64 bytes = 0;
    for (auto _ : state) {
        const QString path = dir.filePath(QStringLiteral("saved.png"));
        FileDialog::setNextFileName(path);
        const int alerts = MessageBox::shownCount();
        QElapsedTimer clock;
        clock.start();
        block.begin();
        viewer.saveImage();
        const bool saved = block.turnUntil([&] { return MessageBox::shownCount() > alerts; }, 60000);
        block.end();
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        if (!saved || MessageBox::lastText() != QLatin1String("Image saved successfully")) {
            state.SkipWithError("the picture was not saved");
            return;
        }
        bytes = QFileInfo(path).size();
    }
    block.report(state);
    state.counters["fileMB"] = double(bytes) / (1024 * 1024);
}

} // namespace

BENCHMARK(saveLargePicture)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The alert would wait for a click.
    MessageBox::setAutoAnswer(true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
