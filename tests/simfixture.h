// SPDX-License-Identifier: MIT
// The simulator's own tests: a bus built for one test function, whose
// testbed must be gone with it, and a file of its line opened at an
// address, as a program on the bus opens one. Built with AUTOMOC for its
// test class.
#ifndef SIMFIXTURE_H
#define SIMFIXTURE_H

#include "sim/bus.h"

#include <QtTest>

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <memory>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

// The testbed directories of the buses built by the running test function;
// SimBusTest looks at each once the function has ended.
inline QStringList testbeds;

inline std::unique_ptr<sim::Bus> built(sim::BusBuilder &builder)
{
    std::unique_ptr<sim::Bus> bus = builder.build();
    testbeds << QString::fromStdString(bus->rootDir());
    return bus;
}

inline std::unique_ptr<sim::Bus> built(sim::BusBuilder &&builder)
{
    return built(builder);
}

// The test programs of the simulator derive from it: as umockdev's own
// tests do, each test function's buses take their testbeds with them.
class SimBusTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        for (const QString &dir : testbeds)
            QVERIFY2(!QFileInfo::exists(dir), qPrintable(dir + " is still there"));
        testbeds.clear();
    }
};

// Opens /dev/i2c-N and selects an address; -1 if either fails.
inline int openAt(int line, int address)
{
    int fd = open(("/dev/i2c-" + std::to_string(line)).c_str(), O_RDWR);
    if (fd >= 0 && ioctl(fd, I2C_SLAVE_FORCE, address) < 0) {
        close(fd);
        return -1;
    }
    return fd;
}

#endif
