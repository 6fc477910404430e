// viewer.cpp - the viewer window, the image reader and the program.
//
// Pixels are drawn by nearest neighbour, only the part of the image that is
// exposed; the fitted zoom is a whole number when the image is smaller than
// the window, so every image pixel becomes a square of equal size.
#include "viewer.h"

#include <QApplication>
#include <QFileInfo>
#include <QImageReader>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "appfolder.h"
#include "scan_image.h"

namespace {

// The zoom steps of + and -.
constexpr double kLevels[] = {1.0 / 32, 1.0 / 16, 1.0 / 8, 1.0 / 6, 1.0 / 4, 1.0 / 3, 1.0 / 2, 1,  2,  3,  4, 5,
                              6,        8,        10,      12,      16,      20,      24,      32, 40, 48, 64};
constexpr double kEpsilon = 1e-9;
// Zooming in stops before the canvas grows past this many pixels a side.
constexpr double kLargestCanvas = 32768;

}  // namespace

class Canvas : public QWidget {
public:
    explicit Canvas(const QImage& image, QWidget* parent) : QWidget(parent), image_(image) {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    void set_zoom(double zoom) {
        zoom_ = zoom;
        setFixedSize(std::max(1, static_cast<int>(std::lround(image_.width() * zoom))),
                     std::max(1, static_cast<int>(std::lround(image_.height() * zoom))));
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        const QRect exposed = event->rect();
        // The image pixels under the exposed rectangle, whole pixels only.
        const int c0 = std::max(0, static_cast<int>(std::floor(exposed.left() / zoom_)));
        const int r0 = std::max(0, static_cast<int>(std::floor(exposed.top() / zoom_)));
        const int c1 = std::min(image_.width(), static_cast<int>(std::ceil((exposed.right() + 1) / zoom_)));
        const int r1 = std::min(image_.height(), static_cast<int>(std::ceil((exposed.bottom() + 1) / zoom_)));
        if (c1 <= c0 || r1 <= r0) return;
        const QRectF source(c0, r0, c1 - c0, r1 - r0);
        const QRectF target(c0 * zoom_, r0 * zoom_, (c1 - c0) * zoom_, (r1 - r0) * zoom_);
        painter.drawImage(target, image_, source);
    }

private:
    QImage image_;
    double zoom_ = 1.0;
};

Viewer::Viewer(const QImage& image, const QString& path, QWidget* parent)
    : QScrollArea(parent), name_(QFileInfo(path).fileName()), image_size_(image.size()) {
    // Bit maps and grey maps are drawn from one byte per pixel, colour maps from 32 bits.
    const QImage shown = image.allGray() ? image.convertToFormat(QImage::Format_Grayscale8)
                                         : image.convertToFormat(QImage::Format_RGB32);
    canvas_ = new Canvas(shown, this);
    setWidget(canvas_);
    setAlignment(Qt::AlignCenter);
    setFrameShape(QFrame::NoFrame);
    setBackgroundRole(QPalette::Dark);
    setFocusPolicy(Qt::StrongFocus);
    resize(800, 600);
    set_zoom(fit_zoom(), {});
}

double Viewer::fit_zoom() const {
    const QSize room = maximumViewportSize();
    if (image_size_.isEmpty() || room.isEmpty()) return 1.0;
    const double z = std::min(static_cast<double>(room.width()) / image_size_.width(),
                              static_cast<double>(room.height()) / image_size_.height());
    if (z >= 1.0) return std::floor(z + kEpsilon);
    return 1.0 / std::ceil(1.0 / z - kEpsilon);
}

double Viewer::next_zoom(bool up) const {
    if (up) {
        double next = std::ceil(zoom_ * 1.25);  // past the list: a quarter more, whole
        for (double level : kLevels)
            if (level > zoom_ + kEpsilon) {
                next = level;
                break;
            }
        // Up to the natural size always; beyond it while the canvas stays drawable.
        const int side = std::max(image_size_.width(), image_size_.height());
        return next <= 1.0 || side * next <= kLargestCanvas ? next : zoom_;
    }
    if (zoom_ > kLevels[std::size(kLevels) - 1] + kEpsilon) {
        const double next = std::floor(zoom_ / 1.25);
        return std::max(next, kLevels[std::size(kLevels) - 1]);
    }
    for (auto it = std::rbegin(kLevels); it != std::rend(kLevels); ++it)
        if (*it < zoom_ - kEpsilon) return *it;
    return zoom_;
}

void Viewer::step_zoom(bool up, QPoint anchor) {
    fitting_ = false;
    set_zoom(next_zoom(up), anchor);
}

void Viewer::zoom_in() { step_zoom(true, viewport()->rect().center()); }

void Viewer::zoom_out() { step_zoom(false, viewport()->rect().center()); }

void Viewer::fit() {
    fitting_ = true;
    set_zoom(fit_zoom(), viewport()->rect().center());
}

void Viewer::set_zoom(double zoom, QPoint anchor) {
    // The image point under the anchor, in image pixels.
    const QPoint on_canvas = canvas_->mapFrom(viewport(), anchor);
    const double ix = on_canvas.x() / zoom_, iy = on_canvas.y() / zoom_;
    zoom_ = zoom;
    canvas_->set_zoom(zoom);
    widget()->adjustSize();
    // Scroll so that the same image point stays under the anchor (when scrolling is possible).
    horizontalScrollBar()->setValue(static_cast<int>(std::lround(ix * zoom - anchor.x())));
    verticalScrollBar()->setValue(static_cast<int>(std::lround(iy * zoom - anchor.y())));
    update_title();
}

void Viewer::update_title() {
    const int percent = static_cast<int>(std::lround(zoom_ * 100));
    setWindowTitle(QStringLiteral("%1 - %2 x %3 - %4% - vimo")
                       .arg(name_)
                       .arg(image_size_.width())
                       .arg(image_size_.height())
                       .arg(percent));
}

void Viewer::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Plus:
        case Qt::Key_Equal: zoom_in(); break;
        case Qt::Key_Minus: zoom_out(); break;
        case Qt::Key_0:
        case Qt::Key_F: fit(); break;
        case Qt::Key_Escape:
        case Qt::Key_Q: close(); break;
        default: QScrollArea::keyPressEvent(event); return;
    }
    event->accept();
}

void Viewer::wheelEvent(QWheelEvent* event) {
    const int dy = event->angleDelta().y();
    if (dy == 0) {
        QScrollArea::wheelEvent(event);
        return;
    }
    step_zoom(dy > 0, event->position().toPoint());
    event->accept();
}

void Viewer::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    if (fitting_) set_zoom(fit_zoom(), viewport()->rect().center());
}

QImage read_image(const QString& path, QString* error) {
    const QFileInfo info(path);
    if (!info.exists()) {
        *error = QStringLiteral("The image file '%1' does not exist.").arg(path);
        return {};
    }
    QImageReader reader(path);
    // The name says nothing of the format ("x.tmp"): the content does.
    reader.setDecideFormatFromContent(true);
    QImage image = reader.read();
    if (!image.isNull()) return image;
    // What the toolkit can't read (TIFF, PAM, bit maps whose bits run
    // together), the loader of scans reads as grey.
    QString reason;
    image = scan_image(path, &reason);
    if (image.isNull()) *error = QStringLiteral("The image file '%1' can't be shown: %2.").arg(path, reason);
    return image;
}

namespace {

constexpr const char* kUsage = "Usage: vimo <image>\nShows an image file: netpbm (P1 to P7), PNG, JPEG, TIFF or BMP.\n";

}  // namespace

int vimo_information(int argc, char* argv[]) {
    if (argc != 2) return -1;
    if (std::strcmp(argv[1], "--help") == 0) {
        std::printf(
            "%s\n"
            "Keys: + and - (or the mouse wheel) zoom, f fits the image to the window,\n"
            "q or Escape closes it.\n"
            "Exit status: 0 once the window is closed; 1 without an image or when the\n"
            "file can't be shown (the reason in a message box, or on standard error\n"
            "where there is no screen).\n",
            kUsage);
        return 0;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s %s\n", VIEWER_PROGRAM, ZELK_VERSION);
        return 0;
    }
    return -1;
}

int vimo_main(const QStringList& arguments, bool interactive) {
    if (arguments.size() < 2) {
        std::fprintf(stderr, "%s", kUsage);
        return 1;
    }
    const QString path = arguments.at(1);
    QString error;
    const QImage image = read_image(path, &error);
    if (image.isNull()) {
        if (interactive) QMessageBox::critical(nullptr, QStringLiteral("vimo"), error);
        else std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
        return 1;
    }
    Viewer viewer(image, path);
    // The whole screen also where no window manager maximizes windows.
    if (const QScreen* screen = viewer.screen()) viewer.setGeometry(screen->availableGeometry());
    viewer.showMaximized();
    return QApplication::exec();
}
