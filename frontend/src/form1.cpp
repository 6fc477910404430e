#include "form1.h"

#include "appfolder.h"
#include "captionbutton.h"
#include "form2.h"
#include "launcher.h"
#include "panel.h"
#include "runner.h"
#include "textfile.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QFileDialog>
#include <QGroupBox>
#include <QMenuBar>
#include <QMessageBox>

#include <cstring>

namespace {

// Positions and sizes are laid down in twips; 15 twips make one pixel.
QRect twips(int left, int top, int width, int height)
{
    return QRect(left / 15, top / 15, width / 15, height / 15);
}

const QString kWarningTitle = QStringLiteral("Mensaje de Advertencia");

// The panels take the colour of a button's face.
void usePanelLook(Panel *panel)
{
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    panel->setPalette(palette);
    panel->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    panel->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    panel->setLineWrapMode(QPlainTextEdit::WidgetWidth);
}

QString showOpenDialog(QWidget *parent, const QString &filter, const QString &previous)
{
    // The dialog starts in the folder of the file chosen last.
    QFileDialog com1(parent, QString(), previous.isEmpty() ? QString() : QFileInfo(previous).path());
    com1.setObjectName("com1");
    com1.setNameFilter(filter);
    com1.setFileMode(QFileDialog::ExistingFile);
    if (com1.exec() != QDialog::Accepted)
        return {};
    return com1.selectedFiles().value(0);
}

// Why the results can't be in the user's cache folder.
QString refusedText(const ResultsFolder &results)
{
    const QString cache = QDir::toNativeSeparators(QFile::decodeName(QByteArray::fromStdString(results.cache)));
    switch (results.refusal) {
    case CacheRefusal::no_home:
        return QStringLiteral("No hay carpeta de resultados: no se conoce la carpeta del usuario (HOME).");
    case CacheRefusal::not_made:
        return QStringLiteral("No se pudo crear la carpeta de resultados %1: %2.")
            .arg(cache, QString::fromLocal8Bit(std::strerror(results.errno_value)));
    case CacheRefusal::symlink:
        return QStringLiteral("La carpeta de resultados %1 es un enlace simbolico: no se usa.").arg(cache);
    case CacheRefusal::not_folder:
        return QStringLiteral("%1 no es una carpeta: no se usa para los resultados.").arg(cache);
    case CacheRefusal::not_owned:
        return QStringLiteral("La carpeta de resultados %1 es de otro usuario: no se usa.").arg(cache);
    case CacheRefusal::none:
        break;
    }
    return {};
}

}  // namespace

const QString Form1::kImageFilter = QStringLiteral("texto (*.pbm)");

Form1::Form1(const QString &installationFolder, QWidget *parent)
    : QMainWindow(parent), folder(installationFolder)
{
    chooseFile = [this](QWidget *parent, const QString &filter) {
        return showOpenDialog(parent, filter, fich);
    };
    setObjectName("Form1");
    setWindowTitle("Quillon");
    createControls();
    createActions();
    // The client area, below the menu bar, is 792 by 554 pixels.
    resize(11880 / 15, 8310 / 15 + menuBar()->sizeHint().height());
    Form_Load();
}

void Form1::createControls()
{
    auto *client = new QWidget(this);
    client->setObjectName("client");
    setCentralWidget(client);

    Frame2 = new QGroupBox("Metodo", client);
    Frame2->setObjectName("Frame2");
    Frame2->setGeometry(twips(6720, 240, 4935, 7575));
    RichTextBox2 = new Panel(Frame2);
    RichTextBox2->setObjectName("RichTextBox2");
    RichTextBox2->setGeometry(twips(120, 240, 4695, 7215));
    usePanelLook(RichTextBox2);

    Frame1 = new QGroupBox("Imagenes", client);
    Frame1->setObjectName("Frame1");
    Frame1->setGeometry(twips(120, 240, 4695, 7575));
    RichTextBox1 = new Panel(Frame1);
    RichTextBox1->setObjectName("RichTextBox1");
    RichTextBox1->setGeometry(twips(120, 240, 4455, 7215));
    usePanelLook(RichTextBox1);

    // One column of buttons between the frames, 1080 twips apart.
    auto button = [client](const char *name, const QString &caption, int top) {
        auto *b = new CaptionButton(caption, client);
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

void Form1::createActions()
{
    auto item = [this](QMenu *menu, const char *name, const QString &caption, Qt::Key key,
                       void (Form1::*handler)()) {
        QAction *action = menu->addAction(caption);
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

QString Form1::inFolder(const QString &name) const { return folder.filePath(name); }

void Form1::Form_Load()
{
    num = 0;
    vimo->setEnabled(false);
    kestren->setEnabled(false);
    zelk->setEnabled(false);
    morvan->setEnabled(false);
}

bool Form1::fileCheck()
{
    if (num != 0)
        return true;
    QMessageBox::warning(this, kWarningTitle, "ADVERTENCIA: Debe abrir antes el fichero");
    return false;
}

QString Form1::ejecuta(const QString &program)
{
    // The window doesn't answer until the program has ended.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const std::string output = runner::ejecuta(QFile::encodeName(program).toStdString(),
                                               QFile::encodeName(fich).toStdString(),
                                               QFile::encodeName(folder.path()).toStdString());
    QApplication::restoreOverrideCursor();
    return QString::fromLatin1(output.data(), static_cast<qsizetype>(output.size()));
}

void Form1::lanza(const QString &program)
{
    if (!launch(program, fich, folder.path()))
        QMessageBox::warning(this, kWarningTitle,
                             QStringLiteral("No se pudo iniciar el programa %1.")
                                 .arg(QDir::toNativeSeparators(program)));
}

void Form1::open_Click()
{
    const QString chosen = chooseFile(this, kImageFilter);
    if (chosen.isEmpty())
        return;  // cancelled: nothing changes
    openFile(chosen);
}

void Form1::openFile(const QString &path)
{
    fich = QFileInfo(path).absoluteFilePath();
    num = 1;
    Frame1->setTitle("Imagen " + fich);
    RichTextBox1->setPlainText(loadText(fich));
    RichTextBox2->setPlainText(" ");
    lanza(inFolder("zirazuvedovu"));
    vimo->setEnabled(true);
    kestren->setEnabled(true);
    zelk->setEnabled(true);
    morvan->setEnabled(true);
}

void Form1::sal_Click() { close(); }

void Form1::Command1_Click()
{
    if (!fileCheck())
        return;
    lanza(inFolder("vimo"));
}

void Form1::Command2_Click()
{
    if (!fileCheck())
        return;
    RichTextBox2->setPlainText(ejecuta(inFolder("zelk")));
}

void Form1::Command3_Click()
{
    if (!fileCheck())
        return;
    RichTextBox2->setPlainText(ejecuta(inFolder("zorivoriruziz")));
}

void Form1::Command4_Click()
{
    if (!fileCheck())
        return;
    // Where the template method leaves its results: the installation folder,
    // or the user's cache folder when this user can't write there.
    const ResultsFolder results = results_folder(QFile::encodeName(folder.path()).toStdString());
    if (results.path.empty()) {
        RichTextBox2->setPlainText(refusedText(results));
        return;
    }
    const QString path = QFile::decodeName(QByteArray::fromStdString(results.path));
    RichTextBox2->setPlainText(loadText(QDir(path).filePath(RESULTS_FILE)));
}

void Form1::Command5_Click()
{
    if (!form2)
        form2 = new Form2(inFolder("prof.db"));
    form2->show();
    form2->raise();
    form2->activateWindow();
}

void Form1::vimo_Click() { Command1_Click(); }
void Form1::zelk_Click() { Command2_Click(); }
void Form1::kestren_Click() { Command3_Click(); }
void Form1::morvan_Click() { Command4_Click(); }
