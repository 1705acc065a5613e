// SPDX-License-Identifier: MIT
#include "outputfile.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Symbolic links followed at most on the way to a descriptor, as the kernel does.
constexpr int MAX_LINKS = 40;
// Names tried for the new file before giving up.
constexpr int NEW_NAME_TRIES = 100;

QString reason(int error)
{
    return QString::fromLocal8Bit(strerror(error));
}

QByteArray directoryOf(const QByteArray &path)
{
    // A bare "a.log" gives ".", "/a.log" gives "/", and "/tmp/a.log" gives "/tmp".
    const int slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
}

// The descriptor of this process that `path` names, when it leads through
// symbolic links into /proc/PID/fd as /dev/stdout and /dev/fd/N do; else -1.
int ownDescriptor(const QByteArray &path)
{
    const QByteArray descriptors = "/proc/" + QByteArray::number(getpid()) + "/fd";
    QByteArray p = path;
    for (int links = 0; links <= MAX_LINKS; ++links) {
        const QByteArray dir = directoryOf(p);
        char resolved[PATH_MAX];
        // Only the directory is resolved, since the last component is itself a link that
        // realpath() would follow past its descriptor number. /dev/fd/3 matches because /dev/fd
        // leads to this process's directory under /proc.
        if (realpath(dir.constData(), resolved) && descriptors == resolved) {
            bool number = false;
            const int fd = p.mid(p.lastIndexOf('/') + 1).toInt(&number);
            return number ? fd : -1;
        }
        char target[PATH_MAX];
        const ssize_t length = readlink(p.constData(), target, sizeof target);
        // readlink() fails on anything that is no link, which ends the search. A result that fills
        // the buffer may have been cut short, so it is not used.
        if (length <= 0 || size_t(length) == sizeof target)
            return -1;
        const QByteArray next(target, int(length));
        // A relative target counts from the directory of the link, not from the working directory.
        p = next.startsWith('/') ? next : dir + '/' + next;
    }
    return -1;
}

// A hidden name beside `file`, ".NAME.RANDOM", that `make` takes (false
// and errno when it cannot), tried again while the name is someone's:
// whether one was taken, and which.
bool takeHiddenName(const QByteArray &file, const std::function<bool(const QByteArray &)> &make, QByteArray *taken)
{
    const int slash = file.lastIndexOf('/');
    const QByteArray prefix = file.left(slash + 1) + '.' + file.mid(slash + 1) + '.';
    for (int i = 0; i < NEW_NAME_TRIES; ++i) {
        const QByteArray name = prefix + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        if (make(name)) {
            *taken = name;
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    return false;
}

}  // namespace

// `fresh` is still set here when finish() was not reached or failed, so the half-made file goes
// and `path` keeps what it held.
OutputFile::~OutputFile()
{
    if (fd >= 0)
        close(fd);
    if (!fresh.isEmpty())
        unlink(fresh.constData());
}

bool OutputFile::open(const QByteArray &name, Mode mode, QString *error)
{
    path = name;
    const int own = ownDescriptor(path);
    if (own >= 0) {
        fd = fcntl(own, F_DUPFD_CLOEXEC, 0);
        if (fd < 0)
            *error = reason(errno);
        return fd >= 0;
    }
    struct stat st;
    const bool exists = lstat(path.constData(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        *error = reason(EISDIR);
        return false;
    }
    if (exists && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
        return openInPlace(path, error);
    if (exists && S_ISREG(st.st_mode) && access(path.constData(), W_OK) != 0) {
        *error = reason(errno);
        return false;
    }
    if (mode == Replace)
        return openBeside(path, error);
    if (exists && S_ISLNK(st.st_mode)) {
        *error = QStringLiteral("it is a symbolic link, which is not followed");
        return false;
    }
    fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0)
        *error = errno == ELOOP ? QStringLiteral("it is a symbolic link, which is not followed") : reason(errno);
    return fd >= 0;
}

// A device, pipe or socket: neither made nor truncated. A named pipe that
// nothing reads would hold this open until something does: it is refused.
bool OutputFile::openInPlace(const QByteArray &file, QString *error)
{
    fd = ::open(file.constData(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *error = errno == ENXIO ? QStringLiteral("it is a named pipe that nothing reads") : reason(errno);
        return false;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return true;
}

// A new file of its own beside `file`, with the permissions that a file
// made at `file` would have: a file of no name until it is put in place,
// so that nothing stays behind when this process is killed; where the file
// system has none such, a hidden one.
bool OutputFile::openBeside(const QByteArray &file, QString *error)
{
    fd = ::open(directoryOf(file).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) {
        unnamed = true;
        return true;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        *error = reason(errno);
        return false;
    }
    return openHidden(file, error);
}

bool OutputFile::openHidden(const QByteArray &file, QString *error)
{
    const auto create = [this](const QByteArray &name) {
        fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        return fd >= 0;
    };
    if (takeHiddenName(file, create, &fresh))
        return true;
    *error = reason(errno);
    return false;
}

bool OutputFile::write(const QByteArray &data, QString *error)
{
    const char *p = data.constData();
    size_t left = size_t(data.size());
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *error = reason(errno);
            return false;
        }
        // write() may take fewer bytes than asked, so the rest goes in the next round.
        p += n;
        left -= size_t(n);
    }
    return true;
}

bool OutputFile::finish(QString *error)
{
    if (fd < 0)
        return true;
    if (unnamed && !name(error)) {
        close(fd);
        fd = -1;
        return false;
    }
    const int closed = close(fd);
    fd = -1;
    if (closed != 0) {
        *error = reason(errno);
        return false;
    }
    if (fresh.isEmpty())
        return true;
    if (rename(fresh.constData(), path.constData()) != 0) {
        *error = reason(errno);
        return false;
    }
    fresh.clear();
    return true;
}

// The file of no name gets one beside `path` for a moment, from which it
// replaces what the path held.
bool OutputFile::name(QString *error)
{
    unnamed = false;
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    const auto link = [&self](const QByteArray &name) {
        return linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0;
    };
    if (takeHiddenName(path, link, &fresh))
        return true;
    *error = reason(errno);
    return false;
}
