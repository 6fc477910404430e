// textfile.h - files shown as text in the panels.
#ifndef BRIVANE_TEXTFILE_H
#define BRIVANE_TEXTFILE_H

#include <QString>

// Most bytes of a file shown in a panel: a longer file shows its first
// TEXT_FILE_LIMIT bytes.
inline constexpr qint64 TEXT_FILE_LIMIT = 16 * 1024 * 1024;

// The content of the regular file at `path`, at most TEXT_FILE_LIMIT bytes,
// one character per byte (8-bit text, Latin-1).  A file that can't be read,
// or that is no regular file (a FIFO, a device, a folder), gives
// unreadable_text(path) at once.
QString load_text(const QString& path);

// The sentence shown in place of a file that can't be read.
QString unreadable_text(const QString& path);

#endif
