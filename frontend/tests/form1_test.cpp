// Tests of the main window: its layout and menus, the no-file warning, the
// open command and every method command against stand-in programs in a
// temporary installation folder, and one run of the real zelk.
#include "form1.h"
#include "standins.h"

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
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "captionbutton.h"

namespace {

const QString kWarning = "ADVERTENCIA: Debe abrir antes el fichero";
const QString kWarningTitle = "Mensaje de Advertencia";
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
    BoxWatcher()
    {
        connect(&timer, &QTimer::timeout, this, [this] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                auto *box = qobject_cast<QMessageBox *>(w);
                if (!box || !box->isVisible() || box->property("seen").toBool())
                    continue;
                box->setProperty("seen", true);
                seen.append({box->windowTitle(), box->text(), box->icon(), box->standardButtons()});
                box->buttons().value(0)->click();
            }
        });
        timer.start(5);
    }
    QList<SeenBox> seen;

private:
    QTimer timer;
};

// What a recorder stand-in was started with.
struct Call {
    QStringList arguments;
    QString folder;
};

Call callOf(const QByteArray &log)
{
    QStringList lines = QString::fromLocal8Bit(log).split('\n');
    const int count = lines.value(0).toInt();
    return {lines.mid(1, count), lines.value(count + 1)};
}

QString canonical(const QString &folder) { return QDir(folder).canonicalPath(); }

// A main window over a fresh installation folder that holds a recorder for
// every outside program and an image file with an awkward name.
struct Fixture {
    Installation inst;
    QString image;
    std::unique_ptr<Form1> form;

    Fixture()
    {
        inst.addRecorder("zirazuvedovu");
        inst.addRecorder("vimo");
        image = inst.path(kAwkwardName);
        inst.addFile(kAwkwardName, kImage);
        form = std::make_unique<Form1>(inst.folder());
    }

    template <class T = QWidget> T *get(const char *name) const
    {
        return form->findChild<T *>(name);
    }
    // Opens `path` and waits until the launched vector-template stand-in has
    // made its log, so that it has finished before the folder goes away.
    bool open(const QString &path)
    {
        QFile::remove(inst.path("zirazuvedovu.log"));
        form->openFile(path);
        return QTest::qWaitFor([this] { return !inst.log("zirazuvedovu").isEmpty(); });
    }

    QAction *item(const char *name) const { return get<QAction>(name); }
    QPlainTextEdit *panel(const char *name) const { return get<QPlainTextEdit>(name); }
    QString methodText() const { return panel("RichTextBox2")->toPlainText(); }
    void click(const char *button) const { QTest::mouseClick(get<QPushButton>(button), Qt::LeftButton); }

    // Shows the window and gives a panel the keyboard focus.
    bool showWithFocusIn(const char *name)
    {
        form->show();
        if (!QTest::qWaitForWindowActive(form.get()))
            return false;
        panel(name)->setFocus();
        return panel(name)->hasFocus();
    }
};

// The window's controls and menu items, as far as a test looks at them.
struct Snapshot {
    QString frame1, image, method;
    QList<bool> items;
    bool operator==(const Snapshot &) const = default;
};

Snapshot snapshot(const Fixture &f)
{
    return {f.get<QGroupBox>("Frame1")->title(), f.panel("RichTextBox1")->toPlainText(),
            f.methodText(),
            {f.item("vimo")->isEnabled(), f.item("zelk")->isEnabled(),
             f.item("kestren")->isEnabled(), f.item("morvan")->isEnabled()}};
}

}  // namespace

class Form1Test : public QObject {
    Q_OBJECT

private slots:
    void layout_data();
    void layout();
    void clientAreaAndLook();
    void captionsReadWhole();
    void tabOrder();
    void menus_data();
    void menus();

    void guardedCommandsWarnBeforeOpen_data();
    void guardedCommandsWarnBeforeOpen();
    void disabledItemsIgnoreTheirShortcuts();

    void openShowsTheChosenFile();
    void openCancelledChangesNothing();
    void openingASecondFileFollowsIt();
    void openMakesARelativePathAbsolute();
    void openUnreadableImageFile();
    void openWhenTheTemplateProgramIsMissing();

    void runnerCommands_data();
    void runnerCommands();
    void viewerIsLaunched();
    void viewerMissingIsReported();
    void templateResultsShownAsTheyAre();

    void shortcutsReachTheirItemsFromAPanel_data();
    void shortcutsReachTheirItemsFromAPanel();
    void salirClosesTheWindow();

    void realZelkOnARealDigit();
    void commandLineOpensTheFile_data();
    void commandLineOpensTheFile();
};

void Form1Test::layout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("container");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("geometry");

    // Twips of the window description, divided by 15.
    QTest::newRow("Frame2") << "Frame2" << "client" << "Metodo" << QRect(448, 16, 329, 505);
    QTest::newRow("RichTextBox2") << "RichTextBox2" << "Frame2" << "" << QRect(8, 16, 313, 481);
    QTest::newRow("Frame1") << "Frame1" << "client" << "Imagenes" << QRect(8, 16, 313, 505);
    QTest::newRow("RichTextBox1") << "RichTextBox1" << "Frame1" << "" << QRect(8, 16, 297, 481);
    QTest::newRow("Command5") << "Command5" << "client" << "Base de Datos" << QRect(336, 376, 97, 41);
    QTest::newRow("Command4") << "Command4" << "client" << "Plantillas del Vector"
                              << QRect(336, 304, 97, 41);
    QTest::newRow("Command3") << "Command3" << "client" << "Deficiencias Convexas"
                              << QRect(336, 232, 97, 41);
    QTest::newRow("Command2") << "Command2" << "client" << "Contorno del Caracter"
                              << QRect(336, 160, 97, 41);
    QTest::newRow("Command1") << "Command1" << "client" << "Visualizar" << QRect(336, 88, 97, 41);
}

void Form1Test::layout()
{
    QFETCH(QString, name);
    QFETCH(QString, container);
    QFETCH(QString, caption);
    QFETCH(QRect, geometry);
    Fixture f;
    f.form->show();
    f.form->resize(1000, 700);  // the layout is fixed: resizing moves nothing
    QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));

    QWidget *w = f.get(name.toLatin1());
    QVERIFY(w);
    QCOMPARE(w->parentWidget()->objectName(), container);
    QCOMPARE(w->geometry(), geometry);
    QVERIFY(w->isVisible());
    QVERIFY(w->isEnabled());
    if (auto *frame = qobject_cast<QGroupBox *>(w))
        QCOMPARE(frame->title(), caption);
    if (auto *button = qobject_cast<QPushButton *>(w))
        QCOMPARE(button->text(), caption);
    if (auto *panel = qobject_cast<QPlainTextEdit *>(w))
        QCOMPARE(panel->toPlainText(), QString());
    QCOMPARE(w->toolTip(), name == "Command1" ? QString("Visualiza la imagen") : QString());
}

void Form1Test::clientAreaAndLook()
{
    Fixture f;
    f.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
    QCOMPARE(f.form->objectName(), QString("Form1"));
    QCOMPARE(f.form->windowTitle(), QString("Quillon"));
    QCOMPARE(f.form->centralWidget()->size(), QSize(792, 554));

    const QColor buttonFace = QApplication::palette().color(QPalette::Button);
    for (const char *name : {"RichTextBox1", "RichTextBox2"}) {
        QPlainTextEdit *panel = f.panel(name);
        QCOMPARE(panel->palette().color(QPalette::Base), buttonFace);
        QCOMPARE(panel->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QVERIFY(panel->verticalScrollBar()->isVisible());
        QCOMPARE(panel->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(panel->font(), QApplication::font(panel));
    }
    QVERIFY(f.form->chosenImage().isEmpty());
    QVERIFY(!f.form->imageChosen());
}

void Form1Test::captionsReadWhole()
{
    // Each caption, wrapped as the button draws it, fits inside the area the
    // style leaves for it: on one line, or on two when one is too narrow (as
    // for "Contorno del Caracter" in the default font).
    Fixture f;
    f.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
    for (const char *name : {"Command1", "Command2", "Command3", "Command4", "Command5"}) {
        auto *button = f.get<CaptionButton>(name);
        QVERIFY(button);
        const QRect area = button->captionRect();
        const QFontMetrics metrics(button->font());
        const QRect drawn = metrics.boundingRect(area, CaptionButton::kCaptionFlags, button->text());
        QVERIFY2(area.contains(drawn), name);
        const int lines = (drawn.height() + metrics.leading()) / metrics.lineSpacing();
        if (metrics.horizontalAdvance(button->text()) > area.width())
            QVERIFY2(lines == 2, name);
        else
            QVERIFY2(lines == 1, name);
    }
}

void Form1Test::tabOrder()
{
    Fixture f;
    QStringList order;
    QWidget *w = f.get("Command1");
    do {
        if (w->focusPolicy() & Qt::TabFocus)
            order << w->objectName();
        w = w->nextInFocusChain();
    } while (w != f.get("Command1"));
    QCOMPARE(order, QStringList({"Command1", "Command2", "Command3", "Command4", "Command5",
                                 "RichTextBox1", "RichTextBox2"}));

    f.form->show();
    QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
    QCOMPARE(QApplication::focusWidget(), f.get("Command1"));
}

void Form1Test::menus_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("title");
    // Per item: object name, caption ("-" for a separator), shortcut,
    // enabled after load.
    QTest::addColumn<QStringList>("items");

    QTest::newRow("Arch") << "Arch" << "&Archivo"
                          << QStringList{"open|&Abrir|Ctrl+A|1", "linea1|-||1", "sal|&Salir|Ctrl+S|1"};
    QTest::newRow("metodo") << "metodo" << "&Metodos"
                            << QStringList{"vimo|&Visualizar|Ctrl+V|0", "linea2|-||1",
                                           "zelk|&Contorno del caracter|Ctrl+C|0",
                                           "kestren|&Deficiencias Convexas|Ctrl+D|0",
                                           "morvan|&Plantillas del Vector|Ctrl+P|0"};
}

void Form1Test::menus()
{
    QFETCH(QString, menu);
    QFETCH(QString, title);
    QFETCH(QStringList, items);
    Fixture f;
    QStringList menus;
    for (QAction *a : f.form->menuBar()->actions())
        menus << a->menu()->objectName();
    QCOMPARE(menus, QStringList({"Arch", "metodo"}));

    auto *m = f.get<QMenu>(menu.toLatin1());
    QVERIFY(m);
    QCOMPARE(m->title(), title);
    QVERIFY(m->menuAction()->isEnabled());
    QStringList got;
    for (QAction *a : m->actions())
        got << QStringList{a->objectName(), a->isSeparator() ? "-" : a->text(),
                           a->shortcut().toString(), a->isEnabled() ? "1" : "0"}
                   .join('|');
    QCOMPARE(got, items);
}

void Form1Test::guardedCommandsWarnBeforeOpen_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("Visualizar") << "Command1";
    QTest::newRow("Contorno del Caracter") << "Command2";
    QTest::newRow("Deficiencias Convexas") << "Command3";
    QTest::newRow("Plantillas del Vector") << "Command4";
}

void Form1Test::guardedCommandsWarnBeforeOpen()
{
    QFETCH(QString, button);
    Fixture f;
    f.inst.addRecorder("zelk", "salida");
    f.inst.addRecorder("zorivoriruziz", "salida");
    f.inst.addFile("salida.txt", "resultados");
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
    QTest::qWait(200);
    for (const char *program : {"zelk", "zorivoriruziz", "vimo", "zirazuvedovu"})
        QVERIFY2(f.inst.log(program).isEmpty(), program);
}

void Form1Test::disabledItemsIgnoreTheirShortcuts()
{
    Fixture f;
    f.inst.addRecorder("zelk", "salida");
    f.inst.addRecorder("zorivoriruziz", "salida");
    f.inst.addFile("salida.txt", "resultados");
    QVERIFY(f.showWithFocusIn("RichTextBox2"));

    BoxWatcher boxes;
    for (Qt::Key key : {Qt::Key_V, Qt::Key_C, Qt::Key_D, Qt::Key_P})
        QTest::keyClick(f.panel("RichTextBox2"), key, Qt::ControlModifier);
    QTest::qWait(200);
    QCOMPARE(boxes.seen.size(), 0);
    QVERIFY(f.methodText() != "salida" && f.methodText() != "resultados");
    for (const char *program : {"zelk", "zorivoriruziz", "vimo"})
        QVERIFY2(f.inst.log(program).isEmpty(), program);
}

void Form1Test::openShowsTheChosenFile()
{
    Fixture f;
    QStringList filters;
    f.form->setFileChooser([&](QWidget *, const QString &filter) {
        filters << filter;
        return f.image;
    });
    f.panel("RichTextBox2")->setPlainText("anterior");

    f.form->open_Click();
    QCOMPARE(filters, QStringList({"texto (*.pbm)"}));
    QCOMPARE(f.form->chosenImage(), f.image);
    QVERIFY(f.form->imageChosen());
    QCOMPARE(snapshot(f), (Snapshot{"Imagen " + f.image, QString::fromLatin1(kImage),
                                    " ", {true, true, true, true}}));
    // The vector-template program gets the path whole and runs in the
    // installation folder.
    QTRY_VERIFY(!f.inst.log("zirazuvedovu").isEmpty());
    const Call call = callOf(f.inst.log("zirazuvedovu"));
    QCOMPARE(call.arguments, QStringList({f.image}));
    QCOMPARE(call.folder, canonical(f.inst.folder()));
}

void Form1Test::openCancelledChangesNothing()
{
    Fixture f;
    QString answer;
    f.form->setFileChooser([&](QWidget *, const QString &) { return answer; });

    const Snapshot atStart = snapshot(f);
    f.form->open_Click();
    QVERIFY(snapshot(f) == atStart);
    QVERIFY(!f.form->imageChosen());

    answer = f.image;
    f.form->open_Click();
    f.panel("RichTextBox2")->setPlainText("salida del metodo");
    const Snapshot opened = snapshot(f);
    QTRY_VERIFY(!f.inst.log("zirazuvedovu").isEmpty());
    QFile::remove(f.inst.path("zirazuvedovu.log"));

    answer.clear();
    f.form->open_Click();
    QVERIFY(snapshot(f) == opened);
    QCOMPARE(f.form->chosenImage(), f.image);
    QTest::qWait(200);
    QVERIFY(f.inst.log("zirazuvedovu").isEmpty());
}

void Form1Test::openingASecondFileFollowsIt()
{
    Fixture f;
    f.inst.addRecorder("zelk", "perfiles");
    const QString second = f.inst.path("segunda imagen.pbm");
    f.inst.addFile("segunda imagen.pbm", "P1\n1 1\n1\n");

    QVERIFY(f.open(f.image));
    f.click("Command2");
    QCOMPARE(f.methodText(), QString("perfiles"));
    QCOMPARE(callOf(f.inst.log("zirazuvedovu")).arguments, QStringList({f.image}));

    QVERIFY(f.open(second));
    QCOMPARE(snapshot(f),
             (Snapshot{"Imagen " + second, "P1\n1 1\n1\n", " ", {true, true, true, true}}));
    QCOMPARE(callOf(f.inst.log("zirazuvedovu")).arguments, QStringList({second}));
    f.click("Command2");
    QCOMPARE(callOf(f.inst.log("zelk")).arguments, QStringList({second}));
}

void Form1Test::openMakesARelativePathAbsolute()
{
    Fixture f;
    const QString here = QDir::currentPath();
    QVERIFY(QDir::setCurrent(f.inst.folder()));
    QVERIFY(f.open("imagen.pbm"));
    QDir::setCurrent(here);
    QCOMPARE(f.form->chosenImage(), QDir(f.inst.folder()).absoluteFilePath("imagen.pbm"));
}

void Form1Test::openUnreadableImageFile()
{
    Fixture f;
    const QString missing = f.inst.path("no existe.pbm");
    QVERIFY(f.open(missing));
    QCOMPARE(f.panel("RichTextBox1")->toPlainText(),
             QString("No se pudo leer el fichero %1.").arg(missing));
    QCOMPARE(f.get<QGroupBox>("Frame1")->title(), "Imagen " + missing);
    QVERIFY(f.item("zelk")->isEnabled());
}

void Form1Test::openWhenTheTemplateProgramIsMissing()
{
    Fixture f;
    QFile::remove(f.inst.path("zirazuvedovu"));
    BoxWatcher boxes;
    f.form->openFile(f.image);
    QCOMPARE(boxes.seen.size(), 1);
    QCOMPARE(boxes.seen[0].title, kWarningTitle);
    QCOMPARE(boxes.seen[0].text,
             QString("No se pudo iniciar el programa %1.").arg(f.inst.path("zirazuvedovu")));
    QCOMPARE(boxes.seen[0].icon, QMessageBox::Warning);
    // The file is open all the same.
    QCOMPARE(snapshot(f), (Snapshot{"Imagen " + f.image, QString::fromLatin1(kImage),
                                    " ", {true, true, true, true}}));
}

void Form1Test::runnerCommands_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QByteArray>("script");  // empty: no program at all
    QTest::addColumn<QString>("expected");

    const QString lines = QString("0123456789abcdef\n").repeated(700);
    for (auto [button, program] : {std::pair{"Command2", "zelk"}, {"Command3", "zorivoriruziz"}}) {
        auto row = [&](const char *what) -> QTestData & {
            return QTest::addRow("%s %s", program, what) << QString(button) << QString(program);
        };
        row("known text") << QByteArray("printf 'Found a 7\\nTHE NUMBER WAS 7\\n'")
                          << "Found a 7\nTHE NUMBER WAS 7\n";
        row("CR LF pairs are line ends") << QByteArray("printf 'uno\\r\\ndos\\r\\n'")
                                         << "uno\ndos\n";
        row("bytes shown as Latin-1") << QByteArray("printf 'd\\355gito \\351'") << "d\u00edgito \u00e9";
        row("more than 10240 bytes")
            << QByteArray("yes 0123456789abcdef | head -c 20000")
            << lines.left(10240);
        row("a megabyte") << QByteArray("yes 0123456789abcdef | head -c 1048576")
                          << lines.left(10240);
        row("only standard error") << QByteArray("echo fallo >&2") << "";
        row("non-zero exit") << QByteArray("echo salida; exit 3") << "salida\n";
        row("program missing") << QByteArray() << "Error: CreateProcess failed. 2";
    }
}

void Form1Test::runnerCommands()
{
    QFETCH(QString, button);
    QFETCH(QString, program);
    QFETCH(QByteArray, script);
    QFETCH(QString, expected);
    Fixture f;
    if (!script.isEmpty())
        f.inst.addScript(program,
                         "{ printf '%s\\n' \"$#\" \"$@\"; pwd -P; } > \"$0.log\"\n" + script + "\n");
    QVERIFY(f.open(f.image));
    f.panel("RichTextBox1")->setPlainText("imagen");

    f.click(button.toLatin1());
    QCOMPARE(f.methodText(), expected);
    QCOMPARE(f.panel("RichTextBox1")->toPlainText(), QString("imagen"));
    if (!script.isEmpty()) {
        const Call call = callOf(f.inst.log(program));
        QCOMPARE(call.arguments, QStringList({f.image}));
        QCOMPARE(call.folder, canonical(f.inst.folder()));
    }
}

void Form1Test::viewerIsLaunched()
{
    Fixture f;
    QVERIFY(f.open(f.image));
    f.panel("RichTextBox2")->setPlainText("salida");
    const Snapshot before = snapshot(f);

    f.click("Command1");
    QVERIFY(snapshot(f) == before);
    QTRY_VERIFY(!f.inst.log("vimo").isEmpty());
    const Call call = callOf(f.inst.log("vimo"));
    QCOMPARE(call.arguments, QStringList({f.image}));
    QCOMPARE(call.folder, canonical(f.inst.folder()));
    QVERIFY(!QFile::exists(f.inst.path("HACKED")));
}

void Form1Test::viewerMissingIsReported()
{
    Fixture f;
    QVERIFY(f.open(f.image));
    QFile::remove(f.inst.path("vimo"));
    BoxWatcher boxes;
    f.click("Command1");
    QCOMPARE(boxes.seen.size(), 1);
    QCOMPARE(boxes.seen[0].text,
             QString("No se pudo iniciar el programa %1.").arg(f.inst.path("vimo")));
    QCOMPARE(boxes.seen[0].icon, QMessageBox::Warning);
}

void Form1Test::templateResultsShownAsTheyAre()
{
    Fixture f;
    // This stand-in leaves its results where the window looks for them.
    f.inst.addScript("zirazuvedovu", "printf 'plantillas de %s\\r\\n' \"$1\" > salida.txt\n");
    f.form->openFile(f.image);

    QTRY_VERIFY(QFile::exists(f.inst.path("salida.txt")));
    QTRY_VERIFY((f.click("Command4"), f.methodText() == "plantillas de " + f.image + "\n"));

    // The file as it is at the moment of the click.
    f.inst.addFile("salida.txt", "otra vez\xe9");
    f.click("Command4");
    QCOMPARE(f.methodText(), QString("otra vez\u00e9"));

    QFile::remove(f.inst.path("salida.txt"));
    f.click("Command4");
    QCOMPARE(f.methodText(), QString("No se pudo leer el fichero %1.").arg(f.inst.path("salida.txt")));
}

void Form1Test::shortcutsReachTheirItemsFromAPanel_data()
{
    QTest::addColumn<QString>("focus");
    QTest::newRow("image panel") << "RichTextBox1";
    QTest::newRow("method panel") << "RichTextBox2";
}

void Form1Test::shortcutsReachTheirItemsFromAPanel()
{
    QFETCH(QString, focus);
    Fixture f;
    f.inst.addRecorder("zelk", "perfiles");
    f.inst.addRecorder("zorivoriruziz", "deficiencias");
    f.inst.addFile("salida.txt", "plantillas");
    int chosen = 0;
    f.form->setFileChooser([&](QWidget *, const QString &) {
        ++chosen;
        return f.image;
    });
    QVERIFY(f.showWithFocusIn(focus.toLatin1()));
    QWidget *panel = f.panel(focus.toLatin1());

    QTest::keyClick(panel, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(chosen, 1);
    QVERIFY(f.form->imageChosen());
    QTRY_VERIFY(!f.inst.log("zirazuvedovu").isEmpty());
    panel->setFocus();

    QTest::keyClick(panel, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(f.methodText(), QString("perfiles"));
    QTest::keyClick(panel, Qt::Key_D, Qt::ControlModifier);
    QCOMPARE(f.methodText(), QString("deficiencias"));
    QTest::keyClick(panel, Qt::Key_P, Qt::ControlModifier);
    QCOMPARE(f.methodText(), QString("plantillas"));
    QTest::keyClick(panel, Qt::Key_V, Qt::ControlModifier);
    QTRY_COMPARE(callOf(f.inst.log("vimo")).arguments, QStringList({f.image}));
    QCOMPARE(f.panel("RichTextBox1")->toPlainText(), QString::fromLatin1(kImage));

    QTest::keyClick(panel, Qt::Key_S, Qt::ControlModifier);
    QTRY_VERIFY(!f.form->isVisible());
}

void Form1Test::salirClosesTheWindow()
{
    Fixture f;
    f.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
    f.item("sal")->trigger();
    QVERIFY(!f.form->isVisible());
}

void Form1Test::realZelkOnARealDigit()
{
    Fixture f;
    f.inst.addCopy("zelk", ZELK_BIN);
    f.inst.addCopy("prof.db", ZELK_DB);
    QDir(f.inst.folder()).mkdir("mis imagenes");
    const QString image = f.inst.path("mis imagenes/siete (7).pbm");
    QVERIFY(QFile::copy(ZELK_SAMPLES "/seven.pbm", image));

    // Started from a folder without a database: zelk reads the one beside it.
    QTemporaryDir elsewhere;
    const QString here = QDir::currentPath();
    QVERIFY(QDir::setCurrent(elsewhere.path()));
    QVERIFY(f.open(image));
    f.click("Command2");
    QDir::setCurrent(here);

    // The panel holds zelk's standard output, as a run by hand shows it.
    QProcess byHand;
    byHand.setWorkingDirectory(f.inst.folder());
    byHand.start(f.inst.path("zelk"), {image});
    QVERIFY(byHand.waitForFinished());
    QCOMPARE(f.methodText(), QString::fromLatin1(byHand.readAllStandardOutput()));

    QStringList lines = f.methodText().split('\n', Qt::SkipEmptyParts);
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    QVERIFY2(!lines.isEmpty(), qPrintable(f.methodText()));
    QVERIFY2(lines.last().startsWith("THE NUMBER WAS 7"), qPrintable(f.methodText()));
}

void Form1Test::commandLineOpensTheFile_data()
{
    QTest::addColumn<QString>("argument");  // %1: the image's folder
    QTest::newRow("absolute path") << "%1/imagen de prueba.pbm";
    QTest::newRow("relative path") << "imagen de prueba.pbm";
    QTest::newRow("file URL") << "file://%1/imagen%20de%20prueba.pbm";
}

void Form1Test::commandLineOpensTheFile()
{
    // The real program in an installation folder of its own, started in the
    // image's folder: the file is open at once, so the vector-template
    // program gets its absolute path.
    QFETCH(QString, argument);
    Installation inst;
    inst.addCopy("Brivane", BRIVANE_BIN);
    inst.addRecorder("zirazuvedovu");
    QTemporaryDir images;
    const QString image = images.filePath("imagen de prueba.pbm");
    QFile file(image);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(kImage) > 0);
    file.close();

    QProcess brivane;
    brivane.setWorkingDirectory(images.path());
    if (argument.contains("%1"))
        argument = argument.arg(images.path());
    brivane.start(inst.path("Brivane"), {argument});
    QVERIFY(brivane.waitForStarted());
    const bool opened = QTest::qWaitFor([&] { return !inst.log("zirazuvedovu").isEmpty(); }, 10000);
    brivane.kill();
    brivane.waitForFinished();
    QVERIFY(opened);
    QCOMPARE(callOf(inst.log("zirazuvedovu")).arguments, QStringList({image}));
}

QTEST_MAIN(Form1Test)
#include "form1_test.moc"
