// form2_test.cpp - the database window: its layout, how "Base de Datos" creates,
// reuses and recreates it, and how the program ends when no window is left.
#include "form2.h"
#include "form1.h"
#include "standins.h"

#include <QAction>
#include <QApplication>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

namespace {

const QByteArray kDatabase = "7 0 1 1 1 1 1 1 1 1 0 0 1 0 1 1 0 0\n3 0 1 1 0 0 1 1 1 1 0 1 0 1 0 0 1 1\n";

// The database windows that are open now.
QList<Form2*> database_windows() {
    QList<Form2*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* form = qobject_cast<Form2*>(w); form && form->isVisible()) found << form;
    return found;
}

QString shown(Form2* form) { return form->findChild<QPlainTextEdit*>("RichTextBox1")->toPlainText(); }

// Closes the window and lets its deferred deletion happen.
bool close_and_destroy(QWidget* w) {
    QPointer<QWidget> guard(w);
    w->close();
    return QTest::qWaitFor([&] { return guard.isNull(); }, 2000);
}

}  // namespace

class Form2Test : public QObject {
    Q_OBJECT

private slots:
    void layout();
    void missing_database();
    void created_reused_and_read_again();
    void program_ends_when_no_window_is_left();
};

void Form2Test::layout() {
    Installation inst;
    inst.add_file("prof.db", kDatabase);
    auto* form = new Form2(inst.path("prof.db"));
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));

    QCOMPARE(form->objectName(), QString("Form2"));
    QCOMPARE(form->windowTitle(), QString("Base de Datos"));
    QCOMPARE(form->size(), QSize(503, 403));
    QVERIFY(form->parentWidget() == nullptr);
    QVERIFY(!form->isModal());
    auto* panel = form->findChild<QPlainTextEdit*>("RichTextBox1");
    QVERIFY(panel);
    QCOMPARE(panel->geometry(), QRect(16, 16, 433, 377));
    QCOMPARE(panel->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Base));
    QVERIFY(panel->horizontalScrollBar()->isVisible());
    QVERIFY(panel->verticalScrollBar()->isVisible());
    QCOMPARE(panel->lineWrapMode(), QPlainTextEdit::NoWrap);
    QCOMPARE(panel->toPlainText(), QString::fromLatin1(kDatabase));
    QVERIFY(close_and_destroy(form));
}

void Form2Test::missing_database() {
    Installation inst;
    auto* form = new Form2(inst.path("prof.db"));
    QCOMPARE(shown(form), QString("No se pudo leer el fichero %1.").arg(inst.path("prof.db")));
    QVERIFY(close_and_destroy(form));
}

void Form2Test::created_reused_and_read_again() {
    Installation inst;
    inst.add_file("prof.db", kDatabase);
    Form1 main(inst.folder());
    main.show();
    auto* button = main.findChild<QPushButton*>("Command5");
    QVERIFY(database_windows().isEmpty());

    // Works before any image file is opened, without the no-file warning.
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(database_windows().size(), 1);
    QPointer<Form2> first = database_windows().first();
    QCOMPARE(shown(first), QString::fromLatin1(kDatabase));
    QVERIFY(first->parentWidget() == nullptr);
    QVERIFY(main.isVisible() && main.isEnabled());

    // Asked for again while open: the same window, not read again.
    inst.add_file("prof.db", "1 0 0\n");
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(database_windows(), QList<Form2*>({first.data()}));
    QCOMPARE(shown(first), QString::fromLatin1(kDatabase));

    // Closed, it is gone; the next request reads the file anew.
    QVERIFY(close_and_destroy(first));
    QVERIFY(first.isNull());
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(database_windows().size(), 1);
    QCOMPARE(shown(database_windows().first()), QString("1 0 0\n"));
    QVERIFY(close_and_destroy(database_windows().first()));
}

void Form2Test::program_ends_when_no_window_is_left() {
    // The event loop runs as in the program: "&Salir" closes the main window,
    // the open database window keeps the program alive until it is closed.
    Installation inst;
    inst.add_file("prof.db", kDatabase);
    auto* main = new Form1(inst.folder());
    main->setAttribute(Qt::WA_DeleteOnClose);
    main->show();
    main->Command5_Click();

    bool running_after_salir = false;
    QTimer::singleShot(0, main, [&] { main->findChild<QAction*>("sal")->trigger(); });
    QTimer::singleShot(300, [&] {
        running_after_salir = database_windows().size() == 1;
        if (!database_windows().isEmpty()) database_windows().first()->close();
    });
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(10000);
    QApplication::setQuitOnLastWindowClosed(true);

    const int status = QApplication::exec();
    QCOMPARE(status, 0);
    QVERIFY2(running_after_salir, "the program ended with the database window open");
    QVERIFY(database_windows().isEmpty());
}

QTEST_MAIN(Form2Test)
#include "form2_test.moc"
