// matrix_png.cpp - the confusion matrix drawn with Qt's painting classes.
#include "matrix_png.h"

#include "toolkit.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>

#include <algorithm>

namespace zelk_tools {

// Paints one fixed-size image from top to bottom: title and axis captions, the column heads, then
// for each digit its label, the sum of its row and the eleven cells. A cell's colour depends on
// its share of the row, so the sum is taken before the cells are drawn. The result of save_png()
// is the result of the function.
bool write_confusion_png(const std::string& path, const Confusion& counts, const std::string& title,
                         std::string& error) {
    // Qt draws text only once its GUI application object exists, so this comes before the first
    // font.
    ensure_toolkit();
    constexpr int kCell = 56, kLeft = 70, kTop = 90, kRight = 20, kBottom = 50;
    // 70 + 11 * 56 + 20 = 706 pixels wide and 90 + 10 * 56 + 50 = 700 high.
    const int width = kLeft + 11 * kCell + kRight, height = kTop + 10 * kCell + kBottom;
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);

    QFont font("DejaVu Sans");
    font.setPixelSize(15);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QRect(0, 6, width, 26), Qt::AlignCenter, QString::fromStdString(title));
    font.setBold(false);
    font.setPixelSize(13);
    p.setFont(font);
    p.drawText(QRect(kLeft, kTop - 52, 11 * kCell, 20), Qt::AlignCenter, QStringLiteral("answer"));
    p.save();
    // The origin moves to the middle of the ten rows, (18, 370), before the turn, so that the text
    // rectangle centred on it reads upwards there; restore() undoes both for what follows.
    p.translate(18, kTop + 5 * kCell);
    p.rotate(-90);
    p.drawText(QRect(-100, -10, 200, 20), Qt::AlignCenter, QStringLiteral("true digit"));
    p.restore();

    for (int a = 0; a < 11; ++a)
        p.drawText(QRect(kLeft + a * kCell, kTop - 28, kCell, 24), Qt::AlignCenter,
                   a < 10 ? QString::number(a) : QStringLiteral("-1"));
    for (int t = 0; t < 10; ++t) {
        p.setPen(Qt::black);
        p.drawText(QRect(kLeft - 32, kTop + t * kCell, 28, kCell), Qt::AlignRight | Qt::AlignVCenter,
                   QString::number(t));
        long row = 0;
        for (const long c : counts[t]) row += c;
        for (int a = 0; a < 11; ++a) {
            const double share = row == 0 ? 0.0 : static_cast<double>(counts[t][a]) / static_cast<double>(row);
            // Right answers in blue, wrong ones in red; the deeper, the larger the share.
            // Wrong answers are rarer: their shade is deepened threefold.
            const double depth = a == t ? share : std::min(1.0, 3.0 * share);
            // A share of 0.25 fades a wrong cell to 63 (depth 0.75), but a right one to 191.
            const int fade = static_cast<int>(255.0 * (1.0 - depth));
            const QColor fill = a == t ? QColor(fade, fade, 255) : QColor(255, fade, fade);
            const QRect cell(kLeft + a * kCell, kTop + t * kCell, kCell, kCell);
            p.fillRect(cell, fill);
            p.setPen(QColor(200, 200, 200));
            p.drawRect(cell);
            if (counts[t][a] != 0) {
                // White digits from a depth above 0.55, which a wrong answer passes at little more
                // than 18 per cent of its row.
                p.setPen(depth > 0.55 ? Qt::white : Qt::black);
                p.drawText(cell, Qt::AlignCenter, QString::number(counts[t][a]));
            }
        }
    }
    p.setPen(Qt::black);
    p.drawText(QRect(kLeft, kTop + 10 * kCell + 8, 11 * kCell, 36), Qt::AlignCenter | Qt::TextWordWrap,
               QStringLiteral("rows: true digit; columns: zelk's answer (-1: undecided); shade: share of the row"));
    p.end();
    return save_png(image, path, error);
}

}  // namespace zelk_tools
