#pragma once
// Shared pieces of the benchmarks: generated documents and pictures, sample
// statistics, peak memory, and the one output format. An Editor over a shown
// offscreen canvas comes from the tests' EditorHarness.
//
// Documents are written by the tests' raw PDF writer (no engine involved),
// so timing the engine on them measures reading and rendering only.

#include "editor/annotation.h"
#include "support/fake_editor_ui.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <vector>

namespace korvane::bench {

// Forces the offscreen platform unless one is set; call before QApplication.
void use_offscreen_platform();

// A PDF of `pages` pages of width x height points, each with
// `lines_per_page` lines of Helvetica text (different on every page), in
// uncompressed content streams sharing one font. Documents of different
// variants share no page content (distinct inputs of a merge: nothing for
// duplicate removal to fold together but the font).
QByteArray make_text_document(int pages, int lines_per_page = 45, double width = 612,
                              double height = 792, int variant = 0);

// A scanned document: `pages` letter pages, each one full-page JPEG picture
// of width x height pixels (its own object, as a scanner writes them) and
// no text.
QByteArray make_scan_document(int pages, int width = 2550, int height = 3300);

// Writes `count` JPEG pictures of width x height pixels (a gradient with
// detail, so decoding and scaling cost what a photo costs) into dir.
std::vector<QString> write_pictures(const QString& dir, int count, int width, int height);

// A mix of annotations over `pages` pages: texts, the four shapes, censor
// boxes and, first, one picture per path given (spread from page 0 on).
AnnotationList make_annotations(int count, int pages, const std::vector<QString>& pictures);

// Scrolls the rig's canvas from the first page to the last, one screen at a
// time, letting the page view render what comes into view at each step.
// False when a step's rendering did not end within timeout_ms.
bool scroll_end_to_end(korvane::testing::EditorHarness& rig, int timeout_ms = 60000);

// Maps `bytes` of fresh memory, writes to every page and gives it back. On
// a virtual machine the first touch of memory the guest never used costs a
// fault on the host too, many times a render's own time; whichever side of
// a comparison runs first would pay it. Done once before measuring.
void touch_fresh_memory(std::size_t bytes);

// The p-th percentile (0..100, nearest rank) of the samples.
double percentile(std::vector<double> samples, double p);
// The median: the middle sample, or the mean of the two middle ones for an
// even count (not a nearest rank, which would give the lower one).
double median(std::vector<double> samples);

// The engine's own command-line tool for the baselines: KORVANE_MUTOOL when
// set, else the one built with the engine (the build makes it whenever the
// benchmarks are on), else the first on PATH. Prints which one and its
// version line ("mutool: <path> (<version>)"); empty, with a line saying so
// on stderr, when there is none.
QString mutool();


// Prints one figure: "<name>: <value> <unit>".
void report(const char* name, double value, const char* unit, int decimals = 2);

}  // namespace korvane::bench
