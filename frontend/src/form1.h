// form1.h - the main window of Brivane.
//
// The image panel on the left shows the chosen file as text, the method panel
// on the right what the chosen recognition method says; five buttons between
// them and the menu bar start the commands.  The programs and data files the
// commands use lie in the installation folder:
//   zelk           recognizer by profiles, run through the runner
//   zorivoriruziz  recognizer by convex deficiencies, run through the runner
//   zirazuvedovu   recognizer by vector templates, launched on each open
//   vimo           image viewer, launched
//   salida.txt     results file of the vector-template method
//   prof.db        profile database, shown by the database window
// Every program gets the image path as its one argument and the installation
// folder as its working folder.
//
// A recognizer run through the runner runs beside the window, which keeps
// answering: the method panel says that it waits, and the program's output
// replaces that when it has ended.  A newer method command, a newly opened
// file or closing the window ends a run that is still going; so does the
// time limit.
#ifndef BRIVANE_FORM1_H
#define BRIVANE_FORM1_H

#include <QDir>
#include <QMainWindow>
#include <QPointer>
#include <chrono>
#include <functional>
#include <memory>

#include "runner.h"

class QAction;
class QGroupBox;
class QMenu;
class QTimer;
class CaptionButton;
class Form2;
class Panel;

class Form1 : public QMainWindow {
    Q_OBJECT

public:
    // `installation_folder` holds the programs and data files listed above.
    explicit Form1(const QString& installation_folder, QWidget* parent = nullptr);
    ~Form1() override;

    // Asks the user for an image file; returns its path, or an empty text
    // when the user cancels.  `filter` is the dialog's file filter.  By
    // default the file-open dialog `com1`.
    using FileChooser = std::function<QString(QWidget* parent, const QString& filter)>;
    void set_file_chooser(FileChooser chooser) { choose_file_ = std::move(chooser); }
    static const QString kImageFilter;

    // What open_Click does once the user has chosen `path`: the file becomes
    // the chosen image (made absolute, since the programs run in the
    // installation folder), is shown, and the vector-template program starts.
    void open_file(const QString& path);

    // The window's state: the chosen image path and whether one was chosen.
    const QString& chosen_image() const { return fich; }
    bool image_chosen() const { return num != 0; }

    // How long a recognizer may run before it is ended (runner::kTimeLimit
    // unless changed).
    void set_time_limit(std::chrono::milliseconds limit) { time_limit_ = limit; }
    // Whether a recognizer started by a method command is still running.
    bool method_running() const { return run_ != nullptr; }

protected:
    void closeEvent(QCloseEvent* event) override;

signals:
    // A recognizer's run has ended and the method panel shows its output.
    void method_finished();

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
    struct MethodRun;

    void create_controls();
    void create_actions();
    QString in_folder(const char* name) const;
    bool file_check();
    // Starts `program` on the chosen image through the runner, beside the
    // window; its output goes into the method panel when it has ended.
    void ejecuta(const QString& program);
    void show_waiting();
    void finish_run(const runner::Run& run);
    // Ends the recognizer that is still running, if any; its output is dropped.
    void end_run();
    void lanza(const QString& program);

    QDir folder_;
    QString fich;
    qint16 num = 0;
    FileChooser choose_file_;
    QPointer<Form2> form2_;
    std::chrono::milliseconds time_limit_ = runner::kTimeLimit;
    std::unique_ptr<MethodRun> run_;
    QTimer* waiting_ = nullptr;

    QGroupBox *Frame1 = nullptr, *Frame2 = nullptr;
    Panel *RichTextBox1 = nullptr, *RichTextBox2 = nullptr;
    CaptionButton *Command1 = nullptr, *Command2 = nullptr, *Command3 = nullptr, *Command4 = nullptr,
                  *Command5 = nullptr;
    QMenu *Arch = nullptr, *metodo = nullptr;
    QAction *open = nullptr, *linea1 = nullptr, *sal = nullptr;
    QAction *vimo = nullptr, *linea2 = nullptr, *zelk = nullptr, *kestren = nullptr, *morvan = nullptr;
};

#endif
