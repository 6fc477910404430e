// toolkit.cpp - the toolkit's platform, messages and PNG files in the tools.
#include "toolkit.h"

#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <memory>
#include <string_view>

#include "outfile.h"

namespace zelk_tools {

namespace {

void only_serious(QtMsgType type, const QMessageLogContext&, const QString& message) {
    // After a fatal message Qt still aborts the program once this handler returns.
    if (type != QtCriticalMsg && type != QtFatalMsg) return;
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

}  // namespace

void quiet_toolkit() {
    // A variable set to nothing counts as unset. Qt reads it while constructing the application
    // object, so setting it later would have no effect.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(only_serious);
}

void ensure_toolkit() {
    if (QGuiApplication::instance() != nullptr) return;
    quiet_toolkit();
    // Qt holds argc by reference and uses argv for as long as the application object lives, so
    // locals of this call would dangle.
    static int argc = 1;
    static char name[] = "zelk-tool";
    static char* argv[] = {name, nullptr};
    static std::unique_ptr<QGuiApplication> app = std::make_unique<QGuiApplication>(argc, argv);
}

bool save_png(const QImage& image, const std::string& path, std::string& error) {
    // The whole PNG is encoded in memory first, so a failed encoding returns before replace_file
    // is reached.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) {
        error = "can't encode the picture for " + path;
        return false;
    }
    return replace_file(path, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), error);
}

}  // namespace zelk_tools
