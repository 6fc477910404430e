// runner_test.cpp - the console program runner against stand-in programs:
// output, arguments, start failures and how each child ends.
#include "runner.h"
#include "standins.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <signal.h>
#include <unistd.h>

#include <string>
#include <thread>

// Runs shell scripts through runner::ejecuta and runner::run_child and compares what comes back
// with what the script should have produced. Each test builds its own Installation, writes a
// script into it and calls the runner with paths in the file system's encoding. ejecuta gives only
// a text, be it the child's output or a start error; run_child also gives the kind of ending and a
// code. Tests whose processes could outlast the run measure the time as well.
class RunnerTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs a slot once for each row that the slot of the same name plus _data has added.
    void output_data();
    void output();
    void argument_reaches_program_whole();
    void child_runs_in_the_given_folder();
    void start_failures_data();
    void start_failures();
    void endings_data();
    void endings();
    void stopped_by_the_caller();
    void returns_when_the_child_ends_though_a_grandchild_holds_the_pipe_data();
    void returns_when_the_child_ends_though_a_grandchild_holds_the_pipe();
};

static std::string text(const QString& s) { return QFile::encodeName(s).toStdString(); }

// Appends whole units, then cuts to n bytes, so the last unit may be partial: 603 units of 17
// bytes make 10251, cut to 10240. The unit must not be empty, or the loop would not end.
static std::string repeated(std::size_t n, const std::string& unit) {
    std::string s;
    while (s.size() < n) s += unit;
    s.resize(n);
    return s;
}

void RunnerTest::output_data() {
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("known text") << QByteArray("printf 'uno\\ndos\\n'") << QByteArray("uno\ndos\n");
    QTest::newRow("CR LF pairs kept") << QByteArray("printf 'a\\r\\nb\\r\\n\\r\\n'") << QByteArray("a\r\nb\r\n\r\n");
    // The explicit length 4 is needed because the expected bytes contain a zero, where a plain
    // literal would end.
    QTest::newRow("bytes above 127 unchanged")
        << QByteArray("printf '\\351\\377\\000\\001'") << QByteArray("\xe9\xff\x00\x01", 4);
    QTest::newRow("nothing written") << QByteArray("exit 0") << QByteArray();
    QTest::newRow("only standard error") << QByteArray("echo oculto >&2; echo visible >&2") << QByteArray();
    // With nothing to read, read fails at once and the else branch answers; an inherited terminal
    // could block here instead.
    QTest::newRow("standard input is empty")
        << QByteArray("if read line; then echo \"leido: $line\"; else echo vacio; fi") << QByteArray("vacio\n");
    QTest::newRow("non-zero exit") << QByteArray("echo salida; exit 7") << QByteArray("salida\n");
    QTest::newRow("killed by a signal") << QByteArray("echo antes; kill -9 $$; echo despues") << QByteArray("antes\n");
    const std::string block = repeated(10240, "0123456789abcdef\n");
    // $0 is the script's own path, so "$0.data" is the child.data file that output() puts beside
    // it.
    QTest::newRow("exactly 10240 bytes") << QByteArray("head -c 10240 < \"$0.data\"")
                                         << QByteArray::fromStdString(block);
    // One byte over the limit: the Z is dropped and the first 10240 bytes stay.
    QTest::newRow("10241 bytes") << QByteArray("head -c 10240 < \"$0.data\"; printf 'Z'")
                                 << QByteArray::fromStdString(block);
    // 103 copies of 10240 bytes are 1054720 bytes; neither the later copies nor "fin" may show in
    // the result.
    QTest::newRow("a megabyte, then the end")
        << QByteArray("i=0; while [ $i -lt 103 ]; do cat \"$0.data\"; i=$((i+1)); done; echo fin")
        << QByteArray::fromStdString(block);
    // The pause splits the output, so the limit falls inside a later piece: 10000 bytes first,
    // then 240 from the start of the next copy.
    QTest::newRow("a megabyte written slowly in small pieces")
        << QByteArray(
               "head -c 10000 < \"$0.data\"; sleep 0.05; "
               "i=0; while [ $i -lt 100 ]; do cat \"$0.data\"; i=$((i+1)); done")
        << QByteArray::fromStdString(block.substr(0, 10000) + block.substr(0, 240));
}

void RunnerTest::output() {
    QFETCH(QByteArray, script);
    QFETCH(QByteArray, expected);
    Installation inst;
    QVERIFY(inst.is_valid());
    inst.add_script("child", script + "\n");
    inst.add_file("child.data", QByteArray::fromStdString(repeated(10240, "0123456789abcdef\n")));

    std::string got = runner::ejecuta(text(inst.path("child")), "imagen.pbm", text(inst.folder()));
    QCOMPARE(QByteArray::fromStdString(got), expected);
}

// A shell between runner and program would split the name or run the touch inside it. The count
// "1" and the unchanged second line rule out splitting; the missing HACKED file, looked for in
// both possible folders, rules out running.
void RunnerTest::argument_reaches_program_whole() {
    Installation inst;
    QVERIFY(inst.is_valid());
    inst.add_recorder("child", "hecho");
    const QString image = inst.path(kAwkwardName);

    std::string got = runner::ejecuta(text(inst.path("child")), text(image), text(inst.folder()));
    QCOMPARE(QByteArray::fromStdString(got), QByteArray("hecho"));
    QList<QByteArray> log = inst.log("child").split('\n');
    QCOMPARE(log.value(0), QByteArray("1"));
    QCOMPARE(log.value(1), QFile::encodeName(image));
    QVERIFY(!QFile::exists(inst.path("HACKED")));
    QVERIFY(!QFile::exists(QDir::current().filePath("HACKED")));
}

// Two installations keep the script's folder and the working folder apart. pwd -P resolves
// symbolic links, hence canonicalPath on the expected side.
void RunnerTest::child_runs_in_the_given_folder() {
    Installation inst, elsewhere;
    QVERIFY(inst.is_valid() && elsewhere.is_valid());
    inst.add_script("child", "pwd -P\n");

    std::string got = runner::ejecuta(text(inst.path("child")), "x", text(elsewhere.folder()));
    QCOMPARE(QString::fromStdString(got), QDir(elsewhere.folder()).canonicalPath() + "\n");
}

// Program and folder are names inside the installation, "." being the installation itself. A
// missing program and a missing folder give the same number.
void RunnerTest::start_failures_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("expected");
    QTest::newRow("program missing") << "missing"
                                     << "."
                                     << "Error: CreateProcess failed. 2";
    QTest::newRow("program not executable") << "plain"
                                            << "."
                                            << "Error: CreateProcess failed. 13";
    QTest::newRow("working folder missing") << "child"
                                            << "nowhere"
                                            << "Error: CreateProcess failed. 2";
}

void RunnerTest::start_failures() {
    QFETCH(QString, program);
    QFETCH(QString, folder);
    QFETCH(QString, expected);
    Installation inst;
    QVERIFY(inst.is_valid());
    inst.add_script("child", "echo hola\n");
    inst.add_file("plain", "echo hola\n");

    std::string got = runner::ejecuta(text(inst.path(program)), "x", text(inst.path(folder)));
    QCOMPARE(QString::fromStdString(got), expected);
}

// The code is the exit status for exited, the signal number for signalled and 0 for timed_out.
void RunnerTest::endings_data() {
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("ending");
    QTest::addColumn<int>("code");
    using runner::Ending;
    QTest::newRow("exit 0") << QByteArray("echo fin") << QByteArray("fin\n") << int(Ending::exited) << 0;
    QTest::newRow("exit 7") << QByteArray("echo fin; exit 7") << QByteArray("fin\n") << int(Ending::exited) << 7;
    QTest::newRow("kills itself") << QByteArray("echo antes; kill -TERM $$") << QByteArray("antes\n")
                                  << int(Ending::signalled) << int(SIGTERM);
    QTest::newRow("never ends") << QByteArray("echo antes; exec sleep 600") << QByteArray("antes\n")
                                << int(Ending::timed_out) << 0;
    // A full text doesn't end the run: the 10240 bytes hold 2560 whole lines, and the child is
    // still stopped only by the time limit.
    QTest::newRow("writes without end") << QByteArray("exec yes abc")
                                        << QByteArray::fromStdString(repeated(10240, "abc\n")) << int(Ending::timed_out)
                                        << 0;
    // Closing the output gives the reader an end of file while the child lives on, so that must
    // not pass for the child's end.
    QTest::newRow("closes its output and keeps running")
        << QByteArray("echo antes; exec >&-; exec sleep 600") << QByteArray("antes\n") << int(Ending::timed_out) << 0;
    // SIGKILL after the grace time.
    QTest::newRow("ignores SIGTERM") << QByteArray("trap '' TERM; echo sordo; exec sleep 600") << QByteArray("sordo\n")
                                     << int(Ending::timed_out) << 0;
    // Ending the child's process group ends what it started too.
    QTest::newRow("leaves a grandchild running")
        << QByteArray("sleep 600 & echo $! > \"$0.grandchild\"; exec sleep 600") << QByteArray()
        << int(Ending::timed_out) << 0;
}

void RunnerTest::endings() {
    QFETCH(QByteArray, script);
    QFETCH(QByteArray, expected);
    QFETCH(int, ending);
    QFETCH(int, code);
    Installation inst;
    QVERIFY(inst.is_valid());
    inst.add_script("child", script + "\n");

    QElapsedTimer clock;
    clock.start();
    // A limit of one second keeps the endless rows short; their scripts would otherwise sleep for
    // 600 seconds.
    const runner::Run run =
        runner::run_child(text(inst.path("child")), "x", text(inst.folder()), std::chrono::milliseconds(1000));
    QCOMPARE(QByteArray::fromStdString(run.text), expected);
    QCOMPARE(int(run.ending), ending);
    QCOMPARE(run.code, code);
    QVERIFY2(clock.elapsed() < 20000, "the limit was not kept");
    // Only the grandchild row writes this file; the other rows skip the block.
    QFile grandchild(inst.path("child.grandchild"));
    if (grandchild.open(QIODevice::ReadOnly)) {
        const int pid = grandchild.readAll().trimmed().toInt();
        // Must come before kill, for which process id 0 means the test's own process group.
        QVERIFY(pid > 0);
        // Signal 0 only asks whether the process exists. It's retried because a killed process
        // keeps its id until it is reaped.
        QTRY_VERIFY(::kill(pid, 0) != 0);
    }
}

void RunnerTest::stopped_by_the_caller() {
    Installation inst;
    QVERIFY(inst.is_valid());
    inst.add_script("child", "echo antes; exec sleep 600\n");
    int stop[2];
    QVERIFY(::pipe(stop) == 0);
    // run_child blocks this thread, so another one writes the stop byte, late enough for the
    // script to print first.
    std::thread asking([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        (void)!::write(stop[1], "x", 1);
    });
    QElapsedTimer clock;
    clock.start();
    const runner::Run run =
        runner::run_child(text(inst.path("child")), "x", text(inst.folder()), runner::kTimeLimit, stop[0]);
    // Joined before any check, since a failing QVERIFY returns and destroying a joinable thread
    // ends the program. The pipe also has to stay open until the write is done.
    asking.join();
    QVERIFY(clock.elapsed() < 20000);
    ::close(stop[0]);
    ::close(stop[1]);
    QCOMPARE(QByteArray::fromStdString(run.text), QByteArray("antes\n"));
    QCOMPARE(int(run.ending), int(runner::Ending::stopped));
}

void RunnerTest::returns_when_the_child_ends_though_a_grandchild_holds_the_pipe_data() {
    // The grandchild keeps the pipe's write end; its process id is the first
    // line of the output, so that the test can end it.
    QTest::addColumn<QByteArray>("script");
    QTest::newRow("silent for a minute") << QByteArray("sleep 60 & echo $!\n");
    // The inner shell prints its own id and exec keeps that id for yes. The sleep lets the id be
    // written before the child ends.
    QTest::newRow("writing without end") << QByteArray("sh -c 'echo $$; exec yes' &\nsleep 0.2\n");
}

void RunnerTest::returns_when_the_child_ends_though_a_grandchild_holds_the_pipe() {
    QFETCH(QByteArray, script);
    Installation inst;
    QVERIFY(inst.is_valid());
    inst.add_script("child", script);

    QElapsedTimer clock;
    clock.start();
    std::string got = runner::ejecuta(text(inst.path("child")), "x", text(inst.folder()));
    const qint64 elapsed = clock.elapsed();
    bool is_pid = false;
    const int grandchild = QString::fromStdString(got).section('\n', 0, 0).toInt(&is_pid);
    // Done before the checks, which return on failure and would leave the grandchild running.
    if (is_pid && grandchild > 0) ::kill(grandchild, SIGTERM);
    QVERIFY2(is_pid, got.c_str());
    // Waiting for the pipe to close would take the silent grandchild's full 60 seconds, twice this
    // bound.
    QVERIFY2(elapsed < 30000, "waited for the grandchild");
}

QTEST_GUILESS_MAIN(RunnerTest)
#include "runner_test.moc"
