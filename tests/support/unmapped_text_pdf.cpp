/*
 * Writes a fixed two-page PDF by hand, object by object, and returns its bytes. The object bodies
 * are listed first with their references already spelled out as numbers, then joined while their
 * offsets are recorded, and the cross-reference table and trailer are made from those offsets.
 */
#include "support/unmapped_text_pdf.h"

#include <vector>

namespace korvane::test {

QByteArray make_unmapped_text_pdf() {
    // The hex string holds the one-byte codes 1 2 3 1 2 3 1, all within the Type 3 font's
    // /FirstChar and /LastChar range.
    const QByteArray content = "BT /T3 12 Tf 72 700 Td <01020301020301> Tj ET\nBT /F1 12 Tf 72 650 Td (ok) Tj ET\n";
    const QByteArray plain = "BT /F1 12 Tf 72 700 Td (Jean Dupont) Tj ET\n";
    const QByteArray glyph = "600 0 0 0 500 700 d1 0 0 500 700 re f";
    const QByteArray fonts = "<< /Font << /T3 6 0 R /F1 7 0 R >> >>";
    // Position fixes the number: the entry at index i becomes object i + 1. Inserting or moving an
    // entry breaks the literal references, such as 5 0 R for the first page's contents, so add new
    // ones at the end.
    const std::vector<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources " + fonts + " /Contents 5 0 R >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources " + fonts + " /Contents 9 0 R >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
        "/CharProcs << /xq1 8 0 R /zz7 8 0 R /kw9 8 0 R >> "
        "/Encoding << /Type /Encoding /Differences [1 /xq1 /zz7 /kw9] >> "
        "/FirstChar 1 /LastChar 3 /Widths [600 600 600] /Resources << >> >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        "<< /Length " + QByteArray::number(glyph.size()) + " >>\nstream\n" + glyph + "\nendstream",
        "<< /Length " + QByteArray::number(plain.size()) + " >>\nstream\n" + plain + "\nendstream",
    };
    QByteArray pdf = "%PDF-1.7\n";
    std::vector<qsizetype> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += QByteArray::number(static_cast<qsizetype>(i + 1)) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(static_cast<qsizetype>(objects.size() + 1)) + "\n0000000000 65535 f \n";
    // Zero-padding to 10 digits and the space before the line break keep each entry at the 20
    // bytes the format requires.
    for (const qsizetype o : offsets)
        pdf += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(static_cast<qsizetype>(objects.size() + 1)) +
           " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

}  // namespace korvane::test
