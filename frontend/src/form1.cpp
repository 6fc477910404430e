// form1.cpp - the main window: its controls and menus, the user's commands,
// and the recognizers run beside the window.
//
// A method command starts its recognizer through runner::run_child on a
// thread of its own, so the window keeps painting and answering while the
// recognizer runs.  The thread hands the result back to the window's thread
// as a queued call; a run that was ended early (a newer command, a new file,
// the window closed) is known by its serial number and its result dropped.
#include "form1.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>
#include <cstdint>
#include <cstring>
#include <thread>

#include "appfolder.h"
#include "captionbutton.h"
#include "form2.h"
#include "launcher.h"
#include "panel.h"
#include "textfile.h"

namespace {

// Positions and sizes are laid down in twips; 15 twips make one pixel.
QRect twips(int left, int top, int width, int height) { return QRect(left / 15, top / 15, width / 15, height / 15); }

const QString kWarningTitle = QStringLiteral("Mensaje de Advertencia");

std::string local(const QString& path) { return QFile::encodeName(path).toStdString(); }

// The panels take the colour of a button's face.
void use_panel_look(Panel* panel) {
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    panel->setPalette(palette);
    panel->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    panel->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    panel->setLineWrapMode(QPlainTextEdit::WidgetWidth);
}

QString show_open_dialog(QWidget* parent, const QString& filter, const QString& previous) {
    // The dialog starts in the folder of the file chosen last.
    QFileDialog com1(parent, QString(), previous.isEmpty() ? QString() : QFileInfo(previous).path());
    com1.setObjectName("com1");
    com1.setNameFilter(filter);
    com1.setFileMode(QFileDialog::ExistingFile);
    if (com1.exec() != QDialog::Accepted) return {};
    return com1.selectedFiles().value(0);
}

// Why the results can't be in the user's cache folder.
QString refused_text(const ResultsFolder& results) {
    const QString cache = QDir::toNativeSeparators(QFile::decodeName(QByteArray::fromStdString(results.cache)));
    switch (results.refusal) {
        case CacheRefusal::no_home:
            return QStringLiteral("No hay carpeta de resultados: no se conoce la carpeta del usuario (HOME).");
        case CacheRefusal::not_made:
            return QStringLiteral("No se pudo crear la carpeta de resultados %1: %2.")
                .arg(cache, QString::fromLocal8Bit(std::strerror(results.errno_value)));
        case CacheRefusal::symlink:
            return QStringLiteral("La carpeta de resultados %1 es un enlace simbólico: no se usa.").arg(cache);
        case CacheRefusal::not_folder:
            return QStringLiteral("%1 no es una carpeta: no se usa para los resultados.").arg(cache);
        case CacheRefusal::not_owned:
            return QStringLiteral("La carpeta de resultados %1 es de otro usuario: no se usa.").arg(cache);
        case CacheRefusal::shared:
            return QStringLiteral("Otros usuarios pueden escribir en la carpeta de resultados %1: no se usa.").arg(cache);
        case CacheRefusal::none: break;
    }
    return {};
}

QString seconds(std::chrono::milliseconds t) { return QString::number(static_cast<double>(t.count()) / 1000.0); }

// The text ends with `line` on a line of its own.
void add_last_line(QString* text, const QString& line) {
    if (!text->isEmpty() && !text->endsWith('\n')) text->append('\n');
    text->append(line);
}

}  // namespace

// One recognizer running on a thread of its own, blocked in run_child; the
// window asks it to end through a pipe.
struct Form1::MethodRun {
    std::uint64_t serial = 0;
    QString name;  // the program's file name, for the panel
    std::chrono::milliseconds limit{};
    QElapsedTimer clock;
    int stop[2] = {-1, -1};
    std::thread worker;

    ~MethodRun() {
        if (stop[1] >= 0) {
            const char end = 0;
            while (::write(stop[1], &end, 1) < 0 && errno == EINTR) {
            }
        }
        if (worker.joinable()) worker.join();
        for (int fd : stop)
            if (fd >= 0) ::close(fd);
    }
};

const QString Form1::kImageFilter = QStringLiteral("texto (*.pbm)");

Form1::Form1(const QString& installation_folder, QWidget* parent) : QMainWindow(parent), folder_(installation_folder) {
    choose_file_ = [this](QWidget* parent, const QString& filter) { return show_open_dialog(parent, filter, fich); };
    setObjectName("Form1");
    setWindowTitle("Quillon");
    create_controls();
    create_actions();
    waiting_ = new QTimer(this);
    waiting_->setInterval(1000);
    connect(waiting_, &QTimer::timeout, this, &Form1::show_waiting);
    // The client area, below the menu bar, is 792 by 554 pixels.
    resize(11880 / 15, 8310 / 15 + menuBar()->sizeHint().height());
    Form_Load();
}

Form1::~Form1() { end_run(); }

void Form1::create_controls() {
    auto* client = new QWidget(this);
    client->setObjectName("client");
    setCentralWidget(client);

    Frame2 = new QGroupBox("Metodo", client);
    Frame2->setObjectName("Frame2");
    Frame2->setGeometry(twips(6720, 240, 4935, 7575));
    RichTextBox2 = new Panel(Frame2);
    RichTextBox2->setObjectName("RichTextBox2");
    RichTextBox2->setGeometry(twips(120, 240, 4695, 7215));
    use_panel_look(RichTextBox2);

    Frame1 = new QGroupBox("Imagenes", client);
    Frame1->setObjectName("Frame1");
    Frame1->setGeometry(twips(120, 240, 4695, 7575));
    RichTextBox1 = new Panel(Frame1);
    RichTextBox1->setObjectName("RichTextBox1");
    RichTextBox1->setGeometry(twips(120, 240, 4455, 7215));
    use_panel_look(RichTextBox1);

    // One column of buttons between the frames, 1080 twips apart.
    auto button = [client](const char* name, const QString& caption, int top) {
        auto* b = new CaptionButton(caption, client);
        b->setObjectName(name);
        b->setGeometry(twips(5040, top, 1455, 615));
        return b;
    };
    Command5 = button("Command5", "Base de Datos", 5640);
    Command4 = button("Command4", "Plantillas del Vector", 4560);
    Command3 = button("Command3", "Deficiencias Convexas", 3480);
    Command2 = button("Command2", "Contorno del Caracter", 2400);
    Command1 = button("Command1", "Visualizar", 1320);
    Command1->setToolTip("Visualiza la imagen");

    connect(Command1, &QPushButton::clicked, this, &Form1::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &Form1::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &Form1::Command3_Click);
    connect(Command4, &QPushButton::clicked, this, &Form1::Command4_Click);
    connect(Command5, &QPushButton::clicked, this, &Form1::Command5_Click);

    // Tab order: the buttons from the top, then the image and method panels.
    setTabOrder(Command1, Command2);
    setTabOrder(Command2, Command3);
    setTabOrder(Command3, Command4);
    setTabOrder(Command4, Command5);
    setTabOrder(Command5, RichTextBox1);
    setTabOrder(RichTextBox1, RichTextBox2);
    Command1->setFocus();  // the first in the tab order has the focus at start
}

void Form1::create_actions() {
    auto item = [this](QMenu* menu, const char* name, const QString& caption, Qt::Key key, void (Form1::*handler)()) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(name);
        action->setShortcut(QKeySequence(Qt::CTRL | key));
        connect(action, &QAction::triggered, this, handler);
        return action;
    };

    Arch = menuBar()->addMenu("&Archivo");
    Arch->setObjectName("Arch");
    open = item(Arch, "open", "&Abrir", Qt::Key_A, &Form1::open_Click);
    linea1 = Arch->addSeparator();
    linea1->setObjectName("linea1");
    sal = item(Arch, "sal", "&Salir", Qt::Key_S, &Form1::sal_Click);

    metodo = menuBar()->addMenu("&Metodos");
    metodo->setObjectName("metodo");
    vimo = item(metodo, "vimo", "&Visualizar", Qt::Key_V, &Form1::vimo_Click);
    linea2 = metodo->addSeparator();
    linea2->setObjectName("linea2");
    zelk = item(metodo, "zelk", "&Contorno del caracter", Qt::Key_C, &Form1::zelk_Click);
    kestren = item(metodo, "kestren", "&Deficiencias Convexas", Qt::Key_D, &Form1::kestren_Click);
    morvan = item(metodo, "morvan", "&Plantillas del Vector", Qt::Key_P, &Form1::morvan_Click);
}

QString Form1::in_folder(const char* name) const { return folder_.filePath(QString::fromUtf8(name)); }

void Form1::Form_Load() {
    num = 0;
    vimo->setEnabled(false);
    kestren->setEnabled(false);
    zelk->setEnabled(false);
    morvan->setEnabled(false);
}

bool Form1::file_check() {
    if (num != 0) return true;
    QMessageBox::warning(this, kWarningTitle, "ADVERTENCIA: Debe abrir antes el fichero");
    return false;
}

void Form1::ejecuta(const QString& program) {
    static std::uint64_t serials = 0;
    end_run();
    auto run = std::make_unique<MethodRun>();
    run->serial = ++serials;
    run->name = QFileInfo(program).fileName();
    run->limit = time_limit_;
    run->clock.start();
    // Without the pipe the run can't be ended early; the time limit still holds.
    if (::pipe2(run->stop, O_CLOEXEC) != 0) run->stop[0] = run->stop[1] = -1;
    run->worker = std::thread([this, serial = run->serial, program = local(program), image = local(fich),
                               folder = local(folder_.path()), limit = run->limit, stop = run->stop[0]] {
        const runner::Run result = runner::run_child(program, image, folder, limit, stop);
        QMetaObject::invokeMethod(
            this,
            [this, serial, result] {
                if (run_ != nullptr && run_->serial == serial) finish_run(result);
            },
            Qt::QueuedConnection);
    });
    run_ = std::move(run);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    show_waiting();
    waiting_->start();
}

void Form1::show_waiting() {
    if (run_ == nullptr) return;
    const auto waited = std::chrono::milliseconds(run_->clock.elapsed()) / std::chrono::seconds(1);
    QString text = QStringLiteral("Esperando a %1...").arg(run_->name);
    if (waited > 0) text += QStringLiteral(" %1 s").arg(waited);
    RichTextBox2->setPlainText(text);
}

void Form1::finish_run(const runner::Run& run) {
    const QString name = run_->name;
    const auto limit = run_->limit;
    end_run();
    QString text = QString::fromLatin1(run.text.data(), static_cast<qsizetype>(run.text.size()));
    if (run.ending == runner::Ending::timed_out) {
        add_last_line(&text, QStringLiteral("%1 no terminó en %2 s: se ha detenido.").arg(name, seconds(limit)));
    } else if (run.ending == runner::Ending::signalled) {
        const char* abbreviation = sigabbrev_np(run.code);
        QString line = QStringLiteral("%1 terminó por la señal %2").arg(name).arg(run.code);
        if (abbreviation != nullptr) line += QStringLiteral(" (SIG%1)").arg(QString::fromLatin1(abbreviation));
        add_last_line(&text, line + ".");
    }
    RichTextBox2->setPlainText(text);
    emit method_finished();
}

void Form1::end_run() {
    if (run_ == nullptr) return;
    run_.reset();
    waiting_->stop();
    QApplication::restoreOverrideCursor();
}

void Form1::lanza(const QString& program) {
    if (!launch(program, fich, folder_.path()))
        QMessageBox::warning(
            this, kWarningTitle,
            QStringLiteral("No se pudo iniciar el programa %1.").arg(QDir::toNativeSeparators(program)));
}

void Form1::open_Click() {
    const QString chosen = choose_file_(this, kImageFilter);
    if (chosen.isEmpty()) return;  // cancelled: nothing changes
    open_file(chosen);
}

void Form1::open_file(const QString& path) {
    end_run();
    fich = QFileInfo(path).absoluteFilePath();
    num = 1;
    Frame1->setTitle("Imagen " + fich);
    RichTextBox1->setPlainText(load_text(fich));
    RichTextBox2->setPlainText(" ");
    lanza(in_folder(TEMPLATE_PROGRAM));
    vimo->setEnabled(true);
    kestren->setEnabled(true);
    zelk->setEnabled(true);
    morvan->setEnabled(true);
}

void Form1::sal_Click() { close(); }

void Form1::closeEvent(QCloseEvent* event) {
    end_run();
    QMainWindow::closeEvent(event);
}

void Form1::Command1_Click() {
    if (!file_check()) return;
    lanza(in_folder(VIEWER_PROGRAM));
}

void Form1::Command2_Click() {
    if (!file_check()) return;
    ejecuta(in_folder(ZELK_PROGRAM));
}

void Form1::Command3_Click() {
    if (!file_check()) return;
    ejecuta(in_folder(DEFICIENCY_PROGRAM));
}

void Form1::Command4_Click() {
    if (!file_check()) return;
    end_run();
    // Where the template method leaves its results: the installation folder,
    // or the user's cache folder when this user can't write there.
    const ResultsFolder results = results_folder(local(folder_.path()));
    if (results.path.empty()) {
        RichTextBox2->setPlainText(refused_text(results));
        return;
    }
    const QString path = QFile::decodeName(QByteArray::fromStdString(results.path));
    RichTextBox2->setPlainText(load_text(QDir(path).filePath(RESULTS_FILE)));
}

void Form1::Command5_Click() {
    if (!form2_) form2_ = new Form2(in_folder(DATABASE_FILE));
    form2_->show();
    form2_->raise();
    form2_->activateWindow();
}

void Form1::vimo_Click() { Command1_Click(); }
void Form1::zelk_Click() { Command2_Click(); }
void Form1::kestren_Click() { Command3_Click(); }
void Form1::morvan_Click() { Command4_Click(); }
