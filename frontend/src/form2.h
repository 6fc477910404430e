// form2.h: the database window, showing the profile database as text.
#pragma once

#include <QWidget>

class QPlainTextEdit;

// Made on request; closing it destroys it.
class Form2 : public QWidget {
    Q_OBJECT

public:
    // `database` is the path of the profile database file.
    explicit Form2(const QString &database, QWidget *parent = nullptr);

public slots:
    void Form_Load();

private:
    QString database;
    QPlainTextEdit *RichTextBox1 = nullptr;
};
