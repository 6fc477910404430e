// textfile.h: whole files shown as text in the panels.
#pragma once

#include <QString>

// The whole content of the file at `path`, one character per byte (8-bit
// text, Latin-1). A file that can't be read gives unreadableText(path).
QString loadText(const QString &path);

// The sentence shown in place of a file that can't be read.
QString unreadableText(const QString &path);
