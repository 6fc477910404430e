// form2.cpp - the database window: 503 by 403 pixels, the database file as
// text in a panel that neither wraps nor edits it on its own.
#include "form2.h"

#include <QPlainTextEdit>

#include "textfile.h"

Form2::Form2(const QString& database, QWidget* parent) : QWidget(parent), database_(database) {
    setObjectName("Form2");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Base de Datos");
    resize(7545 / 15, 6045 / 15);

    RichTextBox1 = new QPlainTextEdit(this);
    RichTextBox1->setObjectName("RichTextBox1");
    RichTextBox1->setGeometry(240 / 15, 240 / 15, 6495 / 15, 5655 / 15);
    RichTextBox1->setLineWrapMode(QPlainTextEdit::NoWrap);
    RichTextBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RichTextBox1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Form_Load();
}

void Form2::Form_Load() { RichTextBox1->setPlainText(load_text(database_)); }
