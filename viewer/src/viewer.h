// viewer.h - vimo: shows one portable bitmap, grey map or colour map with
// square, crisp pixels; zooms with + and - and the mouse wheel.
#ifndef VIMO_VIEWER_H
#define VIMO_VIEWER_H

#include <QImage>
#include <QScrollArea>
#include <QString>

class Canvas;

class Viewer : public QScrollArea {
    Q_OBJECT
public:
    // Shows image, read from the file path (its name goes into the title).
    Viewer(const QImage& image, const QString& path, QWidget* parent = nullptr);

    double zoom() const { return zoom_; }
    bool fitting() const { return fitting_; }
    // The largest zoom at which the whole image fits the viewport: a whole
    // number from 1 up, or 1/n below.
    double fit_zoom() const;
    void zoom_in();
    void zoom_out();
    void fit();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Sets the zoom, keeping the image point under the viewport point anchor still.
    void set_zoom(double zoom, QPoint anchor);
    // The next zoom step up or down from the present zoom.
    double next_zoom(bool up) const;
    void step_zoom(bool up, QPoint anchor);
    void update_title();

    QString name_;
    Canvas* canvas_;
    QSize image_size_;
    double zoom_ = 1.0;
    bool fitting_ = true;
};

// Reads the image file; a null image and the reason in *error when it can't.
QImage read_image(const QString& path, QString* error);

// The answer to "--help" or "--version" as the only argument, printed on
// standard output before any window exists (so it needs no screen): the
// exit status 0.  -1 for any other command line.  A file of either name is
// shown when named "./--help".
int vimo_information(int argc, char* argv[]);

// The program: vimo IMAGE.  With interactive false (no screen to show it on)
// a failure is reported on standard error instead of a message box.  Returns
// the exit status: 0 after the window is closed, 1 without an argument or
// when the file can't be shown.
int vimo_main(const QStringList& arguments, bool interactive);

#endif
