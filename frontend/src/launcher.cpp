// launcher.cpp - launch over a detached process of the toolkit.
#include "launcher.h"

#include <QProcess>

bool launch(const QString& program, const QString& argument, const QString& folder) {
    QProcess process;
    process.setProgram(program);
    process.setArguments({argument});
    process.setWorkingDirectory(folder);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    return process.startDetached();
}
