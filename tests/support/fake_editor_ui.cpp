/*
 * Answers an editor's dialogs from queues, records what it would have shown, and sets up a real
 * editor on a shown canvas. A test fills the queues first, drives the editor, then reads the
 * recordings. Loading only starts the drawing, so the harness runs the event loop until the page
 * view has no batch left.
 */
#include "support/fake_editor_ui.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QTest>

namespace korvane::testing {

i18n::Catalogue FakeEditorUi::catalogue() { return i18n::get_translations("fr"); }

void FakeEditorUi::show_error(const std::string& key, const QString& fallback,
                              const QString& details) {
    boxes.push_back({"error", QString::fromStdString(key), fallback, details});
}

void FakeEditorUi::show_info(const QString& title, const QString& message) {
    boxes.push_back({"info", title, message, QString()});
}

void FakeEditorUi::show_loading(const QString& text) {
    loading_visible = true;
    loading_texts.push_back(text);
}

// A scripted nullopt and an empty queue both mean cancel, but only the scripted one is taken off
// the queue.
std::optional<QString> FakeEditorUi::ask_color(const QString&, const QString&) {
    if (color_answers.empty())
        return std::nullopt;
    const bool chosen = color_answers.front().has_value();
    const QString value = chosen ? *color_answers.front() : QString();
    color_answers.pop_front();
    if (!chosen)
        return std::nullopt;
    return value;
}

int FakeEditorUi::error_count() const {
    int n = 0;
    for (const auto& b : boxes)
        n += b.kind == "error";
    return n;
}

QString FakeEditorUi::pop(std::deque<QString>& q) {
    if (q.empty())
        return QString();
    QString v = q.front();
    q.pop_front();
    return v;
}

// The canvas is shown and exposed before the editor is built, since the editor takes it by
// reference.
EditorHarness::EditorHarness(double zoom, int max_undo, QSize view, bool budget_follows_screen) {
    canvas = std::make_unique<Canvas>();
    canvas->resize(view);
    canvas->show();
    (void)QTest::qWaitForWindowExposed(canvas.get());
    editor = std::make_unique<Editor>(*canvas, ui, zoom, max_undo);
    if (!budget_follows_screen)
        editor->page_view().set_cache_budget(default_page_cache_budget(0));
}

EditorHarness::~EditorHarness() {
    // The editor refers to the canvas, so it goes first.
    editor.reset();
    canvas.reset();
}

bool EditorHarness::load_bytes(const QByteArray& pdf) {
    // A refused document returns at once, with nothing to wait for.
    if (!editor->load_document_from_modify(pdf))
        return false;
    return wait_rendered();
}

bool EditorHarness::wait_opened(int timeout_ms) {
    return QTest::qWaitFor([this] { return !editor->opening_document(); }, timeout_ms);
}

bool EditorHarness::wait_rendered(int timeout_ms) {
    // Sleeps until the next event (the batches' own timers): no polling
    // interval adds to the time measured. The guard wakes the loop at the end.
    QElapsedTimer t;
    t.start();
    // The guard repeats: if a wake-up lands exactly on the limit, which the test below lets pass,
    // another one follows.
    QTimer guard;
    guard.start(timeout_ms);
    while (editor->page_view().batch_pending()) {
        if (t.elapsed() > timeout_ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

}  // namespace korvane::testing
