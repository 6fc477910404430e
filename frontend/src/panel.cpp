// panel.cpp - a text panel that leaves the menu's shortcuts to the menu.
#include "panel.h"

#include <QAction>
#include <QKeyEvent>

bool Panel::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        const QKeySequence pressed(static_cast<QKeyEvent*>(event)->keyCombination());
        for (const QAction* action : window()->findChildren<QAction*>()) {
            if (action->isEnabled() && action->shortcut() == pressed) {
                event->ignore();  // not ours: the shortcut goes to the action
                return true;
            }
        }
    }
    return QPlainTextEdit::event(event);
}
