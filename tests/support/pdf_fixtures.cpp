/*
 * Writes small PDF files byte by byte for the tests, sound ones and deliberately broken ones, and
 * offers the geometry, file and command-line helpers used to check results. Each builder chooses
 * its object numbers itself, hands the bodies to a Writer in whatever order suits it, and calls
 * finish() last, when the offsets become known. Numbers written inside dictionary strings, such as
 * "3 0 R", must agree with the numbers given to set(). The tool helpers all go through run_tool().
 */
#include "support/pdf_fixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace korvane::test {
namespace {

// Writes a number as PDF wants it, in plain decimals: the 'f' format never gives an exponent,
// which PDF syntax does not have.
QByteArray num(double v) {
    QByteArray s = QByteArray::number(v, 'f', 4);
    // Zeros go only while a dot is left, then the dot itself: 0.5000 becomes 0.5, and 100.0000
    // becomes 100 with its own zeros kept.
    while (s.contains('.') && (s.endsWith('0') || s.endsWith('.'))) {
        const bool dot = s.endsWith('.');
        s.chop(1);
        if (dot)
            break;
    }
    // A tiny negative value rounds to -0.0000, which the loop shortens to -0.
    return s == "-0" ? QByteArray("0") : s;
}

QByteArray box(const Box& b) {
    return "[" + num(b.x0) + " " + num(b.y0) + " " + num(b.x1) + " " + num(b.y1) + "]";
}

// Builds a PDF string in parentheses. Brackets and backslashes are escaped and bytes outside
// printable ASCII become three octal digits, so 0xE9 is written \351 and the page content stays
// ASCII.
QByteArray literal(const std::string& text) {
    QByteArray out = "(";
    // The unsigned type matters: as a signed char, 0xE9 would be negative and print as a long
    // octal number.
    for (unsigned char c : text) {
        if (c == '(' || c == ')' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 32 || c > 126) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\%03o", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + ")";
}

// Numbers objects from 1 in the order they are added and writes the xref
// table from the offsets actually produced.
class Writer {
public:
    // Grows the table as needed, so objects can be set out of order. Numbers start at 1; a number
    // below the highest that is never set is written as an object with an empty body.
    void set(int num, const QByteArray& body) {
        if (static_cast<int>(bodies_.size()) < num)
            bodies_.resize(num);
        bodies_[num - 1] = body;
    }
    // Patches a body that has already been set, and changes every occurrence of from in it.
    void replace(int num, const QByteArray& from, const QByteArray& to) {
        bodies_[num - 1].replace(from, to);
    }
    // /Length counts the data alone; the line break before endstream is not part of it.
    static QByteArray stream(const QByteArray& dict_entries, const QByteArray& data) {
        return "<< " + dict_entries + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data +
               "\nendstream";
    }
    QByteArray finish(int root, int info = 0) const {
        // The comment line holds four bytes above 127, the customary sign for other programs that
        // the file is binary.
        QByteArray out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
        std::vector<qsizetype> offsets;
        for (size_t i = 0; i < bodies_.size(); ++i) {
            // Taken before the object is appended, because the xref entry must point at the first
            // digit of its number.
            offsets.push_back(out.size());
            out += QByteArray::number(static_cast<int>(i + 1)) + " 0 obj\n" + bodies_[i] + "\nendobj\n";
        }
        const qsizetype xref = out.size();
        out += "xref\n0 " + QByteArray::number(static_cast<int>(bodies_.size() + 1)) + "\n";
        // An xref entry has a fixed size of 20 bytes, line end included: 10 digits, a space, 5
        // digits, a space, a letter and \r\n. Readers jump by that size, so the two-byte line end
        // must stay.
        out += "0000000000 65535 f\r\n";
        for (qsizetype off : offsets) {
            char line[32];
            std::snprintf(line, sizeof line, "%010lld 00000 n\r\n", static_cast<long long>(off));
            out += line;
        }
        // /Size is the highest object number plus one, as it counts object 0 too. An info of 0
        // leaves the /Info entry out.
        out += "trailer\n<< /Size " + QByteArray::number(static_cast<int>(bodies_.size() + 1)) + " /Root " +
               QByteArray::number(root) + " 0 R" + (info ? " /Info " + QByteArray::number(info) + " 0 R" : QByteArray()) +
               " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
        return out;
    }

private:
    std::vector<QByteArray> bodies_;
};

}  // namespace

// Objects 1 to 4 are fixed, then come the image if there is one, the inner tree nodes, and for
// each page the page, its contents and its form. Contents and form take a number only if they
// exist.
QByteArray make_pdf(const std::vector<FixturePage>& pages, const FixtureOptions& options) {
    Writer w;
    // The strings below name objects 2, 3 and 4 literally, so changing these constants means
    // changing the strings as well.
    const int catalog = 1, tree = 2, font = 3, resources = 4;
    int next = 5;
    // 0 stands for "no image" here, and likewise for contents and form below; object 0 is never a
    // real object.
    const int image = options.shared_image_side > 0 ? next++ : 0;
    w.set(catalog, "<< /Type /Catalog /Pages 2 0 R >>");
    w.set(font, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    QByteArray res = "<< /Font << /F1 3 0 R >>";
    if (image) {
        const int side = options.shared_image_side;
        // Three bytes per pixel, uncompressed. The cast comes before the products so that a large
        // side does not overflow int.
        QByteArray pixels(static_cast<qsizetype>(side) * side * 3, '\0');
        std::mt19937 gen(options.seed);
        // Noise comes from a seeded generator, so one seed gives the same file each time, and it
        // hardly compresses. Without noise the three bytes repeat and the picture is one flat
        // colour.
        for (qsizetype i = 0; i < pixels.size(); ++i)
            pixels[i] = options.image_noise ? static_cast<char>(gen() & 0xFF) : "\x20\x90\xE0"[i % 3];
        w.set(image, Writer::stream("/Type /XObject /Subtype /Image /Width " + QByteArray::number(side) +
                                        " /Height " + QByteArray::number(side) +
                                        " /ColorSpace /DeviceRGB /BitsPerComponent 8",
                                    pixels));
        res += " /XObject << /Im1 " + QByteArray::number(image) + " 0 R >>";
    }
    w.set(resources, res + " >>");

    QByteArray kids;
    // With a fanout the pages hang under one level of inner nodes, their number rounded up: 7
    // pages with a fanout of 3 give (7 + 2) / 3 = 3 nodes. Without one, the pages are direct
    // children of the root.
    const int fanout = options.tree_fanout;
    const int nodes = fanout > 0 ? (static_cast<int>(pages.size()) + fanout - 1) / fanout : 0;
    // The node numbers are set aside before any page is numbered, so each page can name its parent
    // while the node itself is written after the pages.
    const int first_node = next;
    next += nodes;
    std::vector<QByteArray> node_kids(static_cast<std::size_t>(nodes));
    for (int n = 0; n < nodes; ++n)
        kids += QByteArray::number(first_node + n) + " 0 R ";
    int index = 0;
    std::vector<int> missing_pages;
    for (const FixturePage& p : pages) {
        const int page = next++, content = p.contents_missing ? 0 : next++;
        const int form = p.text_in_form ? next++ : 0;
        // Pages fill the nodes in order: with a fanout of 3, pages 0 to 2 go to node 0 and page 3
        // opens node 1.
        const int node = fanout > 0 ? index / fanout : -1;
        ++index;
        if (node >= 0)
            node_kids[static_cast<std::size_t>(node)] += QByteArray::number(page) + " 0 R ";
        else
            kids += QByteArray::number(page) + " 0 R ";
        const int parent = node >= 0 ? first_node + node : tree;
        QByteArray dict = "<< /Type /Page /Parent " + QByteArray::number(parent) + " 0 R /MediaBox " + box(p.media);
        if (p.crop)
            dict += " /CropBox " + box(*p.crop);
        if (p.rotate)
            dict += " /Rotate " + QByteArray::number(p.rotate);
        // A page with a form needs its own resources to name /Fm1, and repeats font and image
        // because its own dictionary replaces an inherited one. Other pages point at object 4, or
        // leave the entry out when the tree root carries it.
        if (form)
            dict += " /Resources << /Font << /F1 3 0 R >> /XObject << /Fm1 " + QByteArray::number(form) + " 0 R" +
                    (image ? " /Im1 " + QByteArray::number(image) + " 0 R" : QByteArray()) + " >> >>";
        else if (!options.inherited_resources)
            dict += " /Resources 4 0 R";
        // The closing @ keeps the marks apart: replacing @MISSING1@ cannot touch @MISSING10@.
        if (p.contents_missing) {
            // Numbered once every object is written: see below.
            dict += " /Contents @MISSING" + QByteArray::number(missing_pages.size()) + "@ >>";
            missing_pages.push_back(page);
        } else {
            dict += " /Contents " + QByteArray::number(content) + " 0 R >>";
        }
        w.set(page, dict);

        QByteArray text;
        // Td moves relative to the start of the text object, so each line gets its own BT and ET
        // to make x and y absolute.
        for (const FixtureText& t : p.lines)
            text += "BT /F1 " + num(t.size) + " Tf " + num(t.x) + " " + num(t.y) + " Td " + literal(t.text) +
                    " Tj ET\n";
        // The prefix comes first, so a transformation or colour it sets also applies to the
        // picture and the text after it.
        QByteArray ops = QByteArray::fromStdString(p.prefix) + "\n";
        // Drawn as a 100 by 100 square at the origin; q and Q keep that scale away from the text.
        if (image)
            ops += "q 100 0 0 100 0 0 cm /Im1 Do Q\n";
        // The page only calls the form, and the text moves into it. The form's /BBox is the whole
        // media box, so it cuts off nothing inside the page.
        if (form) {
            ops += "/Fm1 Do\n";
            w.set(form, Writer::stream("/Type /XObject /Subtype /Form /BBox " + box(p.media) + " /Resources 4 0 R",
                                       text));
        } else {
            ops += text;
        }
        // Skipped for number 0, which set() would turn into index -1.
        if (content)
            w.set(content, Writer::stream("", ops));
    }
    for (int n = 0; n < nodes; ++n) {
        // The last node takes what is left: for 7 pages with a fanout of 3, node 2 counts min(3, 7
        // - 6) = 1.
        const int count = std::min(fanout, static_cast<int>(pages.size()) - n * fanout);
        w.set(first_node + n, "<< /Type /Pages /Parent 2 0 R /Kids [" + node_kids[static_cast<std::size_t>(n)] +
                                  "] /Count " + QByteArray::number(count) + " >>");
    }
    // The root's /Count is the number of pages, not of its direct children; the two differ when
    // there are inner nodes.
    w.set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(static_cast<int>(pages.size())) +
                    (options.inherited_resources ? " /Resources 4 0 R" : "") + " >>");
    // Every object is numbered by now: the missing contents take the numbers
    // that follow, which the file never defines.
    for (std::size_t i = 0; i < missing_pages.size(); ++i)
        w.replace(missing_pages[i], "@MISSING" + QByteArray::number(static_cast<int>(i)) + "@",
                  QByteArray::number(next + static_cast<int>(i)) + " 0 R");
    return w.finish(catalog);
}

// Builds a tree whose /Count is whatever the test claims, next to the pages really held. Pages
// take the even numbers from 4 on and their contents the odd ones.
QByteArray make_lying_page_tree_pdf(const LyingTree& tree) {
    const int held_pages = tree.held;
    Writer w;
    w.set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.set(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    QByteArray kids;
    int next = 4;
    for (int i = 0; i < held_pages; ++i) {
        const int page = next++, content = next++;
        kids += QByteArray::number(page) + " 0 R ";
        w.set(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F1 3 0 R >> >>"
                    " /Contents " + QByteArray::number(content) + " 0 R >>");
        w.set(content, Writer::stream("", "BT /F1 12 Tf 20 100 Td (Page " + QByteArray::number(i + 1) + ") Tj ET"));
    }
    // Object 4 is the first page, as numbering starts there; listed again, it appears at two
    // places in the tree.
    if (tree.first_page_twice && held_pages > 0)
        kids += "4 0 R ";
    // Makes the tree a loop: a reader that follows /Kids without remembering where it has been
    // never comes to an end.
    if (tree.root_in_its_own_kids)
        kids += "2 0 R ";
    w.set(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(tree.claimed) + " >>");
    return w.finish(1);
}

// The first page is sound and only the second is damaged, so a test can tell whether the damage
// stays on its page. Both inherit their /MediaBox from the tree.
QByteArray make_damaged_page_pdf(PageDamage damage) {
    Writer w;
    w.set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.set(2, "<< /Type /Pages /Kids [4 0 R 6 0 R] /Count 2 /MediaBox [0 0 300 300] >>");
    w.set(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    w.set(4, "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R >> >> /Contents 5 0 R >>");
    w.set(5, Writer::stream("", "BT /F1 12 Tf 20 200 Td (Page one) Tj ET"));
    QByteArray entries;
    switch (damage) {
    case PageDamage::NullEntries:
        entries = "/Resources null /Contents null";
        break;
    // The file ends at object 6, so both references lead nowhere; PDF treats such a reference as
    // null.
    case PageDamage::MissingObjects:
        entries = "/Resources 40 0 R /Contents 41 0 R";
        break;
    // The entries exist but have the wrong type: an integer where a dictionary belongs and a name
    // where a stream belongs.
    case PageDamage::WrongKinds:
        entries = "/Resources 7 /Contents /Nothing";
        break;
    }
    w.set(6, "<< /Type /Page /Parent 2 0 R " + entries + " >>");
    return w.finish(1);
}

// Every slide draws through a single form holding a gradient and a line of text. The first page is
// then written a second time in an incremental update, so the file has two xref sections and two
// versions of that page.
QByteArray make_slides_pdf(int pages) {
    Writer w;
    const int catalog = 1, tree = 2, font = 3;
    w.set(catalog, "<< /Type /Catalog /Pages 2 0 R >>");
    w.set(font, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    const QByteArray shading =
        "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 360 0] /Extend [true true]"
        " /Function << /FunctionType 2 /Domain [0 1] /C0 [0.1 0.2 0.6] /C1 [0.9 0.9 1] /N 1 >> >>";
    int next = 4;
    QByteArray kids;
    int first_page = 0;
    QByteArray first_page_dict;
    for (int n = 0; n < pages; ++n) {
        const int page = next++, content = next++, form = next++;
        if (n == 0)
            first_page = page;
        kids += QByteArray::number(page) + " 0 R ";
        // Left without its closing brackets so that the update below can add an entry to the same
        // dictionary.
        const QByteArray dict = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 364 273]"
                                " /Resources << /XObject << /Fm1 " +
                                QByteArray::number(form) + " 0 R >> >> /Contents " +
                                QByteArray::number(content) + " 0 R";
        w.set(page, dict + " >>");
        if (n == 0)
            first_page_dict = dict;
        w.set(content, Writer::stream("", "q 1 0 0 1 0 0 cm /Fm1 Do Q\n"));
        // The gradient fills whatever the clip allows, so it is clipped to the slide; Q lifts the
        // clip again before the text is drawn.
        const QByteArray text = "q 0 0 364 273 re W n /Sh1 sh Q\nBT /F1 18 Tf 40 130 Td (Slide " +
                                QByteArray::number(n + 1) + " secret) Tj ET\n";
        w.set(form, Writer::stream("/Type /XObject /Subtype /Form /BBox [0 0 364 273]"
                                   " /Resources << /Font << /F1 3 0 R >> /Shading << /Sh1 " +
                                       shading + " >> >>",
                                   text));
    }
    w.set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>");
    QByteArray out = w.finish(catalog);
    // Without a page there is nothing to write again, and the file stays as finish() made it.
    if (pages == 0)
        return out;

    // Incremental update: the first page again, with a /Rotate 0 added.
    const qsizetype prev = out.lastIndexOf("startxref");
    // "startxref" and its line break take 10 characters; the offset of the first xref table runs
    // from there to the next line break.
    const QByteArray prev_xref = out.mid(prev + 10, out.indexOf('\n', prev + 10) - prev - 10);
    const qsizetype offset = out.size();
    out += QByteArray::number(first_page) + " 0 obj\n" + first_page_dict + " /Rotate 0 >>\nendobj\n";
    const qsizetype xref = out.size();
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010lld 00000 n\r\n", static_cast<long long>(offset));
    // Two sections: the head of the free list, and the one object that changed. The new entry
    // hides the old version of the page, whose bytes remain in the file.
    out += "xref\n0 1\n0000000000 65535 f\r\n" + QByteArray::number(first_page) + " 1\n" + entry;
    // No number was added, so /Size is the same as before. /Prev leads to the first table, where
    // all the other objects are found.
    out += "trailer\n<< /Size " + QByteArray::number(next) + " /Root 1 0 R /Prev " + prev_xref +
           " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

QByteArray make_text_pdf(const std::vector<FixtureText>& lines) {
    FixturePage page;
    page.lines = lines;
    return make_pdf({page});
}

// Puts text in many places a PDF can keep it: page, form, invisible text, alternative texts,
// notes, link, field, bookmark, page labels, attachment and metadata. Some words recur outside the
// targets, so a test can tell what is removed with a box from what must stay.
CensorFixture make_censor_fixture_pdf() {
    Writer w;
    // 1 catalog, 2 pages, 3 page, 4 content, 5 font, 6 form, 7 image, 8 note, 9 link,
    // 10 field, 11 outline root, 12 bookmark, 13 XMP, 14 info, 15 attachment,
    // 16 filespec, 17 note outside the boxes.
    w.set(1, "<< /Type /Catalog /Pages 2 0 R /Outlines 11 0 R /Metadata 13 0 R"
             " /PageLabels << /Nums [0 << /S /D /P (Zorglub-) >>] >>"
             " /Names << /EmbeddedFiles << /Names [(zorglub.txt) 16 0 R] >> >>"
             " /AcroForm << /Fields [10 0 R] >> /StructTreeRoot 18 0 R /MarkInfo << /Marked true >> >>");
    w.set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    w.set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]"
             " /Resources << /Font << /F1 5 0 R >> /XObject << /Fm1 6 0 R /Im1 7 0 R >> >>"
             " /Contents 4 0 R /Annots [8 0 R 9 0 R 10 0 R 17 0 R] >>");
    // "Visible" is drawn twice and only the upper one lies in a target. The invisible text comes
    // after the other text and the form because 3 Tr outlasts ET and would apply to whatever text
    // is drawn next.
    const QByteArray content =
        "/Span << /ActualText (Zorglub) >> BDC BT /F1 14 Tf 72 700 Td (Zorglub) Tj ET EMC\n"
        "BT /F1 14 Tf 200 700 Td (Al) Tj ET\n"
        "BT /F1 14 Tf 300 700 Td (Visible) Tj ET\n"
        "BT /F1 14 Tf 300 300 Td (Visible) Tj ET\n"
        "BT /F1 14 Tf 72 300 Td (Outside) Tj ET\n"
        "/Fm1 Do\n"
        "BT 3 Tr /F1 14 Tf 72 600 Td (Ocrword) Tj ET\n"
        "q 60 0 0 60 72 480 cm /Im1 Do Q\n"
        "q 0 0 1 rg 301 481 38 38 re f Q\n"
        "q 0 0.6 0 RG 4 w 380 500 m 460 500 l S Q\n";
    w.set(4, Writer::stream("", content));
    w.set(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    w.set(6, Writer::stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >>",
                            "BT /F1 14 Tf 72 650 Td (Formword) Tj ET"));
    // 4 by 4 pixels, so "ff0000" repeated 16 times: a plain red picture, of which any surviving
    // part is easy to find.
    w.set(7, Writer::stream("/Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceRGB"
                            " /BitsPerComponent 8",
                            QByteArray::fromHex(QByteArray("ff0000").repeated(16))));
    w.set(8, "<< /Type /Annot /Subtype /Text /Rect [400 640 420 660] /Contents (Secret note text) /T (Author) >>");
    w.set(9, "<< /Type /Annot /Subtype /Link /Rect [450 640 520 655] /Border [0 0 0]"
             " /A << /S /URI /URI (http://example.com/leak) >> >>");
    // Field and widget share one dictionary, so the object is listed both in the page's /Annots
    // and in the form's /Fields.
    w.set(10, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (secretfield) /V (Fieldvalue) /Rect [72 400 200 420]"
              " /P 3 0 R /F 4 >>");
    w.set(11, "<< /Type /Outlines /First 12 0 R /Last 12 0 R /Count 1 >>");
    w.set(12, "<< /Title (Chapter Zorglub) /Parent 11 0 R /Dest [3 0 R /Fit] >>");
    w.set(13, Writer::stream("/Type /Metadata /Subtype /XML",
                             "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>"
                             "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/"
                             "02/22-rdf-syntax-ns#'><rdf:Description xmlns:dc='http://purl.org/dc/elements/1.1/'>"
                             "<dc:title>Zorglub</dc:title></rdf:Description></rdf:RDF></x:xmpmeta>"
                             "<?xpacket end='w'?>"));
    w.set(14, "<< /Title (Report on Zorglub) /Subject (Visible things) /Author (Someone) >>");
    w.set(15, Writer::stream("/Type /EmbeddedFile", "attachment body"));
    w.set(16, "<< /Type /Filespec /F (zorglub.txt) /UF (zorglub.txt) /EF << /F 15 0 R >> >>");
    w.set(17, "<< /Type /Annot /Subtype /Text /Rect [500 300 520 320] /Contents (About Ocrword) >>");
    w.set(18, "<< /Type /StructTreeRoot /K [19 0 R] >>");
    w.set(19, "<< /Type /StructElem /S /Figure /P 18 0 R /Alt (Picture of Zorglub) >>");

    CensorFixture f;
    f.pdf = w.finish(1, 14);
    // Page units: y down from the top of the 792-point page.
    f.targets = {
        {"text", {68, 78, 140, 98}},
        {"short word", {196, 78, 220, 98}},
        {"word visible elsewhere", {296, 78, 360, 98}},
        {"text in a form", {68, 128, 150, 148}},
        {"invisible text", {68, 178, 150, 198}},
        {"left half of a picture", {68, 248, 102, 316}},
        {"drawing", {296, 268, 344, 316}},
        {"note", {396, 128, 424, 156}},
        {"link", {446, 133, 524, 156}},
        {"form field", {68, 368, 204, 396}},
    };
    return f;
}

// The result is well formed, with an empty /Kids and a /Count of 0.
QByteArray make_zero_page_pdf() {
    return make_pdf({});
}

QByteArray make_truncated_pdf() {
    const QByteArray full = make_text_pdf({{72, 700, 12, "Truncated"}});
    // Header, then the first object cut in the middle of its dictionary.
    const qsizetype cut = full.indexOf("1 0 obj") + 12;
    // The 12 bytes after the start of the object keep "1 0 obj", the line break and "<< /". The
    // xref table and the trailer are gone with the rest.
    return full.left(cut);
}

// The text has the letters PDF in it but no %PDF- header.
QByteArray make_not_a_pdf() {
    return "This is a plain text file.\nIt has nothing of a PDF in it.\n";
}

// qpdf works on files, so the bytes pass through two fixed names in work_dir; a second call in the
// same directory overwrites them. An empty result means the source could not be written, or qpdf
// did not start or failed.
QByteArray make_encrypted_pdf(const QByteArray& source, const QString& work_dir,
                              const QString& user_password) {
    const QString in = QDir(work_dir).filePath(QStringLiteral("plain-for-encryption.pdf"));
    const QString out = QDir(work_dir).filePath(QStringLiteral("encrypted.pdf"));
    if (!write_file(in, source))
        return {};
    const ToolResult r = run_tool(QStringLiteral("qpdf"),
                                  {QStringLiteral("--encrypt"), user_password, QStringLiteral("owner-pw"),
                                   QStringLiteral("256"), QStringLiteral("--"), in, out});
    // qpdf exits with 3 when it has written the file but gave warnings, which is good enough here.
    if (!r.started || (r.exit_code != 0 && r.exit_code != 3))
        return {};
    return read_file(out);
}

// Size of the page as displayed: the crop box if there is one, with its sides swapped for quarter
// turns. The double modulo brings negative angles into range, so -90 becomes 270.
QSizeF shown_size(const FixturePage& page) {
    const Box b = page.crop ? *page.crop : page.media;
    const double w = b.x1 - b.x0, h = b.y1 - b.y0;
    const int r = ((page.rotate % 360) + 360) % 360;
    return (r == 90 || r == 270) ? QSizeF(h, w) : QSizeF(w, h);
}

// Turns a point in PDF coordinates, y up, into the displayed page, y down. On a 612 by 792 page,
// (72, 700) gives u = 72 and v = 92: unrotated that is the result, and at 90 degrees it becomes
// (792 - 92, 72) = (700, 72).
QPointF to_page_space(const FixturePage& page, double x, double y) {
    const Box b = page.crop ? *page.crop : page.media;
    const double w = b.x1 - b.x0, h = b.y1 - b.y0;
    const double u = x - b.x0, v = b.y1 - y;  // unrotated, y down
    switch (((page.rotate % 360) + 360) % 360) {
    case 90:
        return {h - v, u};
    case 180:
        return {w - u, h - v};
    case 270:
        return {v, w - u};
    default:
        return {u, v};
    }
}

// True only when every byte was accepted and flushed. Without the flush, an error on the buffered
// part would come up only at closing, where nobody sees it.
bool write_file(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() && f.flush();
}

// A file that cannot be opened and an empty file give the same empty result.
QByteArray read_file(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

ToolResult run_tool(const QString& program, const QStringList& args) {
    ToolResult r;
    QProcess p;
    p.start(program, args);
    // Callers tell a tool that is not installed from one that failed by looking at started.
    if (!p.waitForStarted())
        return r;
    r.started = true;
    // -1 waits without a time limit, so a tool that hangs holds up the test.
    p.waitForFinished(-1);
    // The exit code means nothing after a crash, so -1 is reported and cannot pass for success.
    r.exit_code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// -raw keeps the text in the order of the content stream, and the final dash sends it to standard
// output. A failing tool and a page without text both give an empty string.
QString pdftotext(const QString& pdf_path) {
    const ToolResult r = run_tool(QStringLiteral("pdftotext"),
                                  {QStringLiteral("-raw"), QStringLiteral("-enc"), QStringLiteral("UTF-8"),
                                   pdf_path, QStringLiteral("-")});
    return r.exit_code == 0 ? QString::fromUtf8(r.out) : QString();
}

ToolResult qpdf_check(const QString& pdf_path) {
    return run_tool(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf_path});
}

::testing::AssertionResult qpdf_clean(const QString& pdf_path) {
    const ToolResult r = qpdf_check(pdf_path);
    if (!r.started)
        return ::testing::AssertionFailure() << "qpdf did not start";
    // Stricter than the encryption above: exit code 3, a file with mere warnings, counts as a
    // failure here, and the tool's output goes into the message.
    if (r.exit_code != 0)
        return ::testing::AssertionFailure() << "qpdf --check exit code " << r.exit_code << "\n"
                                             << r.out.constData() << r.err.constData();
    return ::testing::AssertionSuccess();
}

QString pdffonts(const QString& pdf_path) {
    const ToolResult r = run_tool(QStringLiteral("pdffonts"), {pdf_path});
    return r.exit_code == 0 ? QString::fromUtf8(r.out) : QString();
}

// Renders one page with a program other than the engine under test. page_index counts from 0 and
// the tool from 1, hence the + 1; -singlefile makes the output exactly prefix.png, without a page
// number.
QImage pdftoppm_page(const QString& pdf_path, int page_index, int dpi) {
    QTemporaryDir dir;
    if (!dir.isValid())
        return {};
    const QString prefix = dir.filePath(QStringLiteral("page"));
    const QString n = QString::number(page_index + 1);
    const ToolResult r = run_tool(QStringLiteral("pdftoppm"),
                                  {QStringLiteral("-png"), QStringLiteral("-cropbox"), QStringLiteral("-r"), QString::number(dpi),
                                   QStringLiteral("-f"), n, QStringLiteral("-l"), n, QStringLiteral("-singlefile"),
                                   pdf_path, prefix});
    if (r.exit_code != 0)
        return {};
    // The picture is read into memory here, before dir deletes the directory on return.
    return QImage(prefix + QStringLiteral(".png"));
}

// Each channel may differ by up to tolerance on its own; alpha is ignored.
bool is_colour(QRgb pixel, QColor colour, int tolerance) {
    return std::abs(qRed(pixel) - colour.red()) <= tolerance &&
           std::abs(qGreen(pixel) - colour.green()) <= tolerance &&
           std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
}

// Smallest rectangle around all pixels of the colour, empty if there is none. Hits at (3, 5) and
// (10, 7) give a rectangle at (3, 5), 8 wide and 3 high.
QRect colour_bounds(const QImage& image, QColor colour, int tolerance) {
    // The scan lines are read as QRgb below, which needs a format with 32 bits per pixel.
    const QImage img = image.convertToFormat(QImage::Format_RGB32);
    QRect r;
    for (int y = 0; y < img.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if (is_colour(line[x], colour, tolerance))
                r |= QRect(x, y, 1, 1);
    }
    return r;
}

}  // namespace korvane::test
