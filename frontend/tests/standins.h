// standins.h - a temporary installation folder for the tests, holding small
// shell scripts in place of the outside programs.
#ifndef BRIVANE_STANDINS_H
#define BRIVANE_STANDINS_H

#include <QString>
#include <QTemporaryDir>

class Installation {
public:
    // The folder's name has blanks and shell characters in it, so every
    // program path the window program builds has them too.
    Installation();
    bool is_valid() const { return dir_.isValid(); }
    QString folder() const { return dir_.path(); }
    QString path(const QString& name) const;

    // Writes an executable /bin/sh script `name` with `body` as its text.
    void add_script(const QString& name, const QByteArray& body) const;
    // A script that writes its argument count, its arguments and its working
    // folder, one a line, to `name`.log beside it, and then `output` to its
    // standard output. The log is written whole or not at all.
    void add_recorder(const QString& name, const QByteArray& output = {}) const;
    // The log that a recorder wrote, or empty while there is none.
    QByteArray log(const QString& name) const;
    void add_file(const QString& name, const QByteArray& content) const;
    // Copies an existing file into the folder, keeping its permissions.
    void add_copy(const QString& name, const QString& from) const;

private:
    QTemporaryDir dir_;
};

// A file name with blanks and the characters a command processor would act on.
inline constexpr char kAwkwardName[] = "a b; echo 'x' \"$HOME\" `id` $(touch HACKED) & | > <.pbm";

#endif
