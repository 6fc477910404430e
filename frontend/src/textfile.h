// textfile.h - whole files shown as text in the panels.
#ifndef BRIVANE_TEXTFILE_H
#define BRIVANE_TEXTFILE_H

#include <QString>

// The whole content of the file at `path`, one character per byte (8-bit
// text, Latin-1).  A file that can't be read gives unreadable_text(path).
QString load_text(const QString& path);

// The sentence shown in place of a file that can't be read.
QString unreadable_text(const QString& path);

#endif
