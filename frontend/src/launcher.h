// launcher.h - starts a program in the background.
#ifndef BRIVANE_LAUNCHER_H
#define BRIVANE_LAUNCHER_H

#include <QString>

// Starts `program` (a path) with `argument` as its one argument and `folder`
// as its working folder, and returns at once without waiting for it; the
// program is not a child that anyone waits for.  No command processor is
// involved.  Its standard input and standard output are the null device
// (what it prints has no reader, as in a console window of its own); it
// shares the window program's standard error.  Returns false when the
// program can't be started.
bool launch(const QString& program, const QString& argument, const QString& folder);

#endif
