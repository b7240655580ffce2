#pragma once

#include <QProcess>

#include <memory>
#include <vector>

// Every core of the machine kept busy, as a build or another heavy program
// beside the application keeps it: one spinning process a core, each in a
// session of its own, so that where the kernel schedules sessions apart each
// takes a full share, as that many programs would. They end with this object,
// or with the test should it die first.
class BusyCores
{
public:
    BusyCores();
    ~BusyCores();

    // How many spin; none when they could not be started.
    int count() const { return int(m_spinners.size()); }

private:
    std::vector<std::unique_ptr<QProcess>> m_spinners;
};
