// panel.h - a text panel of the main window.
#ifndef BRIVANE_PANEL_H
#define BRIVANE_PANEL_H

#include <QPlainTextEdit>

// A text editor keeps keys like Ctrl+C, Ctrl+V and Ctrl+A for itself while it
// has the focus.  The panel lets those keys through to its window's menu when
// they are the shortcut of an enabled item; otherwise it edits as usual.
class Panel : public QPlainTextEdit {
    Q_OBJECT

public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    bool event(QEvent* event) override;
};

#endif
