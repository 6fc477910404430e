// form1_test.cpp - the main window: its layout and menus, the no-file warning, the
// open command and every method command against stand-in programs in a
// temporary installation folder, and one run of the real zelk.
#include "form1.h"
#include "standins.h"

#include <signal.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QGroupBox>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "captionbutton.h"
#include "form2.h"
#include "textfile.h"

namespace {

const QString kWarning = "ADVERTENCIA: Debe abrir antes el fichero";
const QString kWarningTitle = "Mensaje de Advertencia";
// Plain PBM, 3 wide and 2 high, with a comment line and a closing newline. All of it is ASCII, so
// the image panel must show exactly these characters, header and comment included.
const QByteArray kImage = "P1\n# origen\n3 2\n1 0 1\n0 1 0\n";

// What a message box showed before it was answered.
struct SeenBox {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
};

// Answers every message box that opens while it lives, with its first
// button, and keeps what each one showed.
class BoxWatcher : public QObject {
public:
    // A modal box runs an event loop inside the call that opened it, so a test that clicks a
    // button can't go on to answer the box itself. The 5 ms timer fires in that inner loop and
    // presses the box's button from there, and the test's click then returns.
    BoxWatcher() {
        connect(&timer, &QTimer::timeout, this, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                // A box can still be visible at the next tick after its button was pressed. The
                // "seen" property keeps it from being recorded and pressed twice, so seen.size()
                // counts boxes and not ticks. A property never set reads as false.
                if (!box || !box->isVisible() || box->property("seen").toBool()) continue;
                box->setProperty("seen", true);
                // Recorded before the press, since the box may be gone once its button has been
                // clicked.
                seen.append({box->windowTitle(), box->text(), box->icon(), box->standardButtons()});
                box->buttons().value(0)->click();
            }
        });
        timer.start(5);
    }
    QList<SeenBox> seen;

private:
    // Declared after `seen` and so destroyed before it: no tick can append to a list that has
    // already gone.
    QTimer timer;
};

// What a recorder stand-in was started with.
struct Call {
    QStringList arguments;
    QString folder;
};

Call call_of(const QByteArray& log) {
    QStringList lines = QString::fromLocal8Bit(log).split('\n');
    const int count = lines.value(0).toInt();
    return {lines.mid(1, count), lines.value(count + 1)};
}

QString canonical(const QString& folder) { return QDir(folder).canonicalPath(); }

// A main window over a fresh installation folder that holds a recorder for
// every outside program and an image file with an awkward name.
struct Fixture {
    // First member, so destroyed last: the form goes while its installation folder is still there.
    Installation inst;
    QString image;
    std::unique_ptr<Form1> form;

    Fixture() {
        inst.add_recorder("zirazuvedovu");
        inst.add_recorder("vimo");
        image = inst.path(kAwkwardName);
        inst.add_file(kAwkwardName, kImage);
        form = std::make_unique<Form1>(inst.folder());
    }

    template <class T = QWidget>
    T* get(const char* name) const {
        // Null when no child has this name and type. Most callers use the result unchecked, so a
        // renamed control shows up as a crash of the test and not as a failed comparison.
        return form->findChild<T*>(name);
    }
    // Opens `path` and waits until the launched vector-template stand-in has
    // made its log, so that it has finished before the folder goes away.
    bool open(const QString& path) {
        // A log left by an earlier open would end the wait below at once, and the caller would
        // then read the arguments of the wrong launch.
        QFile::remove(inst.path("zirazuvedovu.log"));
        form->open_file(path);
        return QTest::qWaitFor([this] { return !inst.log("zirazuvedovu").isEmpty(); });
    }

    QAction* item(const char* name) const { return get<QAction>(name); }
    QPlainTextEdit* panel(const char* name) const { return get<QPlainTextEdit>(name); }
    QString method_text() const { return panel("RichTextBox2")->toPlainText(); }
    // The click is delivered directly, so the button's slot has run to its end when this returns.
    // Tests rely on that when they look at boxes or panel texts on the next line.
    void click(const char* button) const { QTest::mouseClick(get<QPushButton>(button), Qt::LeftButton); }
    // Clicks a method button and waits until its recognizer's output is in
    // the method panel.
    bool run_method(const char* button, int timeout = 10000) const {
        // The spy has to exist before the click, since the signal may come during it.
        // QSignalSpy::wait sees only signals that arrive after it is called, hence the look at the
        // count first.
        QSignalSpy finished(form.get(), &Form1::method_finished);
        click(button);
        return finished.count() > 0 || finished.wait(timeout);
    }

    // Shows the window and gives a panel the keyboard focus.
    bool show_with_focus_in(const char* name) {
        // hasFocus() is true only in the active window, so the window must be shown and active
        // before the panel is given the focus. The caller has to check the result: without focus
        // the key tests would prove nothing.
        form->show();
        if (!QTest::qWaitForWindowActive(form.get())) return false;
        panel(name)->setFocus();
        return panel(name)->hasFocus();
    }
};

// The window's controls and menu items, as far as a test looks at them.
struct Snapshot {
    QString frame1, image, method;
    // In the order vimo, zelk, kestren, morvan, as snapshot() fills them. They start disabled;
    // after an open all four are expected to be true.
    QList<bool> items;
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(const Fixture& f) {
    return {f.get<QGroupBox>("Frame1")->title(),
            f.panel("RichTextBox1")->toPlainText(),
            f.method_text(),
            {f.item("vimo")->isEnabled(), f.item("zelk")->isEnabled(), f.item("kestren")->isEnabled(),
             f.item("morvan")->isEnabled()}};
}

}  // namespace

// Qt Test runs the private slots in the order of their declaration. A slot named X_data is no test
// of its own: it makes the rows, and X runs once for each. The class has no data members, so tests
// share only what belongs to the process, such as the current folder and the environment; a
// passing test that changes one of these puts it back.
class Form1Test : public QObject {
    Q_OBJECT

private slots:
    void layout_data();
    void layout();
    void client_area_and_look();
    void captions_read_whole();
    void tab_order();
    void menus_data();
    void menus();

    void guarded_commands_warn_before_open_data();
    void guarded_commands_warn_before_open();
    void disabled_items_ignore_their_shortcuts();

    void open_shows_the_chosen_file();
    void open_cancelled_changes_nothing();
    void opening_a_second_file_follows_it();
    void open_makes_a_relative_path_absolute();
    void open_unreadable_image_file();
    void open_when_the_template_program_is_missing();

    void runner_commands_data();
    void runner_commands();
    void viewer_is_launched();
    void viewer_missing_is_reported();
    void template_results_shown_as_they_are();

    void shortcuts_reach_their_items_from_a_panel_data();
    void shortcuts_reach_their_items_from_a_panel();
    void salir_closes_the_window();

    void real_zelk_on_a_real_digit();
    void hanging_children_data();
    void hanging_children();
    void a_newer_command_ends_the_running_one();
    void the_waiting_panel_counts_the_seconds();
    void template_results_in_the_users_cache_data();
    void template_results_in_the_users_cache();
    void help_and_version_without_a_screen();
    void command_line_opens_the_file_data();
    void command_line_opens_the_file();
};

// Positions are relative to the container named in the row, not to the window. RichTextBox2 at (8,
// 16) inside Frame2 at (448, 16) is therefore at (456, 32) in the client area. A twip is 1/1440
// inch, so at 96 dots per inch 15 twips make one pixel: x = 448 stands for 6720 twips.
void Form1Test::layout_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("container");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("geometry");

    // Twips of the window description, divided by 15.
    QTest::newRow("Frame2") << "Frame2"
                            << "client"
                            << "Metodo" << QRect(448, 16, 329, 505);
    QTest::newRow("RichTextBox2") << "RichTextBox2"
                                  << "Frame2"
                                  << "" << QRect(8, 16, 313, 481);
    QTest::newRow("Frame1") << "Frame1"
                            << "client"
                            << "Imagenes" << QRect(8, 16, 313, 505);
    QTest::newRow("RichTextBox1") << "RichTextBox1"
                                  << "Frame1"
                                  << "" << QRect(8, 16, 297, 481);
    QTest::newRow("Command5") << "Command5"
                              << "client"
                              << "Base de Datos" << QRect(336, 376, 97, 41);
    QTest::newRow("Command4") << "Command4"
                              << "client"
                              << "Plantillas del Vector" << QRect(336, 304, 97, 41);
    QTest::newRow("Command3") << "Command3"
                              << "client"
                              << "Deficiencias Convexas" << QRect(336, 232, 97, 41);
    QTest::newRow("Command2") << "Command2"
                              << "client"
                              << "Contorno del Caracter" << QRect(336, 160, 97, 41);
    QTest::newRow("Command1") << "Command1"
                              << "client"
                              << "Visualizar" << QRect(336, 88, 97, 41);
}

void Form1Test::layout() {
    QFETCH(QString, name);
    QFETCH(QString, container);
    QFETCH(QString, caption);
    QFETCH(QRect, geometry);
    Fixture f;
    f.form->show();
    f.form->resize(1000, 700);  // the layout is fixed: resizing moves nothing
    QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));

    QWidget* w = f.get(name.toLatin1());
    QVERIFY(w);
    // "client" is the object name of the window's central widget, so this also tells a control
    // placed in a frame from one placed directly on the window.
    QCOMPARE(w->parentWidget()->objectName(), container);
    QCOMPARE(w->geometry(), geometry);
    QVERIFY(w->isVisible());
    QVERIFY(w->isEnabled());
    // The control's type decides where its caption is looked for: the title of a group box, the
    // text of a button. A panel has no caption, and its text must be empty at start.
    if (auto* frame = qobject_cast<QGroupBox*>(w)) QCOMPARE(frame->title(), caption);
    if (auto* button = qobject_cast<QPushButton*>(w)) QCOMPARE(button->text(), caption);
    if (auto* panel = qobject_cast<QPlainTextEdit*>(w)) QCOMPARE(panel->toPlainText(), QString());
    QCOMPARE(w->toolTip(), name == "Command1" ? QString("Visualiza la imagen") : QString());
}

void Form1Test::client_area_and_look() {
    Fixture f;
    f.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
    QCOMPARE(f.form->objectName(), QString("Form1"));
    QCOMPARE(f.form->windowTitle(), QString("Quillon"));
    // The size of the central widget, so the menu bar and the window's borders are not counted.
    // The lowest control of the layout ends at y = 16 + 505 = 521 and the rightmost at x = 448 +
    // 329 = 777, both inside it.
    QCOMPARE(f.form->centralWidget()->size(), QSize(792, 554));

    const QColor button_face = QApplication::palette().color(QPalette::Button);
    for (const char* name : {"RichTextBox1", "RichTextBox2"}) {
        QPlainTextEdit* panel = f.panel(name);
        // The panels take the grey of the buttons as their background, not the usual colour of a
        // text field. It is read from the palette, so the check holds under any theme.
        QCOMPARE(panel->palette().color(QPalette::Base), button_face);
        QCOMPARE(panel->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QVERIFY(panel->verticalScrollBar()->isVisible());
        QCOMPARE(panel->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        // QApplication::font(panel) is the default for this class of widget, so equality means
        // that the panel has no font of its own.
        QCOMPARE(panel->font(), QApplication::font(panel));
    }
    QVERIFY(f.form->chosen_image().isEmpty());
    QVERIFY(!f.form->image_chosen());
}

void Form1Test::captions_read_whole() {
    // Each caption, wrapped as the button draws it, fits inside the area the
    // style leaves for it: on one line, or on two when one is too narrow (as
    // for "Contorno del Caracter" in the default font).
    Fixture f;
    f.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
    for (const char* name : {"Command1", "Command2", "Command3", "Command4", "Command5"}) {
        auto* button = f.get<CaptionButton>(name);
        QVERIFY(button);
        const QRect area = button->caption_rect();
        const QFontMetrics metrics(button->font());
        // boundingRect lays the text out with the flags the button itself draws with, so word wrap
        // falls in the same places as on the button. Other flags here would measure a caption
        // nobody sees.
        const QRect drawn = metrics.boundingRect(area, CaptionButton::kCaptionFlags, button->text());
        QVERIFY2(area.contains(drawn), name);
        // n lines of text are n line spacings high less one leading, because no leading follows
        // the last line. Adding it back makes the division exact: with a line spacing of 16 and a
        // leading of 1, two lines are 31 high and (31 + 1) / 16 = 2.
        const int lines = (drawn.height() + metrics.leading()) / metrics.lineSpacing();
        // Wrapping is expected just where it is needed: a caption wider than the area takes two
        // lines, and one that fits must not be broken.
        if (metrics.horizontalAdvance(button->text()) > area.width()) QVERIFY2(lines == 2, name);
        else QVERIFY2(lines == 1, name);
    }
}

void Form1Test::tab_order() {
    Fixture f;
    QStringList order;
    QWidget* w = f.get("Command1");
    // The focus chain is a ring of all the window's widgets, labels and frames included, so the
    // walk ends when it is back at Command1. Only those that take the focus by the Tab key are
    // kept.
    do {
        if (w->focusPolicy() & Qt::TabFocus) order << w->objectName();
        w = w->nextInFocusChain();
    } while (w != f.get("Command1"));
    QCOMPARE(order,
             QStringList({"Command1", "Command2", "Command3", "Command4", "Command5", "RichTextBox1", "RichTextBox2"}));

    f.form->show();
    QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
    // With nothing focused by the test, the window gives the focus to the first control of the
    // order when it becomes active.
    QCOMPARE(QApplication::focusWidget(), f.get("Command1"));
}

void Form1Test::menus_data() {
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("title");
    // Per item: object name, caption ("-" for a separator), shortcut,
    // enabled after load.
    QTest::addColumn<QStringList>("items");

    QTest::newRow("Arch") << "Arch"
                          << "&Archivo" << QStringList{"open|&Abrir|Ctrl+A|1", "linea1|-||1", "sal|&Salir|Ctrl+S|1"};
    // The 0 at the end marks the four items that need an image: they are disabled until a file is
    // opened. A separator has no shortcut and counts as enabled, hence "linea2|-||1".
    QTest::newRow("metodo") << "metodo"
                            << "&Metodos"
                            << QStringList{
                                   "vimo|&Visualizar|Ctrl+V|0", "linea2|-||1", "zelk|&Contorno del caracter|Ctrl+C|0",
                                   "kestren|&Deficiencias Convexas|Ctrl+D|0", "morvan|&Plantillas del Vector|Ctrl+P|0"};
}

void Form1Test::menus() {
    QFETCH(QString, menu);
    QFETCH(QString, title);
    QFETCH(QStringList, items);
    Fixture f;
    QStringList menus;
    // Each entry of the menu bar must have a menu of its own, as its name is read without a check.
    // Comparing the whole list also catches an extra menu or a changed order.
    for (QAction* a : f.form->menuBar()->actions()) menus << a->menu()->objectName();
    QCOMPARE(menus, QStringList({"Arch", "metodo"}));

    auto* m = f.get<QMenu>(menu.toLatin1());
    QVERIFY(m);
    QCOMPARE(m->title(), title);
    QVERIFY(m->menuAction()->isEnabled());
    QStringList got;
    // toString() gives the portable form of a shortcut, "Ctrl+A", whatever the language of the
    // system, so the rows can hold plain text.
    for (QAction* a : m->actions())
        got << QStringList{a->objectName(), a->isSeparator() ? "-" : a->text(), a->shortcut().toString(),
                           a->isEnabled() ? "1" : "0"}
                   .join('|');
    QCOMPARE(got, items);
}

void Form1Test::guarded_commands_warn_before_open_data() {
    QTest::addColumn<QString>("button");
    QTest::newRow("Visualizar") << "Command1";
    QTest::newRow("Contorno del Caracter") << "Command2";
    QTest::newRow("Deficiencias Convexas") << "Command3";
    QTest::newRow("Plantillas del Vector") << "Command4";
}

void Form1Test::guarded_commands_warn_before_open() {
    QFETCH(QString, button);
    Fixture f;
    // Every program and results file a command could use is in place, so one that went ahead
    // without an image would leave a trace: a log, or "salida" or "resultados" in the method
    // panel. Without them, a silent failure would look like the warning doing its work.
    f.inst.add_recorder("zelk", "salida");
    f.inst.add_recorder("zorivoriruziz", "salida");
    f.inst.add_file("salida.txt", "resultados");
    f.form->show();
    const Snapshot before = snapshot(f);

    BoxWatcher boxes;
    f.click(button.toLatin1());
    QCOMPARE(boxes.seen.size(), 1);
    QCOMPARE(boxes.seen[0].title, kWarningTitle);
    QCOMPARE(boxes.seen[0].text, kWarning);
    QCOMPARE(boxes.seen[0].icon, QMessageBox::Warning);
    QCOMPARE(boxes.seen[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(snapshot(f) == before);
    // A program is started without waiting for it, so its log could appear after the click has
    // returned. The pause gives a wrongly started one time to write it.
    QTest::qWait(200);
    for (const char* program : {"zelk", "zorivoriruziz", "vimo", "zirazuvedovu"})
        QVERIFY2(f.inst.log(program).isEmpty(), program);
}

void Form1Test::disabled_items_ignore_their_shortcuts() {
    Fixture f;
    f.inst.add_recorder("zelk", "salida");
    f.inst.add_recorder("zorivoriruziz", "salida");
    f.inst.add_file("salida.txt", "resultados");
    QVERIFY(f.show_with_focus_in("RichTextBox2"));

    BoxWatcher boxes;
    // With its item disabled, Panel::event passes over the shortcut and the key stays with the
    // text editor, where Ctrl+V and Ctrl+C have meanings of their own. No command may run and no
    // warning may open.
    for (Qt::Key key : {Qt::Key_V, Qt::Key_C, Qt::Key_D, Qt::Key_P})
        QTest::keyClick(f.panel("RichTextBox2"), key, Qt::ControlModifier);
    QTest::qWait(200);
    QCOMPARE(boxes.seen.size(), 0);
    // Not compared with the text from before, because Ctrl+V may paste whatever the clipboard
    // holds. Only the texts that a command would have produced are ruled out.
    QVERIFY(f.method_text() != "salida" && f.method_text() != "resultados");
    for (const char* program : {"zelk", "zorivoriruziz", "vimo"}) QVERIFY2(f.inst.log(program).isEmpty(), program);
}

void Form1Test::open_shows_the_chosen_file() {
    Fixture f;
    QStringList filters;
    // Takes the place of the file dialog, which a test couldn't answer, and keeps the filter it
    // was asked with. One entry in `filters` at the end also means that the user is asked just
    // once.
    f.form->set_file_chooser([&](QWidget*, const QString& filter) {
        filters << filter;
        return f.image;
    });
    // Some text to lose: the panel must hold a single space after the open, not the output that
    // belonged to the image before.
    f.panel("RichTextBox2")->setPlainText("anterior");

    f.form->open_Click();
    QCOMPARE(filters, QStringList({"texto (*.pbm)"}));
    QCOMPARE(f.form->chosen_image(), f.image);
    QVERIFY(f.form->image_chosen());
    QCOMPARE(snapshot(f), (Snapshot{"Imagen " + f.image, QString::fromLatin1(kImage), " ", {true, true, true, true}}));
    // The vector-template program gets the path whole and runs in the
    // installation folder.
    QTRY_VERIFY(!f.inst.log("zirazuvedovu").isEmpty());
    const Call call = call_of(f.inst.log("zirazuvedovu"));
    QCOMPARE(call.arguments, QStringList({f.image}));
    QCOMPARE(call.folder, canonical(f.inst.folder()));
}

void Form1Test::open_cancelled_changes_nothing() {
    Fixture f;
    // The chooser holds this by reference, so changing it changes the next answer. Empty means
    // that the user cancelled.
    QString answer;
    f.form->set_file_chooser([&](QWidget*, const QString&) { return answer; });

    const Snapshot at_start = snapshot(f);
    f.form->open_Click();
    QVERIFY(snapshot(f) == at_start);
    QVERIFY(!f.form->image_chosen());

    answer = f.image;
    f.form->open_Click();
    f.panel("RichTextBox2")->setPlainText("salida del metodo");
    const Snapshot opened = snapshot(f);
    // The launch made by the first open has to finish before its log is removed. Removed too
    // early, the log would be written afterwards and be taken for a launch by the cancelled open
    // below.
    QTRY_VERIFY(!f.inst.log("zirazuvedovu").isEmpty());
    QFile::remove(f.inst.path("zirazuvedovu.log"));

    answer.clear();
    f.form->open_Click();
    QVERIFY(snapshot(f) == opened);
    QCOMPARE(f.form->chosen_image(), f.image);
    QTest::qWait(200);
    QVERIFY(f.inst.log("zirazuvedovu").isEmpty());
}

void Form1Test::opening_a_second_file_follows_it() {
    Fixture f;
    f.inst.add_recorder("zelk", "perfiles");
    const QString second = f.inst.path("segunda imagen.pbm");
    f.inst.add_file("segunda imagen.pbm", "P1\n1 1\n1\n");

    QVERIFY(f.open(f.image));
    QVERIFY(f.run_method("Command2"));
    QCOMPARE(f.method_text(), QString("perfiles"));
    QCOMPARE(call_of(f.inst.log("zirazuvedovu")).arguments, QStringList({f.image}));

    // The profile text of the first image must go with the image: the method panel is back to one
    // space, and the next method run gets the second path.
    QVERIFY(f.open(second));
    QCOMPARE(snapshot(f), (Snapshot{"Imagen " + second, "P1\n1 1\n1\n", " ", {true, true, true, true}}));
    QCOMPARE(call_of(f.inst.log("zirazuvedovu")).arguments, QStringList({second}));
    QVERIFY(f.run_method("Command2"));
    QCOMPARE(call_of(f.inst.log("zelk")).arguments, QStringList({second}));
}

void Form1Test::open_makes_a_relative_path_absolute() {
    Fixture f;
    const QString here = QDir::currentPath();
    QVERIFY(QDir::setCurrent(f.inst.folder()));
    QVERIFY(f.open("imagen.pbm"));
    // Set back before the comparison, since a failed one leaves the function at once and the
    // following tests would run in a folder that is about to be deleted.
    QDir::setCurrent(here);
    QCOMPARE(f.form->chosen_image(), QDir(f.inst.folder()).absoluteFilePath("imagen.pbm"));
}

void Form1Test::open_unreadable_image_file() {
    Fixture f;
    // Missing, a FIFO nobody writes to, a folder and a device without end:
    // each says so at once.
    const QString fifo = f.inst.path("tubo.pbm");
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here. load_text
    // opens with O_NONBLOCK and then refuses it because it is not a regular file.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QVERIFY(QDir(f.inst.folder()).mkdir("carpeta.pbm"));
    // The four paths fail at different steps of load_text: the missing file at open(), while the
    // FIFO, the folder and /dev/zero can all be opened and are turned away by the S_ISREG check.
    // Reading /dev/zero would never reach an end.
    for (const QString& path : {f.inst.path("no existe.pbm"), fifo, f.inst.path("carpeta.pbm"), QString("/dev/zero")}) {
        QVERIFY2(f.open(path), qPrintable(path));
        QCOMPARE(f.panel("RichTextBox1")->toPlainText(), QString("No se pudo leer el fichero %1.").arg(path));
        // An unreadable file still counts as chosen: it is in the title, the commands are enabled
        // and the vector-template program has been started, or open() would have returned false.
        QCOMPARE(f.get<QGroupBox>("Frame1")->title(), "Imagen " + path);
        QVERIFY(f.item("zelk")->isEnabled());
    }
    // A regular file longer than the bound shows its first bytes.
    const QString big = f.inst.path("grande.pbm");
    QFile out(big);
    QVERIFY(out.open(QIODevice::WriteOnly));
    QVERIFY(out.write("P1\n") == 3);
    // Extends the file with zero bytes to 16777216 + 100 and keeps the first three. load_text
    // gives one character per byte, zeros too, so exactly 16777216 characters come back.
    QVERIFY(out.resize(TEXT_FILE_LIMIT + 100));
    out.close();
    const QString text = load_text(big);
    QCOMPARE(text.size(), TEXT_FILE_LIMIT);
    QVERIFY(text.startsWith("P1\n"));
}

void Form1Test::open_when_the_template_program_is_missing() {
    Fixture f;
    QFile::remove(f.inst.path("zirazuvedovu"));
    BoxWatcher boxes;
    // Not the fixture's open(), which would wait for a log that no program is there to write.
    f.form->open_file(f.image);
    QCOMPARE(boxes.seen.size(), 1);
    QCOMPARE(boxes.seen[0].title, kWarningTitle);
    QCOMPARE(boxes.seen[0].text, QString("No se pudo iniciar el programa %1.").arg(f.inst.path("zirazuvedovu")));
    QCOMPARE(boxes.seen[0].icon, QMessageBox::Warning);
    // The file is open all the same.
    QCOMPARE(snapshot(f), (Snapshot{"Imagen " + f.image, QString::fromLatin1(kImage), " ", {true, true, true, true}}));
}

void Form1Test::runner_commands_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QByteArray>("script");  // empty: no program at all
    QTest::addColumn<QString>("expected");

    // 700 lines of 17 bytes are 11900 bytes, more than the runner keeps. The first 10240 are 602
    // whole lines (10234 bytes) and "012345" of the next, so the cut falls inside a line.
    const QString lines = QString("0123456789abcdef\n").repeated(700);
    for (const auto& entry : {std::pair{"Command2", "zelk"}, {"Command3", "zorivoriruziz"}}) {
        const char* const button = entry.first;
        const char* const program = entry.second;
        // Returns the row with its first two columns filled; each call below streams in the script
        // and the expected text.
        auto row = [&](const char* what) -> QTestData& {
            return QTest::addRow("%s %s", program, what) << QString(button) << QString(program);
        };
        row("known text") << QByteArray("printf 'Found a 7\\nTHE NUMBER WAS 7\\n'") << "Found a 7\nTHE NUMBER WAS 7\n";
        // run_child hands the bytes over unchanged, so turning CR LF into a single line end is the
        // window's part.
        row("CR LF pairs are line ends") << QByteArray("printf 'uno\\r\\ndos\\r\\n'") << "uno\ndos\n";
        // Octal 355 is 0xED and octal 351 is 0xE9, the Latin-1 codes of the two accented letters.
        // Neither is valid UTF-8 in this place, so decoding the output as UTF-8 would fail the
        // row.
        row("bytes shown as Latin-1") << QByteArray("printf 'd\\355gito \\351'") << "d\u00edgito \u00e9";
        row("more than 10240 bytes") << QByteArray("yes 0123456789abcdef | head -c 20000") << lines.left(10240);
        // Far more than a pipe holds (64 KiB by default on Linux). A runner that stopped reading
        // at its limit would leave the child blocked in its write until the time limit, and the
        // text would not be the plain output expected here.
        row("a megabyte") << QByteArray("yes 0123456789abcdef | head -c 1048576") << lines.left(10240);
        row("only standard error") << QByteArray("echo fallo >&2") << "";
        // The exit status is not shown: a program that fails but has written something gives just
        // what it wrote.
        row("non-zero exit") << QByteArray("echo salida; exit 3") << "salida\n";
        // 2 is ENOENT, the error number that posix_spawn returns for a path that doesn't exist;
        // run_child puts it at the end of its text.
        row("program missing") << QByteArray() << "Error: CreateProcess failed. 2";
    }
}

void Form1Test::runner_commands() {
    QFETCH(QString, button);
    QFETCH(QString, program);
    QFETCH(QByteArray, script);
    QFETCH(QString, expected);
    Fixture f;
    // The added first line writes the argument count, the arguments and the folder to the
    // program's log, in the layout call_of reads. Its output goes to that file only, so the panel
    // gets nothing but what the row's script prints.
    if (!script.isEmpty())
        f.inst.add_script(program, "{ printf '%s\\n' \"$#\" \"$@\"; pwd -P; } > \"$0.log\"\n" + script + "\n");
    QVERIFY(f.open(f.image));
    // A marker in the other panel: a method command may write to the method panel only.
    f.panel("RichTextBox1")->setPlainText("imagen");

    QVERIFY(f.run_method(button.toLatin1()));
    QCOMPARE(f.method_text(), expected);
    QCOMPARE(f.panel("RichTextBox1")->toPlainText(), QString("imagen"));
    if (!script.isEmpty()) {
        const Call call = call_of(f.inst.log(program));
        QCOMPARE(call.arguments, QStringList({f.image}));
        QCOMPARE(call.folder, canonical(f.inst.folder()));
    }
}

void Form1Test::viewer_is_launched() {
    Fixture f;
    QVERIFY(f.open(f.image));
    f.panel("RichTextBox2")->setPlainText("salida");
    const Snapshot before = snapshot(f);

    f.click("Command1");
    // Starting the viewer changes nothing in the window, not even the output of an earlier method.
    QVERIFY(snapshot(f) == before);
    QTRY_VERIFY(!f.inst.log("vimo").isEmpty());
    const Call call = call_of(f.inst.log("vimo"));
    QCOMPARE(call.arguments, QStringList({f.image}));
    QCOMPARE(call.folder, canonical(f.inst.folder()));
    // The path reaches vimo as one argument and through no command processor, so nothing in the
    // image's name can act as a command and make a file here.
    QVERIFY(!QFile::exists(f.inst.path("HACKED")));
}

void Form1Test::viewer_missing_is_reported() {
    Fixture f;
    QVERIFY(f.open(f.image));
    // Removed only now, so that opening the file goes as usual and the one box seen comes from the
    // click.
    QFile::remove(f.inst.path("vimo"));
    BoxWatcher boxes;
    f.click("Command1");
    QCOMPARE(boxes.seen.size(), 1);
    QCOMPARE(boxes.seen[0].text, QString("No se pudo iniciar el programa %1.").arg(f.inst.path("vimo")));
    QCOMPARE(boxes.seen[0].icon, QMessageBox::Warning);
}

void Form1Test::template_results_shown_as_they_are() {
    Fixture f;
    // This stand-in leaves its results where the window looks for them.
    f.inst.add_script("zirazuvedovu", "printf 'plantillas de %s\\r\\n' \"$1\" > salida.txt\n");
    // The script above writes no log, so the fixture's open() would wait in vain.
    f.form->open_file(f.image);

    QTRY_VERIFY(QFile::exists(f.inst.path("salida.txt")));
    // The shell creates salida.txt before printf has written to it, so the first click may find it
    // empty. Clicking again until the text is right covers that moment. The CR LF in the file must
    // show as one line end.
    QTRY_VERIFY((f.click("Command4"), f.method_text() == "plantillas de " + f.image + "\n"));

    // The file as it is at the moment of the click.
    f.inst.add_file("salida.txt", "otra vez\xe9");
    // Compared without waiting: this command starts no program, it reads the file within the
    // click.
    f.click("Command4");
    QCOMPARE(f.method_text(), QString("otra vez\u00e9"));

    QFile::remove(f.inst.path("salida.txt"));
    f.click("Command4");
    QCOMPARE(f.method_text(), QString("No se pudo leer el fichero %1.").arg(f.inst.path("salida.txt")));
}

void Form1Test::shortcuts_reach_their_items_from_a_panel_data() {
    QTest::addColumn<QString>("focus");
    QTest::newRow("image panel") << "RichTextBox1";
    QTest::newRow("method panel") << "RichTextBox2";
}

void Form1Test::shortcuts_reach_their_items_from_a_panel() {
    QFETCH(QString, focus);
    Fixture f;
    f.inst.add_recorder("zelk", "perfiles");
    f.inst.add_recorder("zorivoriruziz", "deficiencias");
    f.inst.add_file("salida.txt", "plantillas");
    int chosen = 0;
    f.form->set_file_chooser([&](QWidget*, const QString&) {
        ++chosen;
        return f.image;
    });
    QVERIFY(f.show_with_focus_in(focus.toLatin1()));
    QWidget* panel = f.panel(focus.toLatin1());

    // In a text editor Ctrl+A selects everything. Here it has to open a file: Panel::event ignores
    // the ShortcutOverride event for the shortcut of an enabled item, and Qt then gives the key to
    // that item.
    QTest::keyClick(panel, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(chosen, 1);
    QVERIFY(f.form->image_chosen());
    QTRY_VERIFY(!f.inst.log("zirazuvedovu").isEmpty());
    panel->setFocus();

    QTest::keyClick(panel, Qt::Key_C, Qt::ControlModifier);
    // Retried, because zelk runs while the window goes on. The text from salida.txt further down
    // needs no wait, as it is read at once.
    QTRY_COMPARE(f.method_text(), QString("perfiles"));
    QTest::keyClick(panel, Qt::Key_D, Qt::ControlModifier);
    QTRY_COMPARE(f.method_text(), QString("deficiencias"));
    QTest::keyClick(panel, Qt::Key_P, Qt::ControlModifier);
    QCOMPARE(f.method_text(), QString("plantillas"));
    QTest::keyClick(panel, Qt::Key_V, Qt::ControlModifier);
    // While the log is empty call_of gives no arguments, so the comparison simply goes on failing
    // until vimo has written it.
    QTRY_COMPARE(call_of(f.inst.log("vimo")).arguments, QStringList({f.image}));
    // Neither Ctrl+A nor Ctrl+V may have reached the editor: nothing has been pasted into the
    // image's text.
    QCOMPARE(f.panel("RichTextBox1")->toPlainText(), QString::fromLatin1(kImage));

    QTest::keyClick(panel, Qt::Key_S, Qt::ControlModifier);
    QTRY_VERIFY(!f.form->isVisible());
}

void Form1Test::salir_closes_the_window() {
    Fixture f;
    f.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
    f.item("sal")->trigger();
    QVERIFY(!f.form->isVisible());
}

void Form1Test::real_zelk_on_a_real_digit() {
    Fixture f;
    f.inst.add_copy("zelk", ZELK_BIN);
    f.inst.add_copy("prof.db", ZELK_DB);
    QDir(f.inst.folder()).mkdir("mis imagenes");
    // Spaces and brackets in both parts that the user names, which a path pasted into a command
    // line would not survive.
    const QString image = f.inst.path("mis imagenes/siete (7).pbm");
    QVERIFY(QFile::copy(ZELK_SAMPLES "/seven.pbm", image));

    // Started from a folder without a database: zelk reads the one beside it.
    QTemporaryDir elsewhere;
    const QString here = QDir::currentPath();
    QVERIFY(QDir::setCurrent(elsewhere.path()));
    QVERIFY(f.open(image));
    QVERIFY(f.run_method("Command2"));
    QDir::setCurrent(here);

    // The panel holds zelk's standard output, as a run by hand shows it.
    QProcess by_hand;
    // The same folder as the window gives it, so both runs find the same prof.db and the outputs
    // can be compared character for character.
    by_hand.setWorkingDirectory(f.inst.folder());
    by_hand.start(f.inst.path("zelk"), {image});
    QVERIFY(by_hand.waitForFinished());
    QCOMPARE(f.method_text(), QString::fromLatin1(by_hand.readAllStandardOutput()));

    QStringList lines = f.method_text().split('\n', Qt::SkipEmptyParts);
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty()) lines.removeLast();
    // Checked first because last() needs a list that isn't empty.
    QVERIFY2(!lines.isEmpty(), qPrintable(f.method_text()));
    QVERIFY2(lines.last().startsWith("THE NUMBER WAS 7"), qPrintable(f.method_text()));
}

void Form1Test::hanging_children_data() {
    // Each script writes its process id to "$0.pid" first.
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("expected");  // %1: the program's name
    // The number of seconds is the limit that the test sets, not the time that passed. The
    // sentence has a line of its own after the captured output.
    const QString late = "%1 no terminó en 1 s: se ha detenido.";
    // exec puts sleep in the place of the shell, so the process id written beforehand is that of
    // the program that hangs.
    QTest::newRow("never ends") << QByteArray("exec sleep 600") << late;
    // The output is cut at 10240 bytes, in the middle of a line, so a line end comes before the
    // sentence. Where the output already ends with one, as in the rows with "antes\n", no second
    // is added.
    QTest::newRow("writes without end") << QByteArray("exec yes 0123456789abcdef")
                                        << QString("0123456789abcdef\n").repeated(700).left(10240) + "\n" + late;
    // The pipe reports end of file while the child lives on. The runner must take that as the end
    // of the output only and go on waiting for the child itself.
    QTest::newRow("closes its output and keeps running")
        << QByteArray("echo antes; exec >&-; exec sleep 600") << "antes\n" + late;
    // An ignored signal stays ignored through exec, so SIGTERM does nothing and the child goes
    // only with the SIGKILL that follows after kGrace, about 2 s from the start. The sentence
    // still names the limit of 1 s.
    QTest::newRow("ignores SIGTERM") << QByteArray("trap '' TERM; echo sordo; exec sleep 600") << "sordo\n" + late;
    // The shell dies at the kill, so the sleep after it never starts. The runner has sent no
    // signal itself, and so the ending is reported with the child's signal number, 15, instead of
    // the time limit.
    QTest::newRow("kills itself") << QByteArray("printf antes; kill -TERM $$; sleep 600")
                                  << QString("antes\n%1 terminó por la señal 15 (SIGTERM).");
    QTest::newRow("killed hard") << QByteArray("echo antes; kill -KILL $$")
                                 << QString("antes\n%1 terminó por la señal 9 (SIGKILL).");
}

void Form1Test::hanging_children() {
    QFETCH(QByteArray, script);
    QFETCH(QString, expected);
    for (const char* program : {"zelk", "zorivoriruziz"}) {
        Fixture f;
        f.inst.add_script(program, "echo $$ > \"$0.pid\"\n" + script + "\n");
        f.form->set_time_limit(std::chrono::milliseconds(1000));
        f.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
        QVERIFY(f.open(f.image));

        QSignalSpy finished(f.form.get(), &Form1::method_finished);
        // `program` is a plain character pointer; one side has to be a QString, or the comparison
        // would be between addresses.
        f.click(program == QString("zelk") ? "Command2" : "Command3");
        // The click has returned while the program runs: the window answers
        // and says that it waits.
        QVERIFY(f.form->method_running());
        QCOMPARE(f.method_text(), QString("Esperando a %1...").arg(program));
        // Opening the database window and closing it again while the child hangs shows that the
        // click has not blocked the window's thread, and that the running method is left alone by
        // it.
        f.click("Command5");
        QWidget* database = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<Form2*>(w) != nullptr && w->isVisible()) database = w;
        QVERIFY(database != nullptr);
        QVERIFY(f.form->method_running());
        database->close();
        // Well above the longest case, the 1 s limit plus the 1 s between SIGTERM and SIGKILL.
        QVERIFY(finished.wait(10000));
        QCOMPARE(f.method_text(), expected.arg(program));
        QVERIFY(!f.form->method_running());

        // The program is gone.
        bool is_pid = false;
        QFile pid_file(f.inst.path(QString(program) + ".pid"));
        QVERIFY(pid_file.open(QIODevice::ReadOnly));
        const int child = pid_file.readAll().trimmed().toInt(&is_pid);
        // 0 or a negative number would make kill() address a whole process group, and a text that
        // isn't a number reads as 0.
        QVERIFY(is_pid && child > 0);
        // Signal 0 sends nothing and only asks whether the process exists. A child that has ended
        // but has not been waited for still exists in this sense, so ESRCH also shows that the
        // runner has collected it.
        QVERIFY(::kill(child, 0) != 0 && errno == ESRCH);
    }
}

void Form1Test::a_newer_command_ends_the_running_one() {
    Fixture f;
    f.inst.add_script("zelk", "echo $$ > \"$0.pid\"\nexec sleep 600\n");
    f.inst.add_recorder("zorivoriruziz", "deficiencias");
    QVERIFY(f.open(f.image));
    f.click("Command2");
    QVERIFY(f.form->method_running());
    // Without this wait the second command could end zelk before its script has written the
    // process id that is read below.
    QTRY_VERIFY(QFile::exists(f.inst.path("zelk.pid")));
    QVERIFY(f.run_method("Command3"));
    QCOMPARE(f.method_text(), QString("deficiencias"));
    QFile pid_file(f.inst.path("zelk.pid"));
    QVERIFY(pid_file.open(QIODevice::ReadOnly));
    const int child = pid_file.readAll().trimmed().toInt();
    // The older child has gone by the time the newer command reports its result, and the panel
    // holds only the newer output.
    QVERIFY(child > 0 && ::kill(child, 0) != 0);

    // Opening a file ends a running method too, and its output never comes.
    f.click("Command2");
    QVERIFY(f.form->method_running());
    QVERIFY(f.open(f.image));
    QVERIFY(!f.form->method_running());
    QCOMPARE(f.method_text(), QString(" "));
    // Time for anything late from the ended zelk to arrive; the panel must keep its single space.
    QTest::qWait(100);
    QCOMPARE(f.method_text(), QString(" "));
}

// Counts the paint events of one widget.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    // False lets the event go on to the widget. True would swallow it, and the panel would not be
    // painted at all.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

void Form1Test::the_waiting_panel_counts_the_seconds() {
    Fixture f;
    f.inst.add_script("zelk", "exec sleep 600\n");
    // Long enough for several one-second updates before the end. The pattern below allows 1 to 4 s
    // because of it.
    f.form->set_time_limit(std::chrono::milliseconds(4000));
    f.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
    QVERIFY(f.open(f.image));
    PaintCounter counter;
    // A scrolling text widget paints its text on its viewport, so the paint events go there and
    // not to the panel.
    f.panel("RichTextBox2")->viewport()->installEventFilter(&counter);

    QSignalSpy finished(f.form.get(), &Form1::method_finished);
    f.click("Command2");
    QCOMPARE(f.method_text(), QString("Esperando a zelk..."));
    QTRY_VERIFY(counter.paints > 0);
    // Taken after the first paint, so that a higher count later can only come from a repaint while
    // the child runs.
    const int painted = counter.paints;
    // The window's own thread goes on: its timer updates the panel, which is
    // painted again.
    const QRegularExpression counted("^Esperando a zelk\\.\\.\\. [1-4] s$");
    // Gives up early when the method has ended, as no count of seconds can come after that; the
    // next line then shows the text that was there instead.
    QTRY_VERIFY_WITH_TIMEOUT(counted.match(f.method_text()).hasMatch() || !f.form->method_running(), 5000);
    QVERIFY2(counted.match(f.method_text()).hasMatch(), qPrintable(f.method_text()));
    QTRY_VERIFY(counter.paints > painted);
    QVERIFY(finished.wait(10000));
    QCOMPARE(f.method_text(), QString("zelk no terminó en 4 s: se ha detenido."));
}

void Form1Test::template_results_in_the_users_cache_data() {
    QTest::addColumn<QString>("made");      // what the cache base holds as "zelk"
    QTest::addColumn<QString>("expected");  // %1: the cache folder
    QTest::newRow("a folder of its own") << "folder"
                                         << "plantillas en la cache";
    QTest::newRow("nothing yet") << ""
                                 << "No se pudo leer el fichero %1/salida.txt.";
    // The link leads to an existing, empty folder. It is refused all the same and not followed,
    // and the test checks at its end that the target is still empty.
    QTest::newRow("a symbolic link") << "symlink"
                                     << "La carpeta de resultados %1 es un enlace simbólico: no se usa.";
    QTest::newRow("a file") << "file"
                            << "%1 no es una carpeta: no se usa para los resultados.";
}

void Form1Test::template_results_in_the_users_cache() {
    // An installation folder nobody can write (it doesn't exist, which holds
    // for root too): the results are looked for in $XDG_CACHE_HOME/zelk.
    QFETCH(QString, made);
    QFETCH(QString, expected);
    QTemporaryDir cache, elsewhere;
    const QString own = cache.filePath("zelk");
    if (made == "folder") {
        QVERIFY(QDir().mkdir(own));
        QFile results(own + "/salida.txt");
        QVERIFY(results.open(QIODevice::WriteOnly) && results.write("plantillas en la cache") > 0);
    } else if (made == "symlink") {
        // Makes `own` the link and `elsewhere` its target.
        QVERIFY(QFile::link(elsewhere.path(), own));
    } else if (made == "file") {
        QFile file(own);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // Null, unlike empty, means that the variable wasn't set. The difference decides below between
    // removing it and setting the old value.
    const QByteArray old = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
    {
        Form1 form(cache.filePath("no installation"));
        BoxWatcher boxes;  // the template program can't be started there
        // The template program doesn't exist in that folder, so this opens a warning; `boxes`
        // answers it, or the call would not return.
        form.open_file(QString::fromLatin1(kAwkwardName));
        QTest::mouseClick(form.findChild<QPushButton*>("Command4"), Qt::LeftButton);
        // Only the rows with a path in their text have a %1 to fill in.
        QCOMPARE(form.findChild<QPlainTextEdit*>("RichTextBox2")->toPlainText(),
                 expected.contains("%1") ? expected.arg(own) : expected);
    }
    if (old.isNull()) qunsetenv("XDG_CACHE_HOME");
    else qputenv("XDG_CACHE_HOME", old);
    // Nothing was made through the link.
    QVERIFY(QDir(elsewhere.path()).isEmpty());
}

void Form1Test::help_and_version_without_a_screen() {
    QProcessEnvironment bare = QProcessEnvironment::systemEnvironment();
    // Leaves the program no display to connect to. A QApplication could not start then, so the run
    // succeeds only if main answers these options with a QCoreApplication.
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) bare.remove(name);
    const std::pair<const char*, QByteArray> cases[] = {{"--help", "Usage: "}, {"--version", "Brivane 1.0\n"}};
    for (const auto& [argument, start] : cases) {
        QProcess brivane;
        brivane.setProcessEnvironment(bare);
        brivane.start(BRIVANE_BIN, {argument});
        QVERIFY(brivane.waitForFinished(20000));
        QCOMPARE(brivane.exitStatus(), QProcess::NormalExit);
        QCOMPARE(brivane.exitCode(), 0);
        const QByteArray out = brivane.readAllStandardOutput();
        QVERIFY2(out.startsWith(start), out.constData());
    }
}

void Form1Test::command_line_opens_the_file_data() {
    QTest::addColumn<QString>("argument");  // %1: the image's folder
    QTest::newRow("absolute path") << "%1/imagen de prueba.pbm";
    QTest::newRow("relative path") << "imagen de prueba.pbm";
    QTest::newRow("file URL") << "file://%1/imagen%20de%20prueba.pbm";
}

void Form1Test::command_line_opens_the_file() {
    // The real program in an installation folder of its own, started in the
    // image's folder: the file is open at once, so the vector-template
    // program gets its absolute path.
    QFETCH(QString, argument);
    Installation inst;
    // The program takes the folder of its own executable as the installation folder, so the copy
    // finds the recorder beside it and not the programs of the build.
    inst.add_copy("Brivane", BRIVANE_BIN);
    inst.add_recorder("zirazuvedovu");
    QTemporaryDir images;
    const QString image = images.filePath("imagen de prueba.pbm");
    QFile file(image);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(kImage) > 0);
    file.close();

    QProcess brivane;
    // The relative path is meant from here, while the program's installation folder is another
    // one; taking the wrong base would give a different path in the log.
    brivane.setWorkingDirectory(images.path());
    if (argument.contains("%1")) argument = argument.arg(images.path());
    brivane.start(inst.path("Brivane"), {argument});
    QVERIFY(brivane.waitForStarted());
    const bool opened = QTest::qWaitFor([&] { return !inst.log("zirazuvedovu").isEmpty(); }, 10000);
    // The program would show its window for ever. It is ended before the result is checked, so
    // that a failed check leaves no process behind.
    brivane.kill();
    brivane.waitForFinished();
    QVERIFY(opened);
    // All three ways of naming the file must come down to the same absolute path, as one argument.
    QCOMPARE(call_of(inst.log("zirazuvedovu")).arguments, QStringList({image}));
}

// Supplies main(): it makes the QApplication that the widgets need and runs the slots. The moc
// file is included after it because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_MAIN(Form1Test)
#include "form1_test.moc"
