// scan_image.cpp - the loader of scans for the viewer.  Kept apart from the
// widgets: the image library's Display and the window system's would meet.
#include "scan_image.h"

#include <QFile>

#include <cstring>

#include "scan.h"

QImage scan_image(const QString& path, QString* reason) {
    const ScanFile scan = load_scan(QFile::encodeName(path).constData());
    if (scan.status != ScanStatus::ok) {
        *reason = QString::fromStdString(scan.error);
        return {};
    }
    const Image* grey = scan.grey.get();
    QImage image(grey->info->cols, grey->info->rows, QImage::Format_Grayscale8);
    for (int r = 0; r < grey->info->rows; ++r)
        std::memcpy(image.scanLine(r), grey->data[r], static_cast<std::size_t>(grey->info->cols));
    return image;
}
