/*
 * Turns key presses into Editor and window commands through one table of bindings and one event
 * filter on the application. The filter looks at a press only at its target widget, finds the
 * binding by key and modifiers, checks window and text focus, then runs the handler. The handler's
 * result goes back to Qt as the filter's own: true stops the event, false lets the widget have it.
 */
#include "app/keybindings.h"

#include "app/editor_app.h"
#include "assembly/modify_tab.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>

namespace korvane {

std::vector<Keybinding> get_keybindings(EditorApp& app) {
    // The handlers keep plain pointers to the window and its Editor, so the table must not be used
    // after the window is gone.
    Editor* ed = &app.editor();
    EditorApp* win = &app;
    return {
        {"<Delete>", "shortcut_delete", false, Qt::Key_Delete, false,
         [ed] {
             ed->on_key_delete();
             return false;
         }},
        // On the Modify tab they undo and redo the tab's own steps.
        {"<Control-z>", "shortcut_undo", true, Qt::Key_Z, true,
         [ed, win] {
             if (ModifyTab* tab = win->modify_tab_shown())
                 return tab->undo();
             return ed->undo();
         }},
        {"<Control-y>", "shortcut_redo", true, Qt::Key_Y, true,
         [ed, win] {
             if (ModifyTab* tab = win->modify_tab_shown())
                 return tab->redo();
             return ed->redo();
         }},
        {"<Control-s>", "shortcut_save", false, Qt::Key_S, true,
         [ed] {
             // With no document the key does nothing, yet it is still consumed.
             if (!ed->has_document())
                 return true;
             ed->start_save(false);
             return true;
         }},
        {"<Control-o>", "shortcut_open", false, Qt::Key_O, true,
         [ed] {
             ed->open_pdf_edit();
             return true;
         }},
        {"<Control-c>", "shortcut_copy", false, Qt::Key_C, true,
         [ed, win] {
             if (win->text_entry_has_focus())
                 return false;
             ed->copy_annotations();
             return true;
         }},
        {"<Control-v>", "shortcut_paste", false, Qt::Key_V, true,
         [ed] { return ed->paste_annotations(); }},
    };
}

namespace {

class KeyFilter : public QObject {
public:
    // The window is the parent, so the filter is deleted with it and Qt then drops it from the
    // application.
    KeyFilter(EditorApp& app) : QObject(&app), app_(app), bindings_(get_keybindings(app)) {}

protected:
    bool eventFilter(QObject* obj, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        // A key event travels up the parent chain; act once, at its target.
        QWidget* target = QApplication::focusWidget();
        if (!target)
            target = QApplication::activeWindow();
        if (obj != target)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        // The keypad flag is masked out, so Delete on the keypad matches like the main one. The
        // comparison below is exact: Ctrl+Shift+Z does not undo.
        const Qt::KeyboardModifiers mods =
            key->modifiers() &
            (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        for (const Keybinding& b : bindings_) {
            if (key->key() != b.key)
                continue;
            // While a save runs, nothing changes the objects or the document.
            if (app_.editor().is_saving())
                return b.application_wide || target->window() == &app_;
            if (mods !=
                (b.control ? Qt::KeyboardModifiers(Qt::ControlModifier) : Qt::KeyboardModifiers()))
                continue;
            const bool in_main_window = target->window() == &app_;
            if (!b.application_wide && !in_main_window)
                return false;
            // The focused text field handles its own keys first; the
            // shortcut comes after it.
            if (app_.text_entry_has_focus()) {
                // The field pastes first, since false lets the key through, and the handler runs
                // from the event loop afterwards. It is copied because the timer fires after this
                // call has returned; its result is unused, as the event is over by then.
                if (b.key == Qt::Key_V) {
                    auto handler = b.handler;
                    QTimer::singleShot(0, &app_, [handler] { handler(); });
                    return false;
                }
                // Delete, undo, redo and copy belong to the text field then.
                if (b.key != Qt::Key_S && b.key != Qt::Key_O)
                    return false;
            }
            return b.handler();
        }
        return false;
    }

private:
    EditorApp& app_;
    std::vector<Keybinding> bindings_;
};

}  // namespace

// A second call would install a second filter, and Delete, whose handler returns false, would then
// run twice per press.
void apply_keybindings(EditorApp& app) {
    qApp->installEventFilter(new KeyFilter(app));
}

}  // namespace korvane
