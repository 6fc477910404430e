// form2.h - the database window, showing the profile database as text.
#ifndef BRIVANE_FORM2_H
#define BRIVANE_FORM2_H

#include <QWidget>

class QPlainTextEdit;

// Made on request; closing it destroys it.
class Form2 : public QWidget {
    Q_OBJECT

public:
    // `database` is the path of the profile database file.
    explicit Form2(const QString& database, QWidget* parent = nullptr);

public slots:
    void Form_Load();

private:
    QString database_;
    QPlainTextEdit* RichTextBox1 = nullptr;
};

#endif
