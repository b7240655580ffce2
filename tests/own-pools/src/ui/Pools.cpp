#include <QThreadPool>
#include <QtConcurrent>

struct Probe {
    QThreadPool m_pool;
    static int answer(int given) { return given; }
    void run()
    {
        // clang-format off
        QtConcurrent::run([] { return 1; });
        QtConcurrent::run(&Probe::answer, 1);
        QtConcurrent::run(
            [] { return 2; });
        QtConcurrent::run(QThreadPool::globalInstance(), [] { return 3; });
        QThreadPool::globalInstance()->start([] {});
        QtConcurrent::run(&m_pool, [] { return 4; });
        QtConcurrent::run(
            BackgroundWork::pool(), [] { return 5; });
        // clang-format on
    }
};
