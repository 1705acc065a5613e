// SPDX-License-Identifier: MIT
// lcd1602-busbench: what a call on the virtual display's bus costs, and how
// far the display's judgement of time is from a real bus. For write(),
// SMBus Send Byte and I2C_RDWR, N calls each (default 2000) at 100 kHz and
// 400 kHz, made by this program itself as the program that lcd1602-virtual
// runs. It prints
//  - the time per call (median) against umockdev's own floor, a testbed
//    whose handler answers every request at once, plus the call's time on
//    the wire;
//  - the verdict error: the gaps between the controller's latches in the
//    display's log (--log) against the gaps that a real bus gives for the
//    same calls, each as long as its bits on the wire, and the client's own
//    time between them as it measured it (median and largest difference),
//    and how far the log's last latch is from that timeline's.
//   lcd1602-busbench [--calls N] [--virtual PROGRAM] [--bus-speeds HZ,HZ...]
//                    [--client-timer-slack NS]
// It runs itself as the client, with --client KIND.
#include "timing.h"

#include "sim/wire.h"

#include <umockdev.h>

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int ADDRESS = 0x27;
constexpr unsigned char RS = 0x01, EN = 0x04, BACKLIGHT = 0x08;
// A character is two nibbles, each three expander bytes: data, data with E
// high, data with E low; the controller latches it at the sixth.
constexpr int CHARACTER_BYTES = 6;

// How the client sends its characters: a call for each, or for each byte.
struct Kind {
    const char *name;
    const char *label;
    int bytesPerCall;
};
const Kind KINDS[] = {
    {"write", "write()", CHARACTER_BYTES},
    {"smbus", "SMBus Send Byte", 1},
    {"rdwr", "I2C_RDWR", CHARACTER_BYTES},
};

int64_t now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The expander bytes of the n-th character of the client's stream.
std::vector<unsigned char> characterPins(int n)
{
    const unsigned char value = (unsigned char)('A' + n % 26);
    std::vector<unsigned char> pins;
    for (unsigned char high : {value, (unsigned char)(value << 4)}) {
        const unsigned char p = (unsigned char)((high & 0xF0) | BACKLIGHT | RS);
        pins.insert(pins.end(), {p, (unsigned char)(p | EN), p});
    }
    return pins;
}

// ---- The client -----------------------------------------------------------

// One call of the kind, the bytes made ready first, timed on the client's
// clock right around the C library's call.
bool timedCall(int fd, const Kind &kind, unsigned char *bytes, int64_t &made, int64_t &returned)
{
    long r;
    if (!strcmp(kind.name, "smbus")) {
        i2c_smbus_ioctl_data a{I2C_SMBUS_WRITE, bytes[0], I2C_SMBUS_BYTE, nullptr};
        made = now();
        r = ioctl(fd, I2C_SMBUS, &a);
        returned = now();
    } else if (!strcmp(kind.name, "rdwr")) {
        i2c_msg m{ADDRESS, 0, (uint16_t)kind.bytesPerCall, bytes};
        i2c_rdwr_ioctl_data rdwr{&m, 1};
        made = now();
        r = ioctl(fd, I2C_RDWR, &rdwr);
        returned = now();
    } else {
        made = now();
        r = write(fd, bytes, size_t(kind.bytesPerCall));
        returned = now();
    }
    return r >= 0;
}

// 4-bit mode, two lines, display on, entry mode: with write(), and waits
// that are long enough on any bus.
void initialise(int fd)
{
    auto nibble = [fd](unsigned char high) {
        const unsigned char p = (unsigned char)(high | BACKLIGHT);
        const unsigned char pins[] = {p, (unsigned char)(p | EN), p};
        if (write(fd, pins, sizeof pins) != sizeof pins)
            perror("lcd1602-busbench");
        usleep(5000);
    };
    for (unsigned char high : {0x30, 0x30, 0x30, 0x20, 0x20, 0x80, 0x00, 0xC0, 0x00, 0x60})
        nibble(high);
}

// N calls of the kind, each timed on the client's clock; the times go to
// the timeline file, a line "made returned" per call.
int runClient(const Kind &kind, int calls, const char *timeline)
{
    const int fd = open("/dev/i2c-1", O_RDWR);
    if (fd < 0 || ioctl(fd, I2C_SLAVE, ADDRESS) < 0) {
        perror("lcd1602-busbench: /dev/i2c-1");
        return 1;
    }
    initialise(fd);
    std::vector<int64_t> made(static_cast<std::size_t>(calls)), returned(made.size());
    const int perCharacter = CHARACTER_BYTES / kind.bytesPerCall;
    bool ok = true;
    for (int i = 0; i < calls; ++i) {
        std::vector<unsigned char> pins = characterPins(i / perCharacter);
        unsigned char *bytes = pins.data() + (i % perCharacter) * kind.bytesPerCall;
        ok = timedCall(fd, kind, bytes, made[size_t(i)], returned[size_t(i)]) && ok;
    }
    close(fd);
    FILE *f = fopen(timeline, "w");
    if (!f)
        return 1;
    for (int i = 0; i < calls; ++i)
        fprintf(f, "%lld %lld\n", (long long)made[size_t(i)], (long long)returned[size_t(i)]);
    return fclose(f) == 0 && ok ? 0 : 1;
}

// ---- The benchmark --------------------------------------------------------

struct Timeline {
    std::vector<int64_t> made, returned;
};

Timeline readTimeline(const std::string &path)
{
    Timeline t;
    std::ifstream in(path);
    long long made, returned;
    while (in >> made >> returned) {
        t.made.push_back(made);
        t.returned.push_back(returned);
    }
    return t;
}

// The times of the characters that the display's log shows written, in ns.
std::vector<int64_t> loggedCharacters(const std::string &path)
{
    std::vector<int64_t> times;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        if (line.find(" Write '") != std::string::npos)
            times.push_back(std::llround(std::stod(line) * 1e9));
    return times;
}

std::string ownProgram()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, size_t(n)) : std::string("lcd1602-busbench");
}

// Runs the program with these variables set; its exit status.
int spawn(const std::vector<std::string> &args, const std::vector<std::pair<std::string, std::string>> &env)
{
    const pid_t child = fork();
    if (child == 0) {
        for (const auto &[name, value] : env)
            setenv(name.c_str(), value.c_str(), 1);
        std::vector<char *> argv;
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) < 0)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct Options {
    int calls = 2000;
    std::vector<long> speeds{100000, 400000};
    std::string virtualProgram = VIRTUAL_PROGRAM;
    std::string clientSlack;        // the client's timer slack, if set
};

std::vector<std::string> clientCommand(const Options &o, const Kind &kind, const std::string &timeline)
{
    std::vector<std::string> c{ownProgram(), "--client", kind.name, "--calls", std::to_string(o.calls),
                               "--timeline", timeline};
    if (!o.clientSlack.empty())
        c.insert(c.end(), {"--client-timer-slack", o.clientSlack});
    return c;
}

double medianCall(const Timeline &t)
{
    std::vector<double> us;
    for (std::size_t i = 0; i < t.made.size(); ++i)
        us.push_back(double(t.returned[i] - t.made[i]) / 1000.0);
    return bench::median(us);
}

// umockdev's own floor: a testbed whose handler answers every request at
// once, the client under umockdev's preload alone.
gboolean answerAtOnce(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer)
{
    umockdev_ioctl_client_complete(client, 0, 0);
    return TRUE;
}

gboolean writeAtOnce(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer)
{
    umockdev_ioctl_client_complete(client, umockdev_ioctl_client_get_arg(client)->data_len, 0);
    return TRUE;
}

double floorPerCall(const Options &o, const Kind &kind, const std::string &dir)
{
    UMockdevTestbed *bed = umockdev_testbed_new();
    GError *error = nullptr;
    umockdev_testbed_add_from_string(bed,
                                     "P: /devices/platform/i2c-floor/i2c-1/i2c-dev/i2c-1\nN: i2c-1\n"
                                     "E: DEVNAME=/dev/i2c-1\nE: SUBSYSTEM=i2c-dev\nA: dev=89:1\n",
                                     &error);
    UMockdevIoctlBase *handler = umockdev_ioctl_base_new();
    g_signal_connect(handler, "handle-ioctl", G_CALLBACK(answerAtOnce), nullptr);
    g_signal_connect(handler, "handle-read", G_CALLBACK(writeAtOnce), nullptr);
    g_signal_connect(handler, "handle-write", G_CALLBACK(writeAtOnce), nullptr);
    if (!error)
        umockdev_testbed_attach_ioctl(bed, "/dev/i2c-1", handler, &error);
    double floor = 0;
    const std::string timeline = dir + "/floor";
    if (error)
        fprintf(stderr, "lcd1602-busbench: no testbed for the floor: %s\n", error->message);
    else if (spawn(clientCommand(o, kind, timeline),
                   {{"UMOCKDEV_DIR", umockdev_testbed_get_root_dir(bed)}, {"LD_PRELOAD", "libumockdev-preload.so.0"}})
             == 0)
        floor = medianCall(readTimeline(timeline));
    g_clear_error(&error);
    g_object_unref(handler);
    g_object_unref(bed);
    return floor;
}

struct Verdict {
    double medianError = 0, largestError = 0;   // us
    double drift = 0;                           // us per gap, on average
    std::size_t latches = 0;
};

// The log's latches against those that a real bus gives for the client's
// calls: each as long as its bits, the client's own time between them.
Verdict verdictError(const Timeline &t, const std::vector<int64_t> &logged, const Kind &kind, long speed)
{
    const int64_t bit = 1000000000 / speed;
    const int perCharacter = CHARACTER_BYTES / kind.bytesPerCall;
    const std::size_t characters = t.made.size() / std::size_t(perCharacter);
    Verdict v;
    if (logged.size() < characters || characters < 2)
        return v;
    std::vector<int64_t> real, model(logged.end() - long(characters), logged.end());
    int64_t start = 0;
    for (std::size_t call = 0; call < t.made.size(); ++call) {
        if (call % std::size_t(perCharacter) == std::size_t(perCharacter - 1))
            real.push_back(start + sim::wire::bitsToByte(kind.bytesPerCall - 1) * bit);
        if (call + 1 < t.made.size())
            start += sim::wire::messageBits(kind.bytesPerCall) * bit + (t.made[call + 1] - t.returned[call]);
    }
    std::vector<double> errors;
    for (std::size_t i = 1; i < characters; ++i)
        errors.push_back(std::fabs(double((model[i] - model[i - 1]) - (real[i] - real[i - 1]))) / 1000.0);
    v.medianError = bench::median(errors);
    for (double e : errors)
        v.largestError = std::max(v.largestError, e);
    v.drift = double((model.back() - model.front()) - (real.back() - real.front())) / 1000.0 / double(characters - 1);
    v.latches = characters;
    return v;
}

void printRow(const Kind &kind, long speed, double floor, const Timeline &t, const Verdict &v)
{
    const double wire = double(sim::wire::messageBits(kind.bytesPerCall)) * 1e6 / double(speed);
    const double call = medianCall(t);
    printf("%-16s %4ld kHz %8.1f %9.1f %8.1f %8.2f %8.2f %10.1f %8.1f %10.2f\n", kind.label, speed / 1000, wire, floor,
           call, call / (floor + wire), call / wire, v.medianError, v.largestError, v.drift);
}

int runBenchmark(const Options &o)
{
    char pattern[] = "/tmp/lcd1602-busbench.XXXXXX";
    const char *dir = mkdtemp(pattern);
    if (!dir)
        return 1;
    printf("%d calls of each kind on %s\n", o.calls, o.virtualProgram.c_str());
    printf("%-16s %8s %8s %9s %8s %8s %8s %10s %8s %10s\n", "call", "bus", "wire us", "floor us", "time us",
           "/(fl+w)", "/wire", "gap err us", "max us", "drift/gap");
    int status = 0;
    for (const Kind &kind : KINDS) {
        const double floor = floorPerCall(o, kind, dir);
        for (long speed : o.speeds) {
            const std::string timeline = std::string(dir) + "/timeline", log = std::string(dir) + "/log";
            std::vector<std::string> command{o.virtualProgram, "--headless", "--bus-speed", std::to_string(speed),
                                             "--log", log, "--"};
            for (const std::string &a : clientCommand(o, kind, timeline))
                command.push_back(a);
            if (spawn(command, {}) != 0) {
                fprintf(stderr, "lcd1602-busbench: the client failed on %s\n", o.virtualProgram.c_str());
                status = 1;
                continue;
            }
            const Timeline t = readTimeline(timeline);
            printRow(kind, speed, floor, t, verdictError(t, loggedCharacters(log), kind, speed));
            fflush(stdout);
        }
    }
    for (const char *file : {"floor", "timeline", "log"})
        unlink((std::string(dir) + "/" + file).c_str());
    rmdir(dir);
    return status;
}

void usage()
{
    fprintf(stderr, "usage: lcd1602-busbench [--calls N] [--virtual PROGRAM] [--bus-speeds HZ,HZ...] "
                    "[--client-timer-slack NS]\n");
}

}  // namespace

int main(int argc, char *argv[])
{
    Options o;
    const Kind *client = nullptr;
    std::string timeline;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--calls" && value && atoi(value) > 1)
            o.calls = atoi(argv[++i]);
        else if (a == "--virtual" && value)
            o.virtualProgram = argv[++i];
        else if (a == "--bus-speeds" && value) {
            o.speeds.clear();
            std::istringstream list(argv[++i]);
            for (std::string speed; std::getline(list, speed, ',');)
                if (atol(speed.c_str()) > 0)
                    o.speeds.push_back(atol(speed.c_str()));
        } else if (a == "--client-timer-slack" && value)
            o.clientSlack = argv[++i];
        else if (a == "--timeline" && value)
            timeline = argv[++i];
        else if (a == "--client" && value) {
            for (const Kind &k : KINDS)
                if (!strcmp(k.name, value))
                    client = &k;
            ++i;
            if (!client) {
                usage();
                return 2;
            }
        } else {
            usage();
            return 2;
        }
    }
    if (client) {
        if (!o.clientSlack.empty())
            prctl(PR_SET_TIMERSLACK, strtoul(o.clientSlack.c_str(), nullptr, 10), 0, 0, 0);
        return runClient(*client, o.calls, timeline.c_str());
    }
    return runBenchmark(o);
}
