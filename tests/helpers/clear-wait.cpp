// SPDX-License-Identifier: MIT
// clear-wait: a helper program of tst_virtualtools, run by lcd1602-virtual as
// its child. A driver on /dev/i2c-1 at 0x27 that waits a chosen time
// after Clear Display before its next instruction, and prints what a real
// bus would make of that: the time from the latch of Clear Display to the
// next instruction's first latch, in ns ("gap N"), from its own calls (each
// as long as its bits on the wire) and the time between them as it measured
// it on its own clock.
//   clear-wait write|smbus BITS-PER-SECOND GAP-US [process|thread]
// write: each instruction one write() of its two nibbles, every nibble three
// expander bytes (data, data with E high, data with E low); smbus: every
// expander byte one SMBus Send Byte. It waits so that the gap comes to
// about GAP-US; 0 is no wait at all. Between its other instructions it
// waits long enough. process, thread: the instruction after Clear Display
// comes from a child process (forked after the open, so sharing the file)
// or another thread, told over a pipe when Clear Display returned.
#include "sim/wire.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/wait.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <thread>
#include <vector>

namespace {

constexpr unsigned char RS = 0x01, EN = 0x04, BACKLIGHT = 0x08;

int64_t now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void spinUntil(int64_t deadline)
{
    while (now() < deadline) {
    }
}

// One call on the bus as the program saw it: when it was made and returned,
// and the data bytes of its message.
struct Call {
    int64_t made, returned;
    int bytes;
};

// A latch of the controller: the call, and the data byte in it whose E fell.
struct Latch {
    std::size_t call;
    int byte;
};

class Driver
{
public:
    Driver(int fd, bool smbus) : fd(fd), smbus(smbus) {}

    // An instruction's or a character's nibbles; the latch of its first.
    Latch send(unsigned char value, bool rs, bool wholeByte = true)
    {
        std::vector<unsigned char> pins;
        for (unsigned char high : {value, (unsigned char)(value << 4)}) {
            const unsigned char p = (unsigned char)((high & 0xF0) | BACKLIGHT | (rs ? RS : 0));
            pins.insert(pins.end(), {p, (unsigned char)(p | EN), p});
            if (!wholeByte)
                break;
        }
        const Latch first = smbus ? Latch{calls.size() + 2, 0} : Latch{calls.size(), 2};
        if (smbus)
            for (unsigned char p : pins)
                call(&p, 1);
        else
            call(pins.data(), int(pins.size()));
        return first;
    }
    // The latch of the last nibble sent.
    Latch last() const { return {calls.size() - 1, calls.back().bytes - 1}; }
    int64_t lastReturn() const { return calls.back().returned; }

    // The latch on a real bus at this speed: each call as long as its bits,
    // the times between calls as measured.
    int64_t onRealBus(Latch l, long bitsPerSecond) const
    {
        const int64_t bit = 1000000000 / bitsPerSecond;
        int64_t start = 0;
        for (std::size_t i = 0; i < l.call; ++i)
            start += sim::wire::messageBits(calls[i].bytes) * bit + (calls[i + 1].made - calls[i].returned);
        return start + sim::wire::bitsToByte(l.byte) * bit;
    }

private:
    void call(unsigned char *bytes, int count)
    {
        const int64_t made = now();
        long r;
        if (smbus) {
            i2c_smbus_ioctl_data a{I2C_SMBUS_WRITE, bytes[0], I2C_SMBUS_BYTE, nullptr};
            r = ioctl(fd, I2C_SMBUS, &a);
        } else {
            r = write(fd, bytes, size_t(count)) == count ? 0 : -1;
        }
        calls.push_back({made, now(), count});
        if (r < 0)
            perror("clear-wait");
    }

    int fd;
    bool smbus;
    std::vector<Call> calls;
};

}  // namespace

// The wait after Clear Display by another process or thread of the same
// program, told over a pipe when Clear Display returned (the time itself
// comes along): it spins until the gap is due, sends the next instruction
// and the character, and prints the gap as its own clock puts it.
class Helper
{
public:
    explicit Helper(Driver &lcd) : lcd(lcd)
    {
        if (pipe(told) != 0)
            perror("clear-wait");
    }
    int64_t awaitClear()
    {
        int64_t returned = 0;
        if (read(told[0], &returned, sizeof returned) != sizeof returned)
            return -1;
        return returned;
    }
    void tell(int64_t returned)
    {
        if (write(told[1], &returned, sizeof returned) != sizeof returned)
            perror("clear-wait");
    }
    // The gap from Clear Display's latch to the next, on a real bus.
    void follow(int64_t wanted, int64_t bits, int64_t bit)
    {
        const int64_t returned = awaitClear();
        if (wanted > bits * bit)
            spinUntil(returned + wanted - bits * bit);
        const int64_t made = now();
        lcd.send(0x06, false);
        usleep(1000);
        lcd.send('A', true);
        printf("gap %lld\n", (long long)(made - returned + bits * bit));
        fflush(stdout);
    }

private:
    Driver &lcd;
    int told[2] = {-1, -1};
};

int main(int argc, char *argv[])
{
    if (argc != 4 && argc != 5)
        return 2;
    const char *helper = argc == 5 ? argv[4] : "";
    const bool smbus = strcmp(argv[1], "smbus") == 0;
    const long speed = atol(argv[2]);
    const int64_t wanted = atoll(argv[3]) * 1000;
    const int fd = open("/dev/i2c-1", O_RDWR);
    if (fd < 0 || ioctl(fd, I2C_SLAVE, 0x27) < 0) {
        perror("/dev/i2c-1");
        return 1;
    }
    Driver lcd(fd, smbus);
    const int64_t bit = 1000000000 / speed;
    const int64_t bits = smbus ? sim::wire::STOP_BITS + 2 * sim::wire::messageBits(1) + sim::wire::bitsToByte(0)
                               : sim::wire::STOP_BITS + sim::wire::bitsToByte(2);
    Helper other(lcd);
    pid_t child = -1;
    std::thread thread;
    if (strcmp(helper, "process") == 0) {
        child = fork();
        if (child == 0) {
            other.follow(wanted, bits, bit);
            _exit(close(fd) == 0 ? 0 : 1);
        }
    } else if (strcmp(helper, "thread") == 0) {
        thread = std::thread([&] { other.follow(wanted, bits, bit); });
    }
    // Initialisation by instruction, then two lines and the display on.
    for (unsigned char high : {0x30, 0x30, 0x30, 0x20}) {
        lcd.send(high, false, false);
        usleep(5000);
    }
    for (unsigned char instruction : {0x28, 0x0C}) {
        lcd.send(instruction, false);
        usleep(1000);
    }
    lcd.send(0x01, false);  // Clear Display
    const Latch cleared = lcd.last();
    if (child >= 0 || thread.joinable()) {
        other.tell(lcd.lastReturn());
        int status = 1;
        if (thread.joinable())
            thread.join();
        else if (waitpid(child, &status, 0) != child || status != 0)
            return 1;
        return close(fd) == 0 ? 0 : 1;
    }

    // The wait: the gap less the bits from the Clear's latch to the next
    // latch (its STOP, then the next instruction's first nibble).
    if (wanted > bits * bit)
        spinUntil(lcd.lastReturn() + wanted - bits * bit);
    const Latch next = lcd.send(0x06, false);  // Entry Mode: increment
    usleep(1000);
    lcd.send('A', true);

    printf("gap %lld\n", (long long)(lcd.onRealBus(next, speed) - lcd.onRealBus(cleared, speed)));
    return close(fd) == 0 ? 0 : 1;
}
