// textfile.cpp - files read as 8-bit text.
#include "textfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>

QString load_text(const QString& path) {
    // Opened without waiting: a FIFO would hold the window in open() until
    // some writer came.  What is not a regular file is not read at all.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return unreadable_text(path);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return unreadable_text(path);
    }
    QByteArray bytes(static_cast<qsizetype>(std::min<qint64>(st.st_size, TEXT_FILE_LIMIT)), Qt::Uninitialized);
    qsizetype got = 0;
    bool failed = false;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, static_cast<std::size_t>(bytes.size() - got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failed = true;
        if (n <= 0) break;
        got += n;
    }
    ::close(fd);
    if (failed) return unreadable_text(path);
    bytes.truncate(got);
    return QString::fromLatin1(bytes);
}

QString unreadable_text(const QString& path) {
    return QStringLiteral("No se pudo leer el fichero %1.").arg(QDir::toNativeSeparators(path));
}
