// standins.cpp - the stand-in installation folder: scripts made executable,
// recorders whose log appears whole, plain files and copies.
#include "standins.h"

#include <QDir>
#include <QFile>

// Fills a temporary folder with scripts and files that tests use in place of real programs;
// QTemporaryDir replaces the X's with a unique ending and removes the folder on destruction.
// Scripts and recorders are both written through add_file.
Installation::Installation() : dir_(QDir::tempPath() + "/Brivane inst $x; 'XXXXXX") {}

QString Installation::path(const QString& name) const { return dir_.filePath(name); }

void Installation::add_script(const QString& name, const QByteArray& body) const {
    add_file(name, "#!/bin/sh\n" + body);
    QFile::setPermissions(path(name), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The output is pasted between single quotes in the script, so it must not contain one itself.
void Installation::add_recorder(const QString& name, const QByteArray& output) const {
    add_script(name,
               "log=\"$0.log\"\n"
               "{ printf '%s\\n' \"$#\" \"$@\"; pwd -P; } > \"$log.tmp\"\n"
               "mv \"$log.tmp\" \"$log\"\n"
               "printf '%s' '" +
                   output + "'\n");
}

QByteArray Installation::log(const QString& name) const {
    QFile f(path(name) + ".log");
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void Installation::add_file(const QString& name, const QByteArray& content) const {
    QFile f(path(name));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(content);
}

void Installation::add_copy(const QString& name, const QString& from) const {
    // QFile::copy refuses to overwrite, so a file already under that name has to go first.
    QFile::remove(path(name));
    QFile::copy(from, path(name));
}
