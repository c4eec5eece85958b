#pragma once
// The Editor tab's logic: the open document, the objects over its pages in
// stacking order, the selection, the history and the clipboard, and the
// commands on them: loading, drawing the objects with the selection
// decorations, editing, censor boxes from swept words, saving and page
// numbering.
//
// It is made of smaller owners, each with its own state: the PageView (page
// layout, the page-image cache and its render passes, the zoom), the
// PointerGestures (the gesture records and the inline text editor) and the
// CensorSelection (the word layer and the swept words). The Editor keeps
// the document, the objects, the selection and the history; callers read
// them through the accessors and change them through the commands.
//
// It owns no widget of the side panel: it draws on the Canvas it is given
// and asks the EditorUi for dialogs, boxes and control states, so tests
// drive it with a recording EditorUi on the offscreen platform.
//
// Threading: GUI thread only. Page images may render on the page view's
// worker thread; their results come back through the event loop. No call
// runs the event loop itself (modal dialogs of the EditorUi aside).
//
// Failures: commands on files report them through the EditorUi's error box
// and leave the state as it was; nothing is thrown to the caller.
//
// Methods are implemented by concern across editor_*.cpp files.

#include "editor/annotation.h"
#include "editor/censor_selection.h"
#include "editor/commands.h"
#include "editor/document_opener.h"
#include "editor/editor_document.h"
#include "editor/editor_ui.h"
#include "editor/file_identity.h"
#include "editor/find_results.h"
#include "editor/geometry.h"
#include "editor/history.h"
#include "editor/page_view.h"
#include "editor/picture_cache.h"
#include "editor/pointer_gestures.h"
#include "editor/save_job.h"
#include "editor/scan_reading.h"
#include "canvas/canvas.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvane {

namespace recovery {
struct RestoredWork;
}
class FindWorker;
struct FindPageResult;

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

class Editor : public QObject, private PageViewHost, private GestureHost {
    Q_OBJECT
public:
    // max_undo and zoom_level come from the preferences record read at start-up.
    Editor(Canvas& canvas, EditorUi& ui, double zoom_level = 1.0, int max_undo = 50);
    ~Editor() override;

    // ---- State (read only; the commands change it) ---------------------------
    const EditorDocument& document() const { return doc_; }
    bool has_document() const { return doc_.is_open(); }
    int total_pages() const { return doc_.is_open() ? doc_.page_count() : 0; }
    double zoom_level() const { return view_.zoom(); }
    const AnnotationList& annotations() const { return annotations_; }  // stacking order
    const Selection& selected_annot_ids() const { return selection_; }
    const AnnotationList& clipboard_annotations() const { return clipboard_; }
    const EditHistory& history() const { return history_; }
    const std::optional<QString>& current_file_path() const { return current_file_path_; }
    bool document_modified() const { return document_modified_; }
    // The open file as the program last read or wrote it (at opening, or at
    // the last save); none for a document without a file. A save over the
    // file compares it with the file first.
    const std::optional<FileIdentity>& file_identity() const { return file_identity_; }
    // The scaled pictures of the image objects in the current drawing.
    const std::vector<QImage>& drawn_pictures() const { return drawn_pictures_; }

    // The owners it is made of.
    PageView& page_view() { return view_; }
    const PageView& page_view() const { return view_; }
    const PointerGestures& gestures() const { return gestures_; }
    const CensorSelection& censor_selection() const { return censor_; }

    // ---- Loading and the view (editor_view.cpp) -------------------------------
    void open_pdf_edit();
    // Loads a file; false (with the error box shown) when it fails.
    bool load_document_from_file(const QString& path);
    // Loads a file without holding up the window: returns at once, the file
    // is read and opened on a worker, and the document replaces the current
    // one from the event loop (document_changed), or the error box says why
    // it could not (the shown document stays). A newer open, or any other
    // load, gives up one in flight. open_finished follows either way.
    void open_document_from_file(const QString& path);
    // An open_document_from_file is in flight.
    bool opening_document() const;
    // Takes over a document assembled in memory (bytes of a PDF); false
    // (with the error box shown) when it cannot be opened.
    bool load_document_from_modify(const QByteArray& pdf_bytes);
    // The one redraw: every page, every object, the decorations and controls.
    void update_view();
    void change_zoom(double step);
    // The screen's device pixel ratio: pages are rendered again at it (the
    // layout, the objects and the saved file do not change).
    void set_device_pixel_ratio(double ratio);

    // ---- Drawing and decorations (annotation_drawing.cpp) ---------------------
    void update_selection_box();
    void update_floating_toolbar();
    void update_ui_state();

    // ---- Commands and history (editor_commands.cpp) ---------------------------
    int target_page() const;
    void add_text_object();
    void add_shape_object(ShapeKind shape);
    void add_censure_object();
    void add_image_object();
    // The picture step of add_image_object once a path is chosen.
    bool add_image_from_path(const QString& path);
    void delete_selected_object();
    void on_key_delete();
    void copy_annotations();
    bool paste_annotations();  // true when it pasted
    void bring_to_front();
    void send_to_back();
    void change_color();
    void change_font_family(const std::string& label);
    void change_font_size(int delta);
    void change_thickness(int delta);
    void toggle_filled();
    bool undo();  // true when it undid
    bool redo();
    // The modified mark (the title follows).
    void set_document_modified(bool modified);

    // ---- Censor selection (editor_censor.cpp) ---------------------------------
    void toggle_text_selection();
    // Highlights the words under the pointer (censor-selection mode).
    void select_word_under_cursor(const CanvasEvent& e);
    // The swept words become censor boxes (one undo snapshot).
    void censor_selected_text();

    // ---- Saving (editor_save.cpp) ---------------------------------------------
    // Saves on the calling thread and returns when the file is written (or
    // the save failed, with its box shown); the overlay counts the pages.
    bool save_pdf_edit(bool force_save_as = false);
    // The window's save: the destination asked here, then the work on the
    // save's own thread while the window stays live; the objects and the
    // document cannot be changed until it ends. A file another program
    // changed meanwhile is found by the save, which then writes nothing; the
    // question (overwrite, save as, cancel) comes then and the save starts
    // again where it says. done(saved) is called at the end, from the event
    // loop.
    // False when nothing started (no document, a question answered with
    // cancel, a save already under way).
    bool start_save(bool force_save_as, std::function<void(bool saved)> done = {});
    bool is_saving() const;
    // Stops the save under way before it writes: the destination stays as it
    // was and the work stays unsaved. Too late once the write has begun.
    void cancel_save();
    // Before anything replaces or closes the document: with unsaved changes,
    // asks whether to save them. True when the caller may go on (nothing to
    // save, "no", or "yes" and the save succeeded); false keeps everything.
    // With go_on_after_save, a "yes" saves in the background and returns
    // false; go_on_after_save runs once that save has succeeded. Always
    // false while a save is under way.
    bool may_discard_changes(std::function<void()> go_on_after_save = {});

    // ---- Unsaved work of an earlier run (editor_recovery.cpp) -------------------
    // Opens the work's document (the copy the record kept, else its file as
    // it is now) and puts its objects back, marked unsaved, with an empty
    // history, at the page and zoom it was seen at. False (with the error
    // box shown) when the document cannot be opened; the Editor is then as
    // it was.
    bool restore_work(const recovery::RestoredWork& work);

    // ---- Page numbering (editor_page_numbers.cpp) -----------------------------
    void add_page_numbers();

    // ---- Find and censor (editor_find.cpp) ------------------------------------
    // Searches the document for query in the background, from the page in
    // view, replacing any search under way; results arrive page by page
    // (find_changed). A query that does not compile starts nothing and
    // gives its error; an empty one only clears the results.
    std::optional<search::QueryError> find(const FindQuery& query);
    // Stops the search, forgets its results and takes the highlights down.
    void stop_find();
    const FindResults& find_results() const { return find_results_; }
    void set_find_checked(int match, bool checked);
    void set_all_find_checked(bool checked);
    // The next (previous) match becomes current, scrolled into view.
    void find_next();
    void find_previous();
    void go_to_match(int match);
    // One censor box per line of every checked match, as one step of the
    // history; the matches are unchecked. Returns the boxes added.
    int censor_checked_matches();
    // The censor boxes in the list that a search made, counted by where
    // they came from, in the order they were first made.
    std::vector<std::pair<CensorOrigin, int>> censored_by_search() const;

    // ---- Test seam --------------------------------------------------------------
    // Writable access to the state the commands work on, for tests that set
    // up what no command makes (an object with odd fields, a selection of an
    // identifier that is gone, a gesture's snapshot). Not for the program.
    class TestSeam {
    public:
        AnnotationList& annotations() { return ed_.annotations_; }
        Selection& selected_annot_ids() { return ed_.selection_; }
        AnnotationList& clipboard_annotations() { return ed_.clipboard_; }
        EditHistory& history() { return ed_.history_; }
        bool& document_modified() { return ed_.document_modified_; }
        std::optional<QString>& current_file_path() { return ed_.current_file_path_; }
        DragData& drag_data() { return ed_.gestures_.drag_; }
        ResizeData& resize_data() { return ed_.gestures_.resize_; }
        RotationData& rotation_data() { return ed_.gestures_.rotation_; }
        CensorSelection& censor_selection() { return ed_.censor_; }
        const ScanReading& scan_reading() { return ed_.scans_; }
        void save_undo_state() { ed_.save_undo_state(); }
        void redraw_annotations(const std::vector<std::string>& ids) { ed_.redraw_annotations(ids); }
        void build_word_layer() { ed_.build_word_layer(); }
        // Runs on the save's thread at each page of a background save.
        void set_save_checkpoint(std::function<void()> f) { ed_.save_checkpoint_ = std::move(f); }

    private:
        friend class Editor;
        explicit TestSeam(Editor& ed) : ed_(ed) {}
        Editor& ed_;
    };
    TestSeam test_seam() { return TestSeam(*this); }

signals:
    // The loaded document changed (opened, taken over, saved).
    void document_changed();
    // An open_document_from_file ended: the document is shown, or not
    // (failure, or the user kept unsaved work made meanwhile).
    void open_finished(bool opened);
    // The search's results, its progress or the current match changed.
    void find_changed();
    // Matches [first, first + count) of find_results() were just found
    // (find_changed follows).
    void find_matches_added(int first, int count);

private:
    // ---- PageViewHost ---------------------------------------------------------
    void draw_page_objects(int page, const PagePlacement& placement) override;
    void drawing_complete() override;  // selection refresh, word layer, control states
    void view_scrolled() override;
    // ---- GestureHost ----------------------------------------------------------
    double gesture_zoom() const override { return zoom_level(); }
    void record_undo_snapshot() override { save_undo_state(); }
    void redraw_objects(const std::vector<std::string>& ids) override { redraw_annotations(ids); }
    void redraw_all() override { update_view(); }
    void refresh_selection_box() override { update_selection_box(); }
    void refresh_controls() override { update_ui_state(); }

    void bind_canvas_events();
    // The canvas's events: censor-selection mode takes the button-1 events,
    // the gestures have them otherwise.
    bool on_mouse_down(const CanvasEvent& e);
    bool on_mouse_drag(const CanvasEvent& e);
    bool on_mouse_up(const CanvasEvent& e);
    bool on_zoom_wheel(const CanvasEvent& e);  // returns "stop"

    // Both load paths: open, then replace the document only when it opened.
    bool take_document(const std::function<EditorDocument()>& open,
                       const std::optional<QString>& path, const char* error_key,
                       const QString& error_fallback);
    void reset_for_new_document(std::optional<QString> path);
    // After a file replaced the document: its identity, the last folder.
    void finish_file_load(const QString& path, std::optional<FileIdentity> identity);
    // A background open is back (on the GUI thread, from the event loop).
    void on_document_opened(OpenedDocument opened);
    // update_view, with render failures of a drawing done at once thrown to
    // the caller (load and zoom report them in their own box).
    void redraw(bool errors_to_caller);
    // Redraws the given objects where they lie in the stacking order, then
    // the selection decorations: what a drag changes, at a cost that does
    // not grow with the page count. Falls back to update_view when the
    // drawing is not complete or an object's items change in number.
    void redraw_annotations(const std::vector<std::string>& ids);
    void draw_annotation(const Annotation& a, double ox, double oy);
    void draw_text_annotation(const Annotation& a, double ox, double oy);
    void draw_shape_annotation(const Annotation& a, double ox, double oy);
    void draw_image_annotation(const Annotation& a, double ox, double oy);
    void build_word_layer();
    // Censor-selection mode over scans: the pages in view are read (once
    // each), their words join the word layer as they come, and a note on
    // the page says how far the reading is or that it failed.
    void read_scans_in_view();
    std::vector<int> scan_pages_wanted() const;
    void scan_page_read(int page);
    void draw_scan_note();
    // Scrolls the canvas to the selected objects (after adding or pasting,
    // which may target a page out of view).
    void scroll_to_selection();
    // Snapshot, append on top of everything, select it alone, redraw, show it.
    void append_selected(Annotation a);
    // The one undo snapshot before a change; sets the modified mark.
    void save_undo_state();
    // The inline editor or a one-line field of the window has the focus.
    bool text_entry_focused() const;
    // The save's parts on the GUI thread: the destination (after the
    // questions), what the save's thread needs, and what a finished save
    // changes here and tells the user.
    std::optional<QString> choose_save_destination(bool force_save_as);
    // Whether a save to destination writes over the file opened or saved here.
    bool writes_over_open_file(const QString& destination) const;
    // The question about a file another program changed: where to save
    // (destination to overwrite it, another file), or none (cancelled).
    std::optional<QString> ask_about_changed_file(const QString& destination);
    // The window's save to destination, once chosen; unless_changed: not
    // over a file another program changed meanwhile (asked at the end).
    bool begin_save(const QString& destination, bool unless_changed, std::function<void(bool)> done);
    SaveRequest make_save_request(const QString& destination) const;
    bool finish_save(const SaveOutcome& outcome, const AnnotationList& saved_objects);
    void save_progress(int done, int total);
    // A page's results from the search worker.
    void on_find_page(FindPageResult result);
    // The highlights of the matches on the pages in view, the current one outlined.
    void draw_find_highlights();
    void scroll_to_match(int match);

    Canvas& canvas_;
    EditorUi& ui_;
    EditorDocument doc_;  // the open document (may be closed)
    AnnotationList annotations_;  // stacking order
    Selection selection_;
    AnnotationList clipboard_;
    EditHistory history_;  // undo_stack, redo_stack, max_undo
    std::optional<QString> current_file_path_;
    std::optional<FileIdentity> file_identity_;
    bool document_modified_ = false;
    std::vector<QImage> drawn_pictures_;  // scaled pictures of the current drawing
    PictureCache picture_cache_;
    PageView view_;
    PointerGestures gestures_;
    CensorSelection censor_;
    ScanReading scans_;
    // Find: the worker (started on first use), the results of the last
    // search and which query each match came from; and, for the save
    // report, which search made each censor box (by annotation id).
    std::unique_ptr<FindWorker> find_worker_;
    FindResults find_results_;
    std::vector<CensorOrigin> find_origins_;
    std::uint64_t find_generation_ = 0;
    std::optional<FindQuery> last_find_query_;  // the search under way or shown
    std::map<std::string, CensorOrigin> censor_origins_;
    // The background save (started on first use) and who waits on its end.
    std::unique_ptr<SaveWorker> save_worker_;
    std::function<void(bool)> save_done_;
    std::shared_ptr<const AnnotationList> saving_objects_;  // what the save under way writes
    // When the save's overlay last showed a count (none yet: the epoch).
    std::chrono::steady_clock::time_point progress_shown_{};
    // Test hook: handed to the next saves (see SaveRequest::checkpoint).
    std::function<void()> save_checkpoint_;
    // Background opens (started on first use), and what the history was
    // when the one in flight began: work done meanwhile is asked about.
    std::unique_ptr<DocumentOpener> opener_;
    bool modified_at_open_ = false;
    std::size_t undo_depth_at_open_ = 0;
};

}  // namespace korvane
