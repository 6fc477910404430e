// main.cpp - Brivane, the window program.  Its installation folder is the
// folder that holds this executable.  An image file named on the command
// line (a path or a file: URL, as a file manager hands it over) is opened at
// start as "&Abrir" opens the file the user chose.  The help and version
// texts need no screen.
#include <QApplication>
#include <QCommandLineParser>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QUrl>
#include <cstring>

#include "appfolder.h"
#include "form1.h"

namespace {

void describe(QCommandLineParser* parser) {
    parser->setApplicationDescription("Reconocimiento de un digito en una imagen PBM o PGM.");
    parser->addHelpOption();
    parser->addVersionOption();
    parser->addPositionalArgument("fichero", "Imagen que se abre al empezar.", "[fichero]");
}

void name_application() {
    QCoreApplication::setApplicationName(WINDOW_PROGRAM);
    QCoreApplication::setApplicationVersion(QStringLiteral(ZELK_VERSION));
}

// Whether the command line asks for the help or the version text.
bool asks_for_text(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) return false;
        for (const char* option : {"-h", "--help", "--help-all", "-?", "-v", "--version"})
            if (std::strcmp(argv[i], option) == 0) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (asks_for_text(argc, argv)) {
        QCoreApplication app(argc, argv);
        name_application();
        QCommandLineParser parser;
        describe(&parser);
        parser.process(app);  // prints the text and ends the program
        return 0;
    }
    QApplication app(argc, argv);
    name_application();
    // Lets a desktop match the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName("brivane");
    // The toolkit's own texts (file dialog, message box buttons) in Spanish
    // too, where the system has their translation.
    QTranslator toolkit;
    if (toolkit.load(QLocale(QLocale::Spanish), "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&toolkit);

    QCommandLineParser parser;
    describe(&parser);
    parser.process(app);

    Form1 form(QCoreApplication::applicationDirPath());
    form.show();
    if (const QStringList files = parser.positionalArguments(); !files.isEmpty()) {
        const QUrl url(files.first());
        form.open_file(url.isLocalFile() ? url.toLocalFile() : files.first());
    }
    return app.exec();
}
