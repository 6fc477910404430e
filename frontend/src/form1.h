// form1.h: the main window of Brivane.
//
// The image panel on the left shows the chosen file as text, the method panel
// on the right what the chosen recognition method says; five buttons between
// them and the menu bar start the commands. The programs and data files the
// commands use lie in the installation folder:
//   zelk           recognizer by profiles, run through the runner
//   zorivoriruziz  recognizer by convex deficiencies, run through the runner
//   zirazuvedovu   recognizer by vector templates, launched on each open
//   vimo           image viewer, launched
//   salida.txt     results file of the vector-template method
//   prof.db        profile database, shown by the database window
// Every program gets the image path as its one argument and the installation
// folder as its working folder.
#pragma once

#include <QDir>
#include <QMainWindow>
#include <QPointer>
#include <functional>

class QAction;
class QGroupBox;
class QMenu;
class CaptionButton;
class Form2;
class Panel;

class Form1 : public QMainWindow {
    Q_OBJECT

public:
    // `installationFolder` holds the programs and data files listed above.
    explicit Form1(const QString &installationFolder, QWidget *parent = nullptr);

    // Asks the user for an image file; returns its path, or an empty text
    // when the user cancels. `filter` is the dialog's file filter. By
    // default the file-open dialog `com1`.
    using FileChooser = std::function<QString(QWidget *parent, const QString &filter)>;
    void setFileChooser(FileChooser chooser) { chooseFile = std::move(chooser); }
    static const QString kImageFilter;

    // What open_Click does once the user has chosen `path`: the file becomes
    // the chosen image (made absolute, since the programs run in the
    // installation folder), is shown, and the vector-template program starts.
    void openFile(const QString &path);

    // The window's state: the chosen image path and whether one was chosen.
    const QString &chosenImage() const { return fich; }
    bool imageChosen() const { return num != 0; }

public slots:
    void Form_Load();
    void open_Click();
    void sal_Click();
    void Command1_Click();
    void Command2_Click();
    void Command3_Click();
    void Command4_Click();
    void Command5_Click();
    void vimo_Click();
    void zelk_Click();
    void kestren_Click();
    void morvan_Click();

private:
    void createControls();
    void createActions();
    QString inFolder(const QString &name) const;
    bool fileCheck();
    QString ejecuta(const QString &program);
    void lanza(const QString &program);

    QDir folder;
    QString fich;
    qint16 num = 0;
    FileChooser chooseFile;
    QPointer<Form2> form2;

    QGroupBox *Frame1 = nullptr, *Frame2 = nullptr;
    Panel *RichTextBox1 = nullptr, *RichTextBox2 = nullptr;
    CaptionButton *Command1 = nullptr, *Command2 = nullptr, *Command3 = nullptr,
                  *Command4 = nullptr, *Command5 = nullptr;
    QMenu *Arch = nullptr, *metodo = nullptr;
    QAction *open = nullptr, *linea1 = nullptr, *sal = nullptr;
    QAction *vimo = nullptr, *linea2 = nullptr, *zelk = nullptr, *kestren = nullptr,
            *morvan = nullptr;
};
