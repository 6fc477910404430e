// Tests of the console program runner against stand-in programs.
#include "runner.h"
#include "standins.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <signal.h>
#include <string>

class RunnerTest : public QObject {
    Q_OBJECT

private slots:
    void output_data();
    void output();
    void argumentReachesProgramWhole();
    void childRunsInTheGivenFolder();
    void startFailures_data();
    void startFailures();
    void returnsWhenTheChildEndsThoughAGrandchildHoldsThePipe_data();
    void returnsWhenTheChildEndsThoughAGrandchildHoldsThePipe();
};

static std::string text(const QString &s) { return QFile::encodeName(s).toStdString(); }

static std::string repeated(std::size_t n, const std::string &unit)
{
    std::string s;
    while (s.size() < n)
        s += unit;
    s.resize(n);
    return s;
}

void RunnerTest::output_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("known text") << QByteArray("printf 'uno\\ndos\\n'") << QByteArray("uno\ndos\n");
    QTest::newRow("CR LF pairs kept") << QByteArray("printf 'a\\r\\nb\\r\\n\\r\\n'")
                                      << QByteArray("a\r\nb\r\n\r\n");
    QTest::newRow("bytes above 127 unchanged") << QByteArray("printf '\\351\\377\\000\\001'")
                                               << QByteArray("\xe9\xff\x00\x01", 4);
    QTest::newRow("nothing written") << QByteArray("exit 0") << QByteArray();
    QTest::newRow("only standard error") << QByteArray("echo oculto >&2; echo visible >&2")
                                         << QByteArray();
    QTest::newRow("standard input is empty")
        << QByteArray("if read line; then echo \"leido: $line\"; else echo vacio; fi")
        << QByteArray("vacio\n");
    QTest::newRow("non-zero exit") << QByteArray("echo salida; exit 7") << QByteArray("salida\n");
    QTest::newRow("killed by a signal") << QByteArray("echo antes; kill -9 $$; echo despues")
                                        << QByteArray("antes\n");
    const std::string block = repeated(10240, "0123456789abcdef\n");
    QTest::newRow("exactly 10240 bytes")
        << QByteArray("head -c 10240 < \"$0.data\"") << QByteArray::fromStdString(block);
    QTest::newRow("10241 bytes") << QByteArray("head -c 10240 < \"$0.data\"; printf 'Z'")
                                 << QByteArray::fromStdString(block);
    QTest::newRow("a megabyte, then the end")
        << QByteArray("i=0; while [ $i -lt 103 ]; do cat \"$0.data\"; i=$((i+1)); done; echo fin")
        << QByteArray::fromStdString(block);
    QTest::newRow("a megabyte written slowly in small pieces")
        << QByteArray("head -c 10000 < \"$0.data\"; sleep 0.05; "
                      "i=0; while [ $i -lt 100 ]; do cat \"$0.data\"; i=$((i+1)); done")
        << QByteArray::fromStdString(block.substr(0, 10000) + block.substr(0, 240));
}

void RunnerTest::output()
{
    QFETCH(QByteArray, script);
    QFETCH(QByteArray, expected);
    Installation inst;
    QVERIFY(inst.isValid());
    inst.addScript("child", script + "\n");
    inst.addFile("child.data", QByteArray::fromStdString(repeated(10240, "0123456789abcdef\n")));

    std::string got = runner::ejecuta(text(inst.path("child")), "imagen.pbm", text(inst.folder()));
    QCOMPARE(QByteArray::fromStdString(got), expected);
}

void RunnerTest::argumentReachesProgramWhole()
{
    Installation inst;
    QVERIFY(inst.isValid());
    inst.addRecorder("child", "hecho");
    const QString image = inst.path(kAwkwardName);

    std::string got = runner::ejecuta(text(inst.path("child")), text(image), text(inst.folder()));
    QCOMPARE(QByteArray::fromStdString(got), QByteArray("hecho"));
    QList<QByteArray> log = inst.log("child").split('\n');
    QCOMPARE(log.value(0), QByteArray("1"));
    QCOMPARE(log.value(1), QFile::encodeName(image));
    QVERIFY(!QFile::exists(inst.path("HACKED")));
    QVERIFY(!QFile::exists(QDir::current().filePath("HACKED")));
}

void RunnerTest::childRunsInTheGivenFolder()
{
    Installation inst, elsewhere;
    QVERIFY(inst.isValid() && elsewhere.isValid());
    inst.addScript("child", "pwd -P\n");

    std::string got = runner::ejecuta(text(inst.path("child")), "x", text(elsewhere.folder()));
    QCOMPARE(QString::fromStdString(got), QDir(elsewhere.folder()).canonicalPath() + "\n");
}

void RunnerTest::startFailures_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("expected");
    QTest::newRow("program missing") << "missing" << "." << "Error: CreateProcess failed. 2";
    QTest::newRow("program not executable") << "plain" << "." << "Error: CreateProcess failed. 13";
    QTest::newRow("working folder missing") << "child" << "nowhere" << "Error: CreateProcess failed. 2";
}

void RunnerTest::startFailures()
{
    QFETCH(QString, program);
    QFETCH(QString, folder);
    QFETCH(QString, expected);
    Installation inst;
    QVERIFY(inst.isValid());
    inst.addScript("child", "echo hola\n");
    inst.addFile("plain", "echo hola\n");

    std::string got = runner::ejecuta(text(inst.path(program)), "x", text(inst.path(folder)));
    QCOMPARE(QString::fromStdString(got), expected);
}

void RunnerTest::returnsWhenTheChildEndsThoughAGrandchildHoldsThePipe_data()
{
    // The grandchild keeps the pipe's write end; its process id is the first
    // line of the output, so that the test can end it.
    QTest::addColumn<QByteArray>("script");
    QTest::newRow("silent for a minute") << QByteArray("sleep 60 & echo $!\n");
    QTest::newRow("writing without end")
        << QByteArray("sh -c 'echo $$; exec yes' &\nsleep 0.2\n");
}

void RunnerTest::returnsWhenTheChildEndsThoughAGrandchildHoldsThePipe()
{
    QFETCH(QByteArray, script);
    Installation inst;
    QVERIFY(inst.isValid());
    inst.addScript("child", script);

    QElapsedTimer clock;
    clock.start();
    std::string got = runner::ejecuta(text(inst.path("child")), "x", text(inst.folder()));
    const qint64 elapsed = clock.elapsed();
    bool isPid = false;
    const int grandchild = QString::fromStdString(got).section('\n', 0, 0).toInt(&isPid);
    if (isPid && grandchild > 0)
        ::kill(grandchild, SIGTERM);
    QVERIFY2(isPid, got.c_str());
    QVERIFY2(elapsed < 30000, "waited for the grandchild");
}

QTEST_GUILESS_MAIN(RunnerTest)
#include "runner_test.moc"
