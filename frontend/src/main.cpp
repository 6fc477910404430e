// Brivane: the window program. Its installation folder is the folder that
// holds this executable. An image file named on the command line (a path or
// a file: URL, as a file manager hands it over) is opened at start as
// "&Abrir" opens the file the user chose.
#include "form1.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QUrl>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Brivane");
    QApplication::setApplicationVersion(QStringLiteral(ZELK_VERSION));
    // Lets a desktop match the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName("brivane");
    // The toolkit's own texts (file dialog, message box buttons) in Spanish
    // too, where the system has their translation.
    QTranslator toolkit;
    if (toolkit.load(QLocale(QLocale::Spanish), "qtbase", "_",
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&toolkit);

    QCommandLineParser parser;
    parser.setApplicationDescription("Reconocimiento de un digito en una imagen PBM o PGM.");
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument("fichero", "Imagen que se abre al empezar.", "[fichero]");
    parser.process(app);

    Form1 form(QCoreApplication::applicationDirPath());
    form.show();
    if (const QStringList files = parser.positionalArguments(); !files.isEmpty()) {
        const QUrl url(files.first());
        form.openFile(url.isLocalFile() ? url.toLocalFile() : files.first());
    }
    return app.exec();
}
