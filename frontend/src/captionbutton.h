// captionbutton.h - a push button whose caption wraps.
#ifndef BRIVANE_CAPTIONBUTTON_H
#define BRIVANE_CAPTIONBUTTON_H

#include <QPushButton>

// The main window's buttons are narrow; a caption that doesn't fit on one
// line breaks between words onto further lines, centred.
class CaptionButton : public QPushButton {
    Q_OBJECT

public:
    CaptionButton(const QString& caption, QWidget* parent);

    // Where the caption is drawn, and how.
    QRect caption_rect() const;
    static constexpr int kCaptionFlags = Qt::AlignCenter | Qt::TextWordWrap;

protected:
    void paintEvent(QPaintEvent* event) override;
};

#endif
