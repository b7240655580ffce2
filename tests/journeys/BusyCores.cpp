#include "BusyCores.h"

#include <QThread>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

BusyCores::BusyCores()
{
    for (int core = 0; core < QThread::idealThreadCount(); ++core) {
        auto spinner = std::make_unique<QProcess>();
        spinner->setChildProcessModifier([] {
            ::setsid();
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        });
        spinner->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
        if (!spinner->waitForStarted(5000))
            break;
        m_spinners.push_back(std::move(spinner));
    }
}

BusyCores::~BusyCores()
{
    for (const auto &spinner : m_spinners)
        spinner->kill();
    for (const auto &spinner : m_spinners)
        spinner->waitForFinished(5000);
}
