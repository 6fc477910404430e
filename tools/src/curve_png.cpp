// curve_png.cpp - error-reject curves drawn with Qt's painting classes.
//
// The horizontal axis is the share answered, from the lowest share any curve
// reaches (rounded down to a tenth, at most 50 %) to 100 %.  The vertical
// axis, errors per 1,000 answers, is logarithmic (1, 2, 5, 10, ...), so that
// a method of 2 errors in 1,000 and one of 200 both show their shape; no
// error at all lies on the bottom line, marked 0.
#include "curve_png.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QString>

#include <algorithm>
#include <cmath>
#include <vector>

#include "toolkit.h"

namespace zelk_tools {

bool write_curve_png(const std::string& path, const std::vector<NamedCurve>& curves, const std::string& title,
                     std::string& error) {
    ensure_toolkit();
    constexpr int kWidth = 760, kHeight = 520, kLeft = 80, kRight = 190, kTop = 50, kBottom = 60;
    const int plot_w = kWidth - kLeft - kRight, plot_h = kHeight - kTop - kBottom;
    double low = 0.5, top = 10.0;
    for (const NamedCurve& c : curves)
        for (const CurvePoint& p : c.points) {
            low = std::min(low, std::floor(p.share * 10.0) / 10.0);
            top = std::max(top, p.errors_per_1000);
        }
    // Ticks 1, 2, 5 times the powers of ten up to the first at or above the top.
    std::vector<double> ticks;
    for (double power = 1.0; ticks.empty() || ticks.back() < top; power *= 10.0)
        for (const double step : {1.0, 2.0, 5.0})
            if (ticks.empty() || ticks.back() < top) ticks.push_back(step * power);
    top = ticks.back();
    constexpr double kBottom0 = 0.5;  // the value drawn on the bottom line
    auto x_of = [&](double share) { return kLeft + (share - low) / (1.0 - low) * plot_w; };
    auto y_of = [&](double per_1000) {
        const double v = std::max(per_1000, kBottom0);
        return kTop + plot_h - std::log(v / kBottom0) / std::log(top / kBottom0) * plot_h;
    };

    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    QFont font("DejaVu Sans");
    font.setPixelSize(15);
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRect(0, 8, kWidth, 26), Qt::AlignCenter, QString::fromStdString(title));
    font.setBold(false);
    font.setPixelSize(12);
    p.setFont(font);

    // Grid and axes.
    for (int i = 0; i <= 10; ++i) {
        const double share = low + (1.0 - low) * i / 10.0;
        p.setPen(QColor(225, 225, 225));
        p.drawLine(QPointF(x_of(share), kTop), QPointF(x_of(share), kTop + plot_h));
        p.setPen(Qt::black);
        p.drawText(QRectF(x_of(share) - 30, kTop + plot_h + 4, 60, 18), Qt::AlignCenter,
                   QString::number(share * 100.0, 'f', 0) + "%");
    }
    ticks.insert(ticks.begin(), 0.0);
    for (const double per : ticks) {
        p.setPen(QColor(225, 225, 225));
        p.drawLine(QPointF(kLeft, y_of(per)), QPointF(kLeft + plot_w, y_of(per)));
        p.setPen(Qt::black);
        p.drawText(QRectF(kLeft - 60, y_of(per) - 9, 54, 18), Qt::AlignRight | Qt::AlignVCenter,
                   QString::number(per, 'g', 4));
    }
    p.drawRect(QRect(kLeft, kTop, plot_w, plot_h));
    p.drawText(QRect(kLeft, kHeight - 32, plot_w, 20), Qt::AlignCenter, QStringLiteral("share of images answered"));
    p.save();
    p.translate(16, kTop + plot_h / 2.0);
    p.rotate(-90);
    p.drawText(QRect(-150, -10, 300, 20), Qt::AlignCenter, QStringLiteral("errors per 1,000 answers"));
    p.restore();

    const QColor colours[] = {QColor(31, 119, 180),  QColor(214, 39, 40),  QColor(44, 160, 44),
                              QColor(148, 103, 189), QColor(255, 127, 14), QColor(23, 190, 207)};
    p.setClipRect(QRect(kLeft, kTop, plot_w + 1, plot_h + 1));
    for (std::size_t c = 0; c < curves.size(); ++c) {
        QPainterPath line;
        bool first = true;
        for (const CurvePoint& pt : curves[c].points) {
            const QPointF at(x_of(pt.share), y_of(pt.errors_per_1000));
            if (first) line.moveTo(at);
            else line.lineTo(at);
            first = false;
        }
        p.setPen(QPen(colours[c % std::size(colours)], 2.0));
        p.drawPath(line);
    }
    p.setClipping(false);
    for (std::size_t c = 0; c < curves.size(); ++c) {
        const int y = kTop + 10 + static_cast<int>(c) * 22;
        p.setPen(QPen(colours[c % std::size(colours)], 3.0));
        p.drawLine(kLeft + plot_w + 14, y, kLeft + plot_w + 40, y);
        p.setPen(Qt::black);
        p.drawText(QRect(kLeft + plot_w + 46, y - 9, kRight - 50, 18), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromStdString(curves[c].name));
    }
    p.end();
    return save_png(image, path, error);
}

}  // namespace zelk_tools
