#pragma once
// Shared pieces of the benchmarks: generated documents and pictures, an
// Editor on an offscreen canvas with a window that shows nothing, sample
// statistics, peak memory, and the one output format.
//
// Documents are written as plain PDF syntax here (no engine involved), so
// timing the engine on them measures reading and rendering only.

#include "editor/editor.h"
#include "editor/editor_ui.h"
#include "platform/canvas.h"

#include <QByteArray>
#include <QSize>
#include <QString>

#include <memory>
#include <vector>

namespace korvane::bench {

// Forces the offscreen platform unless one is set; call before QApplication.
void use_offscreen_platform();

// A PDF of `pages` pages of width x height points, each with
// `lines_per_page` lines of Helvetica text (different on every page), in
// uncompressed content streams sharing one font.
QByteArray make_text_document(int pages, int lines_per_page = 45, double width = 612,
                              double height = 792);

// Writes `count` JPEG pictures of width x height pixels (a gradient with
// detail, so decoding and scaling cost what a photo costs) into dir.
std::vector<QString> write_pictures(const QString& dir, int count, int width, int height);

// A mix of annotations over `pages` pages: texts, the four shapes, censor
// boxes and, first, one picture per path given (spread from page 0 on).
AnnotationList make_annotations(int count, int pages, const std::vector<QString>& pictures);

// An EditorUi that shows nothing, answers every dialog with "cancel" and
// counts the error boxes.
class QuietEditorUi : public EditorUi {
public:
    int errors = 0;
    i18n::Catalogue catalogue() override;
    void show_error(const std::string&, const QString&, const QString&) override { ++errors; }
    void show_info(const QString&, const QString&) override {}
    void update_title() override {}
    void show_loading(const QString&) override {}
    void hide_loading() override {}
    void flush_display() override {}
    QString ask_open_pdf(const QString&) override { return {}; }
    QString ask_save_pdf(const QString&) override { return {}; }
    QString ask_open_image(const QString&) override { return {}; }
    std::optional<QString> ask_color(const QString&, const QString&) override { return {}; }
    QString target_page_text() override { return QStringLiteral("1"); }
    QString page_number_position_text() override { return {}; }
    void set_page_choices(int) override {}
    void apply_panel_state(const PanelState&) override {}
    void set_select_mode_button(bool) override {}
    QSize fill_floating_toolbar(const FloatingToolbarState&) override { return {300, 40}; }
    void hide_floating_toolbar() override {}
    void show_floating_toolbar(int, int) override {}
    bool text_entry_has_focus() override { return false; }
};

// A shown canvas of the given size with an Editor over it.
struct EditorRig {
    explicit EditorRig(double zoom = 1.0, QSize view = {1280, 800});
    ~EditorRig();
    std::unique_ptr<Canvas> canvas;
    QuietEditorUi ui;
    std::unique_ptr<Editor> editor;
};

// Runs the event loop until no batch is pending.
void wait_rendered(Editor& editor);

// The p-th percentile (0..100, nearest rank) of the samples.
double percentile(std::vector<double> samples, double p);

// Peak resident memory of this process (VmHWM), in kB; -1 when unknown.
long peak_resident_kb();

// Prints one figure: "<name>: <value> <unit>".
void report(const char* name, double value, const char* unit, int decimals = 2);

}  // namespace korvane::bench
