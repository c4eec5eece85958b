#pragma once
// A recording EditorUi for driving the Editor in tests: dialogs answer from
// scripted values, boxes are recorded instead of shown, and the canvas is a
// real Canvas shown on the offscreen platform.

#include "editor/editor.h"
#include "editor/editor_ui.h"
#include "canvas/canvas.h"

#include <QString>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvane::testing {

struct RecordedBox {
    std::string kind;  // "error" or "info"
    QString title;     // error: the catalogue key; info: the title
    QString message;   // error: fallback; info: message
    QString details;   // error only
};

class FakeEditorUi : public EditorUi {
public:
    // Scripted answers, consumed front first; an empty queue answers "cancel".
    std::deque<QString> open_pdf_answers, save_pdf_answers, open_image_answers;
    std::deque<std::optional<QString>> color_answers;
    QString target_page = "1";
    QString page_number_position = "bas gauche";
    bool text_entry_focus = false;
    QSize toolbar_size{200, 40};

    // Recordings.
    std::vector<RecordedBox> boxes;
    int title_updates = 0;
    std::vector<QString> loading_texts;  // every text shown on the overlay
    bool loading_visible = false;
    int page_choices = -1;
    PanelState panel;
    int panel_updates = 0;
    std::optional<bool> select_mode_button;
    bool toolbar_visible = false;
    QPoint toolbar_pos;
    FloatingToolbarState toolbar;

    i18n::Catalogue catalogue() override;
    void show_error(const std::string& key, const QString& fallback,
                    const QString& details) override;
    void show_info(const QString& title, const QString& message) override;
    void update_title() override { ++title_updates; }
    void show_loading(const QString& text) override;
    void hide_loading() override { loading_visible = false; }
    void flush_display() override {}
    std::vector<bool> saving_states;  // every change of the saving state, in order
    void set_saving(bool saving) override { saving_states.push_back(saving); }
    QString ask_open_pdf(const QString&) override { return pop(open_pdf_answers); }
    QString ask_save_pdf(const QString&) override { return pop(save_pdf_answers); }
    QString ask_open_image(const QString&) override { return pop(open_image_answers); }
    std::optional<QString> ask_color(const QString&, const QString&) override;
    QString target_page_text() override { return target_page; }
    QString page_number_position_text() override { return page_number_position; }
    void set_page_choices(int page_count) override {
        page_choices = page_count;
        target_page = "1";
    }
    void apply_panel_state(const PanelState& state) override {
        panel = state;
        ++panel_updates;
    }
    void set_select_mode_button(bool active) override { select_mode_button = active; }
    QSize fill_floating_toolbar(const FloatingToolbarState& state) override {
        toolbar = state;
        return toolbar_size;
    }
    void hide_floating_toolbar() override { toolbar_visible = false; }
    void show_floating_toolbar(int x, int y) override {
        toolbar_visible = true;
        toolbar_pos = QPoint(x, y);
    }
    bool text_entry_has_focus() override { return text_entry_focus; }
    // Answers of the unsaved-changes question, front first; empty: Cancel.
    std::deque<SaveAnswer> save_changes_answers;
    int save_changes_questions = 0;
    SaveAnswer ask_save_changes() override {
        ++save_changes_questions;
        if (save_changes_answers.empty())
            return SaveAnswer::Cancel;
        const SaveAnswer a = save_changes_answers.front();
        save_changes_answers.pop_front();
        return a;
    }

    // Answers of the changed-elsewhere question, front first; empty: Cancel.
    std::deque<ChangedFileAnswer> changed_file_answers;
    std::vector<QString> changed_file_questions;  // the file names asked about
    ChangedFileAnswer ask_overwrite_changed_file(const QString& file_name) override {
        changed_file_questions.push_back(file_name);
        if (changed_file_answers.empty())
            return ChangedFileAnswer::Cancel;
        const ChangedFileAnswer a = changed_file_answers.front();
        changed_file_answers.pop_front();
        return a;
    }

    int error_count() const;

private:
    static QString pop(std::deque<QString>& q);
};

// A shown canvas with an Editor over it and the fake window.
//
// Unless budget_follows_screen, the page view gets a fixed budget that holds
// every page of the small documents tests use (512 MiB), so that a pass
// renders the whole document as the batch and overlay cases expect; the
// program's own budget, which follows the screen, is what the benchmarks
// and the tests of that budget ask for.
struct EditorHarness {
    explicit EditorHarness(double zoom = 1.0, int max_undo = 50, QSize view = {1280, 800},
                           bool budget_follows_screen = false);
    ~EditorHarness();
    std::unique_ptr<Canvas> canvas;
    FakeEditorUi ui;
    std::unique_ptr<Editor> editor;

    // Loads PDF bytes as the Modify tab's hand-off does, then waits until
    // every batch is drawn.
    bool load_bytes(const QByteArray& pdf);
    // Waits until no batch is pending (or timeout_ms passes).
    bool wait_rendered(int timeout_ms = 10000);
    // Waits until a file opened in the background has replaced the document
    // or been refused (or timeout_ms passes).
    bool wait_opened(int timeout_ms = 10000);
};

}  // namespace korvane::testing
