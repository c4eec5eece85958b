#pragma once
// Fixtures of the Modify tab's tests: source PDFs whose every page says
// which it is ("A1", "A2", ...), and what independent readers (poppler's
// pdftotext and pdfinfo, qpdf) see in a written file.

#include "support/pdf_fixtures.h"

#include <QDir>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace korvane::test {

// A PDF whose page i shows "<tag><i + 1>" in large type. Pages listed in
// landscape are 792 x 612 and turned by /Rotate 90.
inline QByteArray make_tagged_pdf(const std::string& tag, int pages, std::vector<int> landscape = {}) {
    std::vector<FixturePage> fixture(static_cast<std::size_t>(pages));
    for (int i = 0; i < pages; ++i) {
        FixturePage& p = fixture[static_cast<std::size_t>(i)];
        const bool turned = std::find(landscape.begin(), landscape.end(), i) != landscape.end();
        if (turned) {
            p.media = {0, 0, 792, 612};
            p.rotate = 90;
        }
        p.lines.push_back({72, 400, 48, tag + std::to_string(i + 1)});
    }
    return make_pdf(fixture);
}

inline QString write_tagged_pdf(const QString& dir, const std::string& tag, int pages,
                                std::vector<int> landscape = {}) {
    const QString path = QDir(dir).filePath(QString::fromStdString(tag) + ".pdf");
    write_file(path, make_tagged_pdf(tag, pages, std::move(landscape)));
    return path;
}

// Each page's text by pdftotext, trimmed.
inline QStringList page_texts(const QString& pdf_path) {
    const ToolResult n = run_tool("qpdf", {"--show-npages", pdf_path});
    if (n.exit_code != 0)
        return {};
    QStringList out;
    const int pages = QString::fromUtf8(n.out).trimmed().toInt();
    for (int p = 1; p <= pages; ++p) {
        const ToolResult r = run_tool("pdftotext", {"-f", QString::number(p), "-l", QString::number(p), "-enc",
                                                    "UTF-8", pdf_path, "-"});
        out << QString::fromUtf8(r.out).trimmed();
    }
    return out;
}

struct PageInfo {
    double width = 0, height = 0;  // as pdfinfo reports the media box
    int rotation = 0;
};

// Page sizes and rotations by pdfinfo.
inline std::vector<PageInfo> page_infos(const QString& pdf_path) {
    const ToolResult r = run_tool("pdfinfo", {"-f", "1", "-l", "100000", pdf_path});
    std::vector<PageInfo> out;
    const QRegularExpression size(R"(^Page\s+(\d+) size:\s+([\d.]+) x ([\d.]+) pts)");
    const QRegularExpression rot(R"(^Page\s+(\d+) rot:\s+(\d+))");
    for (const QString& line : QString::fromUtf8(r.out).split('\n')) {
        if (const auto m = size.match(line); m.hasMatch()) {
            out.push_back({m.captured(2).toDouble(), m.captured(3).toDouble(), 0});
        } else if (const auto m2 = rot.match(line); m2.hasMatch() && !out.empty()) {
            out.back().rotation = m2.captured(2).toInt();
        }
    }
    return out;
}

// Names in a folder, to show that nothing was left behind.
inline QStringList folder_entries(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

}  // namespace korvane::test
