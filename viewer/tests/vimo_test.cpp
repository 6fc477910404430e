// vimo_test.cpp - the viewer window (fit, zoom, title, closing keys), the
// image reader on every portable format, and the program on a file and on
// files it can't show.
#include <gtest/gtest.h>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWheelEvent>

#include "viewer.h"

namespace {

// The QFile is destroyed on return, which flushes and closes it, so the bytes are on disk before
// the caller opens the returned path. Writing the same name twice replaces the content.
QString write_file(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

// sendEvent delivers at once rather than queueing, so the caller can check the zoom or visibility
// on its next line. The viewer chooses by key code; text only makes the event complete.
void press(QWidget* w, int key, const QString& text = {}) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &event);
}

// Callers pass the viewport, because wheelEvent takes the position as a viewport point for its
// zoom anchor. Only the sign of delta matters to the viewer: above zero zooms in, below zooms out.
void wheel(QWidget* w, int delta) {
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QWheelEvent event(at, w->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &event);
}

// A 4 x 3 bit map: a plain P1 file.
const QByteArray kBitmap = "P1\n# a comment\n4 3\n1 0 0 1\n0 1 1 0\n1 0 0 1\n";

}  // namespace

TEST(ReadImage, ReadsEveryPortableFormat) {
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QByteArray bytes;
        QSize size;
        QRgb first;  // top left pixel
    };
    // Binary samples carry explicit lengths because they may hold zero bytes, at which a plain C
    // string would end. A set bit is black in P1 and P4, but sample 1 of MAXVAL 1 is white in the
    // PAM, hence the opposite first pixels.
    const Case cases[] = {
        {"p1.pbm", kBitmap, {4, 3}, qRgb(0, 0, 0)},
        {"p2.pgm", "P2\n2 1\n255\n0 255\n", {2, 1}, qRgb(0, 0, 0)},
        {"p3.ppm", "P3\n1 1\n255\n255 0 0\n", {1, 1}, qRgb(255, 0, 0)},
        {"p4.pbm", QByteArray("P4\n8 1\n", 7) + QByteArray(1, '\x80'), {8, 1}, qRgb(0, 0, 0)},
        {"p5.pgm", QByteArray("P5\n2 1\n255\n", 11) + QByteArray("\xff\x00", 2), {2, 1}, qRgb(255, 255, 255)},
        {"p6.ppm", QByteArray("P6\n1 1\n255\n", 11) + QByteArray("\x00\x00\xff", 3), {1, 1}, qRgb(0, 0, 255)},
        // The name of Display's temporary file says nothing of its format.
        {"x.tmp", "P2\n#origin 0 0\n2 1 255\n255 0 \n", {2, 1}, qRgb(255, 255, 255)},
        // Beyond the toolkit's readers: a plain bit map whose bits run
        // together, and the PAM that pamthreshold writes.
        {"runs.pbm", "P1\n4 1\n1010\n", {4, 1}, qRgb(0, 0, 0)},
        {"bw.pam",
         QByteArray("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\nENDHDR\n\x01\x00", 69),
         {2, 1},
         qRgb(255, 255, 255)},
    };
    for (const Case& c : cases) {
        // Names the sample in a failure message, since all of them share the same checks.
        SCOPED_TRACE(c.name);
        QString error;
        const QImage image = read_image(write_file(dir, c.name, c.bytes), &error);
        ASSERT_FALSE(image.isNull()) << error.toStdString();
        EXPECT_EQ(image.size(), c.size);
        // The mask drops the alpha byte, so just the colour counts, whatever pixel format the
        // reader chose.
        EXPECT_EQ(image.pixel(0, 0) & 0xffffff, c.first & 0xffffff);
    }
}

TEST(ReadImage, NamesTheFileThatCantBeShown) {
    QTemporaryDir dir;
    QString error;
    EXPECT_TRUE(read_image(dir.filePath("missing.pbm"), &error).isNull());
    EXPECT_TRUE(error.contains("missing.pbm") && error.contains("does not exist")) << error.toStdString();
    // This file exists, so it passes the existence check and is refused only after both the
    // toolkit and the loader of scans have tried it.
    const QString junk = write_file(dir, "junk.pbm", "this is no image");
    EXPECT_TRUE(read_image(junk, &error).isNull());
    EXPECT_TRUE(error.contains("junk.pbm") && error.contains("can't be shown")) << error.toStdString();
}

TEST(Viewer, FitsZoomsAndNamesTheImageInItsTitle) {
    QTemporaryDir dir;
    const QString path = write_file(dir, "four.pbm", kBitmap);
    QString error;
    Viewer viewer(read_image(path, &error), path);
    viewer.resize(410, 300);
    // A hidden widget gets its resize event when shown. Until then the zoom is the one fitted to
    // the constructor's 800 x 600.
    viewer.show();
    // 4 x 3 pixels into about 410 x 300: whole pixels of 100.
    EXPECT_TRUE(viewer.fitting());
    EXPECT_DOUBLE_EQ(viewer.zoom(), 100.0);
    EXPECT_EQ(viewer.windowTitle(), "four.pbm - 4 x 3 - 10000% - vimo");
    // 100 lies past the listed steps, so + gives ceil(100 * 1.25) = 125. The two - presses below
    // then give 100 and 80.
    press(&viewer, Qt::Key_Plus, "+");
    EXPECT_GT(viewer.zoom(), 100.0);
    EXPECT_FALSE(viewer.fitting());
    press(&viewer, Qt::Key_Minus, "-");
    press(&viewer, Qt::Key_Minus, "-");
    EXPECT_LT(viewer.zoom(), 100.0);
    const double before = viewer.zoom();
    wheel(viewer.viewport(), 120);
    EXPECT_GT(viewer.zoom(), before);
    // From 80 the wheel went up to 100, and floor(100 / 1.25) returns to exactly 80.
    wheel(viewer.viewport(), -120);
    EXPECT_DOUBLE_EQ(viewer.zoom(), before);
    EXPECT_TRUE(viewer.windowTitle().startsWith("four.pbm - 4 x 3 - "));
    // A window that grows keeps the image fitted once fitting is asked for again.
    press(&viewer, Qt::Key_F, "f");
    viewer.resize(810, 700);
    // Lets any resize work still queued reach the viewer before the zoom is read.
    QApplication::processEvents();
    EXPECT_DOUBLE_EQ(viewer.zoom(), viewer.fit_zoom());
    EXPECT_DOUBLE_EQ(viewer.zoom(), 202.0);  // 810 / 4, whole
}

TEST(Viewer, ShrinksALargeImageByAWholeFactor) {
    QImage big(1000, 500, QImage::Format_Grayscale8);
    big.fill(255);
    Viewer viewer(big, "big.pgm");
    viewer.resize(300, 300);
    viewer.show();
    // 300 / 1000 is 0.3, and 1 / 0.3 rounded up is 4, so the zoom is 1/4; 1/3 would be too wide.
    EXPECT_DOUBLE_EQ(viewer.zoom(), 1.0 / 4);
    EXPECT_EQ(viewer.windowTitle(), "big.pgm - 1000 x 500 - 25% - vimo");
    // Zooming stops at both ends instead of vanishing or growing without bound.
    for (int i = 0; i < 40; ++i) press(&viewer, Qt::Key_Minus, "-");
    // Four presses reach the lowest step, by way of 1/6, 1/8 and 1/16; the rest leave the zoom
    // unchanged.
    EXPECT_DOUBLE_EQ(viewer.zoom(), 1.0 / 32);
    for (int i = 0; i < 80; ++i) press(&viewer, Qt::Key_Plus, "+");
    EXPECT_GE(viewer.zoom(), 24.0);
    // The climb ends at 32, a canvas 32000 pixels wide, because the next step of 40 would pass
    // 32768.
    EXPECT_LE(viewer.zoom() * 1000, 32768.0);
}

TEST(Viewer, EscapeAndQClose) {
    QImage image(2, 2, QImage::Format_Grayscale8);
    image.fill(0);
    for (int key : {int(Qt::Key_Escape), int(Qt::Key_Q)}) {
        Viewer viewer(image, "a.pgm");
        viewer.show();
        // Without this, a window that never opened would pass the check for being closed.
        ASSERT_TRUE(viewer.isVisible());
        press(&viewer, key, key == Qt::Key_Q ? "q" : "");
        EXPECT_FALSE(viewer.isVisible()) << key;
    }
}

TEST(VimoMain, AFileThatCantBeShownGetsAMessageBoxAndStatusOne) {
    QTemporaryDir dir;
    QString shown;
    // Read and dismiss the message box as a user would.
    QTimer::singleShot(200, [&] {
        // The box runs its own event loop inside vimo_main, which blocks until the box closes. The
        // timer is therefore set before the call and fires within that loop.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = box->text();
            box->accept();
        }
    });
    const QString missing = dir.filePath("gone.pbm");
    EXPECT_EQ(vimo_main({"vimo", missing}, true), 1);
    EXPECT_TRUE(shown.contains(missing)) << shown.toStdString();
    // Without a path the program prints its usage and returns before it reads an image.
    EXPECT_EQ(vimo_main({"vimo"}, false), 1);
}

TEST(VimoProgram, StaysOpenOnAFileAndEndsWithStatusOneOnAMissingOne) {
    QTemporaryDir dir;
    QProcess missing;
    missing.start(VIMO_BIN, {dir.filePath("missing.pbm")});
    ASSERT_TRUE(missing.waitForFinished(20000));
    EXPECT_EQ(missing.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(missing.exitCode(), 1);
    // The child inherits the offscreen platform set in main, so it reports on standard error and
    // opens no message box that would hang it.
    EXPECT_TRUE(missing.readAllStandardError().contains("missing.pbm"));

    QProcess viewer;
    viewer.start(VIMO_BIN, {write_file(dir, "four.pbm", kBitmap)});
    ASSERT_TRUE(viewer.waitForStarted(20000));
    // Showing a good file, the viewer waits for its user.
    EXPECT_FALSE(viewer.waitForFinished(1500));
    // waitForFinished also returns false for a process that has already ended, so the state is
    // checked as well.
    EXPECT_EQ(viewer.state(), QProcess::Running);
    viewer.kill();
    viewer.waitForFinished(5000);
}

// The help and version texts need no screen, and a file of such a name is
// still a file.
TEST(VimoProgram, HelpAndVersionWithoutAScreen) {
    QProcessEnvironment bare = QProcessEnvironment::systemEnvironment();
    // main put the offscreen platform into this environment; it is removed so that the texts must
    // appear without any usable display setting.
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) bare.remove(name);
    struct Case {
        const char* argument;
        int status;
        // Compared with the start of the output only; the version entry must change along with
        // ZELK_VERSION.
        QByteArray out_start;
    } cases[] = {{"--help", 0, "Usage: vimo <image>\n"}, {"--version", 0, "vimo 1.0\n"}};
    for (const Case& c : cases) {
        QProcess vimo;
        vimo.setProcessEnvironment(bare);
        vimo.start(VIMO_BIN, {c.argument});
        ASSERT_TRUE(vimo.waitForFinished(20000)) << c.argument;
        EXPECT_EQ(vimo.exitStatus(), QProcess::NormalExit) << c.argument;
        EXPECT_EQ(vimo.exitCode(), c.status) << c.argument;
        EXPECT_TRUE(vimo.readAllStandardOutput().startsWith(c.out_start)) << c.argument;
        EXPECT_EQ(vimo.readAllStandardError(), QByteArray()) << c.argument;
    }
    QTemporaryDir dir;
    QProcess file;
    file.setWorkingDirectory(dir.path());
    // This argument gets past the help check and a QApplication is created, so the offscreen
    // setting is needed again. The directory is empty, so the file is missing and the status is 1.
    file.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    file.start(VIMO_BIN, {"./--help"});
    ASSERT_TRUE(file.waitForFinished(20000));
    EXPECT_EQ(file.exitCode(), 1);
    EXPECT_TRUE(file.readAllStandardError().contains("--help"));
}

int main(int argc, char* argv[]) {
    // Must come before QApplication, which picks its platform when constructed; the programs
    // started by the tests inherit it too.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
