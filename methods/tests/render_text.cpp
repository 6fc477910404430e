// render_text.cpp - painting a line of text without a display.
#include "render_text.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>

#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

// Made in the static's own initialization, so that it is taken down before
// the toolkit's statics that its making brought about.
void ensure_application() {
    if (QCoreApplication::instance() != nullptr) return;
    // The last argument 0 leaves a platform already set in the environment as it is.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // QGuiApplication keeps hold of argc and argv for its lifetime, so both are static and made
    // before it.
    static int argc = 1;
    static char name[] = "kind_model_tests";
    static char* argv[] = {name, nullptr};
    static std::unique_ptr<QGuiApplication> app = std::make_unique<QGuiApplication>(argc, argv);
}

}  // namespace

TextPicture render_text(const std::string& font_file, const std::u32string& text, double digit_height) {
    ensure_application();
    TextPicture out;
    QRawFont font(QString::fromStdString(font_file), 256);
    if (!font.isValid()) return out;
    // Outlines come at 256 pixels and are scaled by the height of the glyph of "0": were that 192,
    // a digit_height of 48 would give k = 0.25.
    const double k = digit_height / font.pathForGlyph(font.glyphIndexesForString("0").value(0)).boundingRect().height();
    const double margin = 0.5 * digit_height + 4, base = margin + 1.3 * digit_height;
    std::vector<QPainterPath> paths;
    double x = margin;
    for (const char32_t c : text) {
        const QList<quint32> g = font.glyphIndexesForString(QString::fromUcs4(&c, 1));
        // The transform set last acts first, so an outline is scaled about its origin and then
        // moved to x on the baseline.
        QTransform t;
        t.translate(x, base);
        t.scale(k, k);
        paths.push_back(t.map(font.pathForGlyph(g.value(0))));
        x += font.advancesForGlyphIndexes(g).value(0).x() * k;
    }
    out.cols = static_cast<int>(std::ceil(x + margin));
    out.rows = static_cast<int>(std::ceil(base + 0.6 * digit_height + margin));
    QImage img(out.cols, out.rows, QImage::Format_Grayscale8);
    img.fill(255);
    {
        // The block ends the painter before the image's rows are read.
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        for (const QPainterPath& path : paths) p.drawPath(path);
    }
    out.grey.resize(static_cast<std::size_t>(out.rows) * out.cols);
    // Copied row by row, since QImage pads its scan lines to multiples of four bytes and grey has
    // no padding.
    for (int r = 0; r < out.rows; ++r) std::copy_n(img.constScanLine(r), out.cols, out.grey.begin() + static_cast<std::ptrdiff_t>(r) * out.cols);
    for (const QPainterPath& path : paths) {
        if (path.isEmpty()) {
            out.columns.emplace_back(-1, -1);
            continue;
        }
        const QRectF b = path.boundingRect();
        // Ink from 10.2 to 17.6 gives columns 10 and 17; a right edge at exactly 18 gives 17 too.
        out.columns.emplace_back(static_cast<int>(std::floor(b.left())), static_cast<int>(std::ceil(b.right())) - 1);
    }
    return out;
}
