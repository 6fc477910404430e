// textfile.cpp - whole files read as 8-bit text.
#include "textfile.h"

#include <QDir>
#include <QFile>

// Turns a file into displayable text: its bytes as Latin-1, or a Spanish sentence naming the path
// when opening fails or error() reports a failed read.
QString load_text(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return unreadable_text(path);
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return unreadable_text(path);
    return QString::fromLatin1(bytes);
}

QString unreadable_text(const QString& path) {
    return QStringLiteral("No se pudo leer el fichero %1.").arg(QDir::toNativeSeparators(path));
}
