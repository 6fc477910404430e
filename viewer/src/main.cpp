// main.cpp - vimo IMAGE: shows the image file in a maximized window.
#include <QApplication>

#include "viewer.h"

int main(int argc, char* argv[]) {
    if (const int status = vimo_information(argc, argv); status >= 0) return status;
    QApplication app(argc, argv);
    // Without a screen (the offscreen platform) no one could close a message box.
    const bool interactive = QGuiApplication::platformName() != QLatin1String("offscreen");
    return vimo_main(QApplication::arguments(), interactive);
}
