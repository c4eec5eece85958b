#pragma once
// Fixtures shared by the page-view and drawing tests: a harness whose
// settings folder is a temporary HOME, and small document builders.

#include "editor/editor.h"
#include "platform/pdf_engine.h"
#include "support/temp_home.h"
#include "resources/preferences.h"
#include "support/fake_editor_ui.h"
#include "support/pdf_fixtures.h"

#include <QTemporaryDir>

#include <cstdio>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace korvane::test {

// n pages of the given size, each with one line of text naming it.
inline QByteArray pages_pdf(int n, double width = 612, double height = 792) {
    std::vector<FixturePage> pages(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        pages[static_cast<std::size_t>(i)].media = {0, 0, width, height};
        pages[static_cast<std::size_t>(i)].lines = {
            {50, height - 80, 14, "Page " + std::to_string(i + 1)}};
    }
    return make_pdf(pages);
}

// n letter pages where page `hungry` is covered by a 2400 x 2400 picture:
// the engine needs more than 1 MB to decode it at any zoom, where every
// other page needs little. Under an EngineMemoryCap that leaves less than that, the engine
// fails to render that page alone, as it fails on a real machine short of
// memory. Written as an incremental update over pages_pdf(n).
inline QByteArray pdf_with_hungry_page(int n, int hungry) {
    QByteArray pdf = pages_pdf(n);
    const qsizetype prev = pdf.mid(pdf.lastIndexOf("startxref") + 10).trimmed().toLongLong();
    const int image = 5 + 2 * n;  // first free object number
    const int page = 5 + 2 * hungry, content = image + 1;
    const QByteArray pixels = qCompress(QByteArray(2400 * 2400 * 3, '\x40')).mid(4);  // zlib stream
    QByteArray objects;
    std::vector<std::pair<int, qsizetype>> offsets;
    auto add = [&](int num, const QByteArray& body) {
        offsets.emplace_back(num, pdf.size());
        pdf += QByteArray::number(num) + " 0 obj\n" + body + "\nendobj\n";
    };
    add(image, "<< /Type /XObject /Subtype /Image /Width 2400 /Height 2400 /ColorSpace /DeviceRGB"
               " /BitsPerComponent 8 /Filter /FlateDecode /Length " +
                   QByteArray::number(pixels.size()) + " >>\nstream\n" + pixels + "\nendstream");
    const QByteArray ops = "q 612 0 0 792 0 0 cm /ImH Do Q";
    add(content, "<< /Length " + QByteArray::number(ops.size()) + " >>\nstream\n" + ops + "\nendstream");
    add(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >>"
              " /XObject << /ImH " + QByteArray::number(image) + " 0 R >> >> /Contents " +
                  QByteArray::number(content) + " 0 R >>");
    const qsizetype xref_at = pdf.size();
    std::sort(offsets.begin(), offsets.end());
    pdf += "xref\n0 1\n0000000000 65535 f\r\n";
    char line[64];
    for (const auto& [num, at] : offsets) {
        std::snprintf(line, sizeof line, "%d 1\n%010lld 00000 n\r\n", num, static_cast<long long>(at));
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + QByteArray::number(content + 1) + " /Root 1 0 R /Prev " +
           QByteArray::number(prev) + " >>\nstartxref\n" + QByteArray::number(xref_at) +
           "\n%%EOF\n";
    return pdf;
}

// Caps the engine's memory at what it uses now plus `headroom` bytes for the
// life of the object.
class EngineMemoryCap {
public:
    explicit EngineMemoryCap(std::size_t headroom) : old_(pdf::engine_memory_cap()) {
        pdf::set_engine_memory_cap(pdf::engine_memory_in_use() + headroom);
    }
    ~EngineMemoryCap() { pdf::set_engine_memory_cap(old_); }
    EngineMemoryCap(const EngineMemoryCap&) = delete;
    EngineMemoryCap& operator=(const EngineMemoryCap&) = delete;

private:
    std::size_t old_;
};

inline FixturePage sized_page(double width, double height) {
    FixturePage p;
    p.media = {0, 0, width, height};
    p.lines = {{20, height - 40, 12, "Sized page"}};
    return p;
}

// Every test gets its own HOME, so the preferences written by a load never
// reach the real settings folder.
class EditorViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        h_ = std::make_unique<testing::EditorHarness>();
    }
    void TearDown() override {
        h_.reset();
    }

    Editor& ed() { return *h_->editor; }
    Canvas& canvas() { return *h_->canvas; }
    testing::FakeEditorUi& ui() { return h_->ui; }

    QString write_temp(const QString& name, const QByteArray& bytes) {
        const QString path = files_.filePath(name);
        EXPECT_TRUE(write_file(path, bytes));
        return path;
    }

    testing::TempHome home_;
    QTemporaryDir files_;
    std::unique_ptr<testing::EditorHarness> h_;
};

}  // namespace korvane::test
