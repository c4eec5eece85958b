#pragma once
// The Editor tab's logic: the open document, the annotation list with its
// selection and history, the page view with its image cache and batched
// rendering, drawing, commands, pointer gestures, censor selection, saving
// and page numbering.
//
// It owns no widget of the side panel: it draws on the Canvas it is given and
// asks the EditorUi for dialogs, boxes and control states, so tests drive it
// with a recording EditorUi on the offscreen platform. GUI thread only.
//
// Methods are implemented by concern across editor_*.cpp files.

#include "editor/annotation.h"
#include "editor/commands.h"
#include "editor/editor_document.h"
#include "editor/editor_ui.h"
#include "editor/geometry.h"
#include "editor/history.h"
#include "editor/page_image_cache.h"
#include "editor/picture_cache.h"
#include "platform/canvas.h"

#include <QImage>
#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QTimer;

namespace korvane {

class PageRenderWorker;
struct PageRenderResult;

inline constexpr int RENDER_BATCH_THRESHOLD = 6;
inline constexpr int RENDER_BATCH_SIZE = 10;
inline constexpr int RENDER_BATCH_DELAY_MS = 10;
// Pause between two page renders of a pass: input waiting meanwhile runs first.
inline constexpr int RENDER_SLICE_DELAY_MS = 1;
// Pixels a slice draws of a page at most: a large page is rendered over
// several slices, so that no input waits long behind it.
inline constexpr long long RENDER_BAND_PIXELS = 1'000'000;
// Pages of a pass handed to the render worker at a time: one under way, the
// next one waiting, so the worker never idles between two results.
inline constexpr std::size_t RENDER_PAGES_IN_FLIGHT = 2;
// Pages a slice lays out at most (images or placeholders, labels, objects).
inline constexpr int LAYOUT_SLICE_PAGES = 50;
inline constexpr double ZOOM_MIN = 0.2;
inline constexpr double ZOOM_MAX = 4.0;
inline constexpr double ZOOM_STEP_BUTTON = 0.2;
inline constexpr double ZOOM_STEP_WHEEL = 0.15;
inline constexpr int HANDLE_SIZE = 6;
inline constexpr int ROTATION_HANDLE_OFFSET = 22;

struct DragData {
    std::optional<ItemId> item;
    std::optional<std::string> annot_id;
    double x = 0;
    double y = 0;
    bool has_moved = false;
    std::map<std::string, PointF> start_positions;
};

struct ResizeData {
    bool active = false;
    std::optional<std::string> handle;  // "nw", "n", ..., "w"
    std::optional<std::string> annot_id;
    double start_x = 0;
    double start_y = 0;
    double orig_x = 0, orig_y = 0, orig_w = 0, orig_h = 0;
};

struct RotationData {
    bool active = false;
    std::optional<std::string> annot_id;
    double start_angle = 0;
    double start_rot = 0;
};

// Side-panel state from the document and the selection.
PanelState compute_panel_state(bool has_document, double zoom_level,
                               const AnnotationList& annotations, const Selection& selection);
// Floating-toolbar content for one annotation.
FloatingToolbarState compute_toolbar_state(const Annotation& a);
// Toolbar position: centred over the box, 8 px above it, clamped into the
// visible canvas with a 5 px inset. Arguments are canvas-window values.
std::pair<int, int> place_floating_toolbar(const BBox& box, double origin_x, double origin_y,
                                           int toolbar_w, int toolbar_h, int canvas_w,
                                           int canvas_h);

class Editor : public QObject {
    Q_OBJECT
public:
    // max_undo and zoom_level come from the preferences record read at start-up.
    Editor(Canvas& canvas, EditorUi& ui, double zoom_level = 1.0, int max_undo = 50);
    ~Editor() override;

    Canvas& canvas() { return canvas_; }

    // ---- State ------------------------------------------------------------
    EditorDocument doc;  // the open document (may be closed)
    int total_pages = 0;
    double zoom_level = 1.0;
    std::vector<QImage> tk_images;                // images of the current drawing
    std::map<int, PagePlacement> page_positions;  // of the current drawing
    AnnotationList annotations;                   // stacking order
    Selection selected_annot_ids;
    std::optional<QString> current_file_path;
    bool document_modified = false;
    AnnotationList clipboard_annotations;
    DragData drag_data;
    ResizeData resize_data;
    RotationData rotation_data;
    bool is_text_mode = false;
    std::vector<ItemId> selected_word_items;
    std::map<ItemId, std::string> word_rect_to_text;
    std::map<ItemId, int> word_rect_to_page;
    EditHistory history;  // undo_stack, redo_stack, max_undo
    // Page images within a byte budget; pages far from the view are evicted
    // and rendered again when they come back into it.
    PageImageCache _page_cache;
    std::vector<QImage> _annot_images;  // scaled pictures of the current drawing
    PictureCache picture_cache;

    bool has_document() const { return doc.is_open(); }
    // A render pass is under way (after a load, a zoom step or a scroll):
    // pages are still to be drawn or rendered.
    bool batch_pending() const;
    // Long documents render on a worker thread; off, they render in bands
    // on the GUI thread (as when the worker cannot be used).
    void set_render_worker_enabled(bool on);
    // The worker is started and renders the passes of this document.
    bool renders_on_worker() const {
        return render_worker_ != nullptr && render_worker_enabled_ && !worker_failed_;
    }

    // ---- Page view (editor_view.cpp) --------------------------------------
    void open_pdf_edit();
    // Loads a file; false (with the error box shown) when it fails.
    bool load_document_from_file(const QString& path);
    // Takes over a document assembled in memory (bytes of a PDF).
    bool _load_document_from_modify(const QByteArray& pdf_bytes);
    void update_view();
    // Redraws the given annotations where they lie in the stacking order,
    // then the selection decorations: what a drag changes, at a cost that
    // does not grow with the page count. Falls back to update_view when the
    // drawing is not complete or an annotation's items change in number.
    void _redraw_annotations(const std::vector<std::string>& ids);
    const CachedPage& _get_cached_page_image(int page);
    // Empties the page-image cache with the failures recorded for it.
    void _clear_page_cache();
    void _render_all_pages_sync();
    // One step of a render pass: the first lays out every page (images from
    // the cache, placeholders for the rest), each later one renders the
    // page nearest the view that is missing, until the plan is done.
    void _render_slice();
    void _draw_page(int page);
    // Pages of the current drawing that meet the visible part of the canvas.
    PageRange _visible_pages() const;
    // Pages to render next, nearest the view first, within the budget.
    std::vector<int> _render_plan() const;
    void change_zoom(double step);
    bool on_zoom_wheel(const CanvasEvent& e);  // returns "stop"
    void _show_loading(const QString& text = QString());
    // Both load paths: open, then replace the document only when it opened.
    bool take_document(const std::function<EditorDocument()>& open,
                       const std::optional<QString>& path, const char* error_key,
                       const QString& error_fallback);
    void _hide_loading();
    // Render failures not reported yet (pages in failed_pages_): the engine's
    // reason for the first one. A failed page stays cached as failed until
    // the cache is emptied, so each failure is reported once.
    QString _render_error;
    // Set by load and zoom around their redraw: a failure in a synchronous
    // drawing is then thrown to them once the drawing is complete; any other
    // redraw shows the error box itself, so no caller has to catch.
    bool _render_errors_to_caller = false;
    void _schedule_render_batch(int delay_ms);
    void _cancel_render_batch();
    void _stop_render_timer();
    void _report_render_failures(bool to_caller);

    // ---- Drawing and decorations (annotation_drawing.cpp) ------------------
    void draw_text_annotation(const Annotation& a, double ox, double oy);
    void draw_shape_annotation(const Annotation& a, double ox, double oy);
    void draw_image_annotation(const Annotation& a, double ox, double oy);
    void update_selection_box();
    void update_floating_toolbar();
    void update_ui_state();

    // ---- Commands and history (editor_commands.cpp) -----------------------
    int target_page() const;
    void add_text_object();
    void add_shape_object(const std::string& shape);
    void add_censure_object();
    void add_image_object();
    // The picture step of add_image_object once a path is chosen.
    bool add_image_from_path(const QString& path);
    void delete_selected_object();
    void on_key_delete();
    void copy_annotations();
    bool paste_annotations();  // true when it pasted
    // Scrolls the canvas to the selected objects (after adding or pasting,
    // which may target a page out of view).
    void _scroll_to_selection();
    void bring_to_front();
    void send_to_back();
    void change_color();
    void change_font_family(const std::string& label);
    void change_font_size(int delta);
    void change_thickness(int delta);
    void toggle_filled();
    bool undo();  // true when it undid
    bool redo();
    void _save_undo_state();
    void _set_document_modified(bool modified);

    // ---- Pointer gestures (editor_pointer.cpp) -----------------------------
    bool on_mouse_down(const CanvasEvent& e);
    bool on_mouse_drag(const CanvasEvent& e);
    bool on_mouse_up(const CanvasEvent& e);
    bool on_double_click(const CanvasEvent& e);
    QLineEdit* inline_editor() const { return inline_editor_; }

    // ---- Censor selection (censor_selection.cpp) ---------------------------
    void toggle_text_selection();
    void _build_selectable_word_layer();
    void select_word_under_cursor(const CanvasEvent& e);
    void censor_selected_text();
    // Every word box back to invisible; no word collected.
    void _clear_word_highlights();

    // ---- Saving (editor_save.cpp) -----------------------------------------
    bool save_pdf_edit(bool force_save_as = false);
    // Before anything replaces or closes the document: with unsaved changes,
    // asks whether to save them. True when the caller may go on (nothing to
    // save, "no", or "yes" and the save succeeded); false keeps everything.
    bool may_discard_changes();

    // ---- Page numbering (editor_page_numbers.cpp) -------------------------
    void add_page_numbers();

signals:
    // The loaded document changed (opened, taken over, saved).
    void document_changed();

private:
    void bind_canvas_events();
    void reset_for_new_document(std::optional<QString> path);
    void close_inline_editor();
    void finish_rendering();  // selection refresh, word layer, control states
    void on_view_scrolled();
    // Renders page n into the cache (a failure is recorded, not thrown) and
    // shows the result and any page it evicted in the current drawing.
    void render_into_view(int n);
    // One band of the page the pass renders (started for plan.front() when
    // none is under way, or when a page in view must go first).
    void render_band(const std::vector<int>& plan);
    void record_render_failure(int n, const std::exception& e);
    // Stores a rendered page; the pages it evicts fall back to placeholders.
    void store_page(int n, CachedPage entry);
    // Stores a page the engine rendered, or the failed mark for one it could not.
    void store_render(int n, pdf::RenderedPage rendered);
    void store_failed(int n);
    // Puts the cached image of page n (or a placeholder) in its canvas item,
    // keeping the item's place in the stacking order.
    void show_page_item(int n);
    ItemId create_page_item(int n);
    void end_render_pass();
    // The loading text with the pages done and planned in this pass.
    void show_pass_progress(std::size_t pages_left);
    // Ends a pass an unexpected failure stopped, remembering the reason.
    void abandon_render_pass(const std::exception& e);
    // ---- The render worker (editor_render_worker.cpp) ----------------------
    // The worker, started on first use; null when it is off or cannot be used.
    PageRenderWorker* render_worker();
    // Hands the worker the first pages of plan (the current render plan), or
    // ends the pass when the plan is done.
    void continue_worker_pass(const std::vector<int>& plan);
    void on_page_rendered(PageRenderResult result);
    void store_rendered_page(PageRenderResult& result);

    Canvas& canvas_;
    EditorUi& ui_;
    QTimer* render_batch_job_ = nullptr;  // the one pending batch timer
    QPointer<QLineEdit> inline_editor_;
    std::optional<ItemId> inline_editor_item_;
    std::vector<int> failed_pages_;  // pages that failed to render in this drawing
    std::vector<PagePlacement> placements_;  // of the current drawing, in page order
    std::vector<ItemId> page_items_;         // canvas item of each page, 0 before it is drawn
    std::vector<std::size_t> page_bytes_;    // image bytes each page needs at this zoom
    bool layout_pending_ = false;  // the pass has not drawn every page yet
    int layout_next_ = 0;          // the next page it draws
    bool loading_pass_ = false;    // the pass shows the loading overlay
    bool drawing_ = false;         // inside update_view
    int pass_done_ = 0;            // pages rendered by the loading pass
    // After a zoom step, the images of the pages then in view, shown
    // stretched until their sharp ones arrive.
    std::map<int, QImage> stand_ins_;
    std::optional<pdf::BandedRender> band_job_;  // the page being rendered in bands
    int band_page_ = -1;
    std::unique_ptr<PageRenderWorker> render_worker_;
    // Names the document and zoom the pages are rendered for: bumped
    // whenever the cache is emptied, so no late result lands in another.
    std::uint64_t render_generation_ = 1;
    bool worker_pass_ = false;      // the pass waits on the worker's results
    bool worker_failed_ = false;    // the worker could not open the document
    bool render_worker_enabled_ = true;
};

}  // namespace korvane
