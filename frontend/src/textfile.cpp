#include "textfile.h"

#include <QDir>
#include <QFile>

QString loadText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return unreadableText(path);
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return unreadableText(path);
    return QString::fromLatin1(bytes);
}

QString unreadableText(const QString &path)
{
    return QStringLiteral("No se pudo leer el fichero %1.").arg(QDir::toNativeSeparators(path));
}
