#pragma once
// Fixtures shared by the page-view and drawing tests: a harness whose
// settings folder is a temporary HOME, and small document builders.

#include "editor/editor.h"
#include "support/temp_home.h"
#include "resources/preferences.h"
#include "support/fake_editor_ui.h"
#include "support/pdf_fixtures.h"

#include <QTemporaryDir>

#include <cstdio>

#include <gtest/gtest.h>

#include <memory>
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

// n letter pages whose page tree holds, in place of page `broken`, an empty
// page-tree node that claims one page: the document counts n pages and every
// other page loads, but the engine cannot load or render that one. Written
// as an incremental update over pages_pdf(n).
inline QByteArray pdf_with_broken_page(int n, int broken) {
    QByteArray pdf = pages_pdf(n);
    const qsizetype prev = pdf.mid(pdf.lastIndexOf("startxref") + 10).trimmed().toLongLong();
    const int empty_node = 5 + 2 * n;  // first free object number
    QByteArray kids;
    for (int i = 0; i < n; ++i)
        kids += QByteArray::number(i == broken ? empty_node : 5 + 2 * i) + " 0 R ";
    const qsizetype tree_at = pdf.size();
    pdf += "2 0 obj\n<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(n) +
           " >>\nendobj\n";
    const qsizetype node_at = pdf.size();
    pdf += QByteArray::number(empty_node) +
           " 0 obj\n<< /Type /Pages /Parent 2 0 R /Kids [] /Count 1 >>\nendobj\n";
    const qsizetype xref_at = pdf.size();
    char line[64];
    pdf += "xref\n0 1\n0000000000 65535 f\r\n2 1\n";
    std::snprintf(line, sizeof line, "%010lld 00000 n\r\n", static_cast<long long>(tree_at));
    pdf += line;
    pdf += QByteArray::number(empty_node) + " 1\n";
    std::snprintf(line, sizeof line, "%010lld 00000 n\r\n", static_cast<long long>(node_at));
    pdf += line;
    pdf += "trailer\n<< /Size " + QByteArray::number(empty_node + 1) + " /Root 1 0 R /Prev " +
           QByteArray::number(prev) + " >>\nstartxref\n" + QByteArray::number(xref_at) +
           "\n%%EOF\n";
    return pdf;
}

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
