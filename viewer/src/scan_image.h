// scan_image.h - an image file read by the loader of scans, as a QImage.
#ifndef ZELK_VIEWER_SCAN_IMAGE_H
#define ZELK_VIEWER_SCAN_IMAGE_H

#include <QImage>
#include <QString>

// The file as a grey image; a null image with the loader's reason in
// *reason when it can't be read.
QImage scan_image(const QString& path, QString* reason);

#endif
