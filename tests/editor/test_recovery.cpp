// The recovery journal: what a record keeps and gives back, records that
// cannot be read, sessions that are alive, a folder that takes no file, the
// writer thread and the debounce.
#include "editor/annotation_json.h"
#include "editor/recovery.h"
#include "support/file_size_limit.h"
#include "support/pdf_fixtures.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace korvane::recovery {
namespace {

using Json = nlohmann::ordered_json;

// --- Comparing records bit for bit -----------------------------------------

std::optional<std::uint64_t> bits(const std::optional<double>& v) {
    // Absence is kept apart from zero: an empty optional gives an empty result, while 0.0 gives
    // the value 0, so a field that was dropped cannot pass for one that held 0.0.
    if (!v)
        return std::nullopt;
    std::uint64_t b = 0;
    // Copying the bytes is the defined way to read a double's representation; a pointer cast would
    // break the aliasing rules.
    std::memcpy(&b, &*v, sizeof b);
    return b;
}

// operator== takes -0.0 for 0.0 and never matches NaN; a record must give
// back the very same bits.
void expect_identical(const Annotation& a, const Annotation& b) {
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(a.page, b.page);
    // Only the doubles go through bits(); for strings, ints and bools operator== is already exact.
    // The id in the message tells which object of a long list failed.
    EXPECT_EQ(bits(a.x), bits(b.x)) << a.id;
    EXPECT_EQ(bits(a.y), bits(b.y)) << a.id;
    EXPECT_EQ(a.text, b.text);
    EXPECT_EQ(a.font, b.font);
    EXPECT_EQ(a.fontsize, b.fontsize);
    EXPECT_EQ(a.color, b.color);
    EXPECT_EQ(a.shape, b.shape);
    EXPECT_EQ(bits(a.width), bits(b.width)) << a.id;
    EXPECT_EQ(bits(a.height), bits(b.height)) << a.id;
    EXPECT_EQ(a.thickness, b.thickness);
    EXPECT_EQ(a.filled, b.filled);
    EXPECT_EQ(bits(a.rotation), bits(b.rotation)) << a.id;
    EXPECT_EQ(a.is_redaction, b.is_redaction);
    EXPECT_EQ(bits(a.size), bits(b.size)) << a.id;
    EXPECT_EQ(a.image_path, b.image_path);
}

void expect_identical(const AnnotationList& a, const AnnotationList& b) {
    // The sizes must agree before the loop, which indexes b with a's positions. ASSERT returns
    // from this helper only, so the calling test still runs on after a mismatch.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        expect_identical(a[i], b[i]);
}

// Every field set, including those the kind does not use: the record holds
// whatever the object holds.
Annotation with_every_field(Annotation a) {
    // value_or fills only what the object lacks: a "line" keeps its shape and a text keeps its
    // font. The fallbacks are chosen to differ from one another, so two fields swapped in the
    // record would show.
    a.text = a.text.value_or("t");
    a.font = a.font.value_or("couri");
    a.fontsize = a.fontsize.value_or(9);
    a.color = a.color.value_or("#00ff7F");
    a.shape = a.shape.value_or("circle");
    a.width = a.width.value_or(12.75);
    // This sum is 0.30000000000000004 and not 0.3, so it takes 17 significant digits to come back.
    // A writer that rounds to fewer digits fails here, as it does on the 1.0 / 3.0 below.
    a.height = a.height.value_or(0.1 + 0.2);
    a.thickness = a.thickness.value_or(7);
    a.filled = a.filled.value_or(true);
    a.rotation = a.rotation.value_or(-33.3);
    a.is_redaction = a.is_redaction.value_or(false);
    a.size = a.size.value_or(1.0 / 3.0);
    a.image_path = a.image_path.value_or("/nowhere/picture.png");
    return a;
}

// One object of every kind with every property, then the awkward values.
AnnotationList every_kind() {
    AnnotationList list;
    AnnotationOverrides text;
    text.text = std::string("Ligne 1\nLigne « 2 » 📄 \"cité\" \\ tab\tnul\0fin", 44);
    text.font = "tirob";
    text.fontsize = 37;
    text.color = "#12AB9f";
    list.push_back(with_every_field(create_text_annotation(0, 12.5, 700.25, text)));
    for (const char* shape : {"rectangle", "circle", "triangle", "line"}) {
        AnnotationOverrides o;
        o.rotation = 12.345678901234567;
        o.filled = true;
        // Zero is a value, not an absence: with_every_field leaves a field that holds 0 alone, so
        // a record that treated 0 as "not set" would be caught.
        o.thickness = 0;
        list.push_back(with_every_field(create_shape_annotation(2, shape, 1e-7, 1e15, o)));
    }
    list.push_back(with_every_field(create_censure_annotation(999, 100.125, 0.0001)));
    // The ends of what a double can hold: negative zero, the smallest subnormal, the largest
    // finite value and the smallest normal one. Negative zero is the one operator== could not tell
    // from 0.0, hence the comparison by bits.
    list.push_back(with_every_field(create_image_annotation(4, -0.0, 5e-324, "/pictures/photo.jpg", 1.7976931348623157e308, 2.2250738585072014e-308)));

    // Only the base fields: every optional field stays absent.
    Annotation bare;
    bare.id = new_annotation_id();
    bare.type = "shape";
    bare.page = 3;
    list.push_back(bare);

    // Values with no JSON number: kept all the same.
    Annotation odd = create_shape_annotation(1, "line");
    // nlohmann's dump() writes a double that is not finite as null, so stored as plain numbers
    // these three would be lost. The bits must still come back.
    odd.x = std::numeric_limits<double>::quiet_NaN();
    odd.y = std::numeric_limits<double>::infinity();
    odd.rotation = -std::numeric_limits<double>::infinity();
    odd.width = -0.0;
    // Both ends of int must pass, while AbsentFieldsHaveNoMemberAndWrongTypesAreRefused checks
    // that a number beyond them is refused and not wrapped.
    odd.fontsize = std::numeric_limits<int>::min();
    odd.thickness = std::numeric_limits<int>::max();
    list.push_back(odd);
    return list;
}

// --- Fixture -----------------------------------------------------------------

class RecoveryTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test works with paths under
    // a folder that does not exist.
    void SetUp() override { ASSERT_TRUE(root_.isValid()); }

    // Nothing in the fixture makes this folder or its parents: the journal has to.
    // FolderThatCannotBeMadeTurnsRecoveryOffAndSaysItOnce relies on that and puts a plain file
    // where "state" should go.
    QString folder() const { return root_.filePath("state/korvane/recovery"); }
    QString pictures_folder() const { return root_.filePath("state/korvane/restored-pictures"); }
    QString path(const char* name) const { return root_.filePath(name); }

    // A run that wrote its record and then ended (killed, or closed while
    // the record stood).
    QString leave_record(const Snapshot& snapshot) {
        // The journal lives only as long as this call. Its destruction ends the session, and that
        // is what makes scan() offer the record; a journal still alive would hide it.
        Journal journal(folder());
        EXPECT_TRUE(journal.write(snapshot));
        return journal.session_id();
    }

    // The one record left, restored.
    RestoredWork restore_the_record(RecordSummary* summary = nullptr) {
        const ScanResult scanned = scan(folder());
        EXPECT_TRUE(scanned.set_aside.empty());
        // Exactly one record is expected, so a test that leaves several must discard each before
        // the next. On failure the caller gets an empty RestoredWork and carries on, so it has to
        // check the sizes before it indexes.
        if (scanned.records.size() != 1) {
            ADD_FAILURE() << scanned.records.size() << " records";
            return {};
        }
        // Copied before the takeover, so the summary tells what the scan saw and stays valid after
        // the scan result is gone.
        if (summary)
            *summary = scanned.records.front();
        // scan() only lists. The session must be taken over before restore() can work on it, and a
        // null result means that somebody else holds it.
        const std::unique_ptr<Journal> journal = Journal::take_over(folder(), scanned.records.front().session_id);
        if (!journal) {
            ADD_FAILURE() << "cannot take the record over";
            return {};
        }
        // The journal is let go on return and the record is not removed here. A test can therefore
        // take the same session over again, or must discard it to start afresh.
        return restore(*journal, pictures_folder());
    }

    QStringList session_files(const QString& session) const {
        // QDir::Files alone passes over hidden names and special files. With the two other flags,
        // a temporary file left behind by a failed write shows up too.
        return QDir(QDir(folder()).filePath(session)).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }

    QTemporaryDir root_;
};

Snapshot document_snapshot(const QString& path, const QByteArray& bytes, AnnotationList annotations) {
    Snapshot s;
    s.source_path = path;
    // The identity is taken from the file as it is at this moment. The file must already be
    // written when this is called, and a test that wants a changed source alters it afterwards.
    s.source_identity = identify_file(path);
    s.document_bytes = bytes;
    s.annotations = std::move(annotations);
    return s;
}

// --- What a record gives back ------------------------------------------------

TEST_F(RecoveryTest, EveryAnnotationKindComesBackIdenticalWithTheView) {
    const QByteArray pdf = "%PDF-1.7 rapport\n";
    // The file gets the very bytes the snapshot carries. That match, together with the known
    // identity, is why the record needs no copy of the document.
    ASSERT_TRUE(test::write_file(path("rapport.pdf"), pdf));
    Snapshot s = document_snapshot(path("rapport.pdf"), pdf, every_kind());
    s.view = View{7, 1.2345678901234567};
    leave_record(s);

    RecordSummary summary;
    const RestoredWork work = restore_the_record(&summary);
    // The view and the source fields can be compared with ==, but the annotations cannot:
    // every_kind() holds a NaN, which would not equal itself.
    expect_identical(work.annotations, s.annotations);
    EXPECT_EQ(work.view, s.view);
    EXPECT_EQ(work.source_path, s.source_path);
    EXPECT_EQ(work.source_identity, s.source_identity);
    EXPECT_EQ(work.source_state, SourceState::Unchanged);
    EXPECT_TRUE(work.document_bytes.isEmpty()) << "the file holds the document: no copy needed";

    EXPECT_EQ(summary.file_name, "rapport.pdf");
    EXPECT_EQ(summary.object_count, static_cast<int>(s.annotations.size()));
    EXPECT_FALSE(summary.holds_document);
    EXPECT_TRUE(summary.restorable());
    // The time is held to within a minute either way, so a slow machine does not fail the test.
    EXPECT_LE(std::abs(summary.written.secsTo(QDateTime::currentDateTimeUtc())), 60);
}

TEST(AnnotationJson, AbsentFieldsHaveNoMemberAndWrongTypesAreRefused) {
    Annotation bare;
    bare.id = "b";
    bare.type = "text";
    bare.page = 2;
    const Json j = annotation_to_json(bare);
    // The whole text is compared, so the order of the members counts: ordered_json keeps them as
    // inserted, where the plain json type would sort "page" before "type". An absent field leaves
    // no member at all, not a null.
    EXPECT_EQ(j.dump(), R"({"id":"b","type":"text","page":2})");
    EXPECT_EQ(annotation_from_json(j), bare);

    // Each text breaks one rule: no id, a page given as text, a font size beyond int as a float
    // and as an integer, and so on. 4294967296 is 2^32, which an unchecked cast to a 32-bit int
    // would turn into 0. A null text is refused because absence is told by leaving the member out.
    const char* refused[] = {
        R"({"type":"text","page":0})",
        R"({"id":"a","type":"text","page":"0"})",
        R"({"id":"a","type":"text","page":0,"fontsize":1e12})",
        R"({"id":"a","type":"text","page":0,"fontsize":4294967296})",
        R"({"id":"a","type":"text","page":0,"filled":"yes"})",
        R"({"id":"a","type":"text","page":0,"x":"1.5"})",
        R"({"id":"a","type":"text","page":0,"text":null})",
        R"(["id","a"])",
    };
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        EXPECT_THROW(annotation_from_json(Json::parse(text)), AnnotationJsonError);
    }
}

TEST_F(RecoveryTest, PicturesComeBackWhenTheirFileWasDeletedOrChanged) {
    const QByteArray pdf = "%PDF-1.7 doc\n";
    ASSERT_TRUE(test::write_file(path("doc.pdf"), pdf));
    const QByteArray logo = "logo bytes \x01\x02\x03";
    const QByteArray photo = "photo bytes, first version";
    const QByteArray stamp = "stamp bytes";
    ASSERT_TRUE(test::write_file(path("logo.png"), logo));
    ASSERT_TRUE(test::write_file(path("photo.jpg"), photo));
    ASSERT_TRUE(test::write_file(path("stamp.png"), stamp));
    const std::string logo_path = path("logo.png").toStdString();
    const std::string photo_path = path("photo.jpg").toStdString();
    const std::string stamp_path = path("stamp.png").toStdString();
    const std::string never_path = path("never-there.png").toStdString();
    // Five objects over four paths: two share the logo, and the last names a file that never
    // existed. The document itself is held by doc.pdf, so the blobs counted below are those of the
    // logo, the photo and the stamp: three.
    AnnotationList list = {
        create_image_annotation(0, 10, 10, logo_path), create_image_annotation(1, 10, 10, logo_path),
        create_image_annotation(0, 50, 50, photo_path), create_image_annotation(0, 90, 90, stamp_path),
        create_image_annotation(0, 90, 90, never_path)};

    auto journal = std::make_unique<Journal>(folder());
    ASSERT_TRUE(journal->write(document_snapshot(path("doc.pdf"), pdf, list)));
    // One blob a picture, however many objects show it.
    EXPECT_EQ(session_files(journal->session_id()).filter(".blob").size(), 3);

    // The logo is deleted before the next write: the bytes kept stand.
    ASSERT_TRUE(QFile::remove(path("logo.png")));
    // The move makes the second snapshot differ from the first. Finding x at 20 after the restore
    // proves that the second record was read, the one written with the logo already gone.
    list[0].x = 20;
    ASSERT_TRUE(journal->write(document_snapshot(path("doc.pdf"), pdf, list)));
    // The photo changes after the last write, and the run ends.
    ASSERT_TRUE(test::write_file(path("photo.jpg"), "photo bytes, SECOND version"));
    // The session has to end here, or the scan in restore_the_record() would not offer its record.
    journal.reset();

    const RestoredWork work = restore_the_record();
    // Fatal, because the next lines index the list and the helper returns an empty one when it
    // fails.
    ASSERT_EQ(work.annotations.size(), list.size());
    const QString logo_back = QString::fromStdString(*work.annotations[0].image_path);
    const QString photo_back = QString::fromStdString(*work.annotations[2].image_path);
    // The kept bytes go into a folder of their own and the object is pointed there. The user's
    // path is not written to, so a photo changed since then keeps its new content.
    EXPECT_TRUE(logo_back.startsWith(pictures_folder() + "/")) << logo_back.toStdString();
    EXPECT_TRUE(logo_back.endsWith("-logo.png")) << logo_back.toStdString();
    EXPECT_EQ(test::read_file(logo_back), logo);
    // Two objects that showed one file share one restored file as well, not a copy each.
    EXPECT_EQ(work.annotations[1].image_path, work.annotations[0].image_path);
    EXPECT_TRUE(photo_back.startsWith(pictures_folder() + "/")) << photo_back.toStdString();
    EXPECT_EQ(test::read_file(photo_back), photo);
    EXPECT_EQ(work.annotations[3].image_path, stamp_path) << "unchanged: its own file";
    EXPECT_EQ(work.annotations[4].image_path, never_path);
    // A picture that could not be kept does not cost the object: it comes back with its old path,
    // and the path is reported as lost.
    EXPECT_EQ(work.pictures_lost, std::vector<std::string>{never_path});
    EXPECT_EQ(work.annotations[0].x, 20);
    // The restored pictures may be private, so neither the group nor others may read the folder.
    EXPECT_EQ(QFileInfo(pictures_folder()).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
}

TEST_F(RecoveryTest, DocumentIsKeptWhenNoFileHoldsIt) {
    const QByteArray modified = "%PDF-1.7 pages from the Modify tab\n" + QByteArray(100000, 'm');
    const QByteArray original = "%PDF-1.7 the original\n";
    const QByteArray saved = "%PDF-1.7 the original with the objects drawn in\n";
    ASSERT_TRUE(test::write_file(path("saved.pdf"), saved));
    struct Case {
        const char* name;
        Snapshot snapshot;
        bool holds;
        QString file_name;
        SourceState state;
    };
    // No source path is given, so the state is NoPath and the record is the only place where the
    // document exists.
    Snapshot from_modify;
    from_modify.document_bytes = modified;
    from_modify.annotations = {create_text_annotation(0)};
    Snapshot named = from_modify;
    named.display_name = "Pages assemblées";
    // After a save the file holds the objects drawn in, while the Editor
    // still lays them over the original: the original is kept.
    Snapshot after_save = document_snapshot(path("saved.pdf"), original, {create_censure_annotation(0)});
    // The snapshot's bytes equal the file's here, so no copy would be needed; keep_document is the
    // only reason the record holds one.
    Snapshot asked = document_snapshot(path("saved.pdf"), saved, {create_censure_annotation(0)});
    asked.keep_document = true;
    Snapshot unknown_identity = asked;
    unknown_identity.keep_document = false;
    // Without an identity there is nothing to compare the file with. The document is kept even
    // though keep_document is false, and the state reads Changed although nobody touched the file.
    unknown_identity.source_identity.reset();
    const Case cases[] = {
        {"from the Modify tab", from_modify, true, "", SourceState::NoPath},
        {"from the Modify tab, named", named, true, "Pages assemblées", SourceState::NoPath},
        {"after a save", after_save, true, "saved.pdf", SourceState::Unchanged},
        {"asked for", asked, true, "saved.pdf", SourceState::Unchanged},
        {"file's identity unknown", unknown_identity, true, "saved.pdf", SourceState::Changed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        leave_record(c.snapshot);
        RecordSummary summary;
        // One helper call reads the record both ways: the summary as scan() lists it, and the work
        // as restore() gives it back.
        const RestoredWork work = restore_the_record(&summary);
        EXPECT_EQ(summary.holds_document, c.holds);
        EXPECT_EQ(summary.file_name, c.file_name);
        EXPECT_EQ(summary.source_state, c.state);
        EXPECT_TRUE(summary.restorable());
        EXPECT_EQ(work.document_bytes, c.snapshot.document_bytes.bytes());
        EXPECT_EQ(work.source_path, c.snapshot.source_path);
        EXPECT_EQ(work.display_name, c.snapshot.display_name);
        expect_identical(work.annotations, c.snapshot.annotations);
        // The record must go before the next round, since restore_the_record() accepts only a
        // folder with a single one. discard() works from the summary alone, once no journal holds
        // the session.
        EXPECT_TRUE(discard(summary));
        EXPECT_FALSE(QFileInfo::exists(summary.session_folder));
    }
    EXPECT_TRUE(scan(folder()).records.empty());
}

TEST_F(RecoveryTest, SourceChangedOrMissingSinceIsToldAndTheKeptCopyIsUsed) {
    const QByteArray pdf = "%PDF-1.7 rapport, as opened\n";
    const AnnotationList objects = {create_text_annotation(0), create_censure_annotation(0)};
    struct Case {
        const char* name;
        bool keep_document;
        // Run once the record is written and its session has ended, so the record carries the
        // identity of the file as it was before this step.
        std::function<void()> after;
        SourceState state;
        bool restorable;
    } const cases[] = {
        {"changed, copy kept", true,
         [&] { test::write_file(path("rapport.pdf"), "%PDF-1.7 rapport, CHANGED elsewhere"); },
         SourceState::Changed, true},
        {"changed, no copy", false,
         [&] { test::write_file(path("rapport.pdf"), "%PDF-1.7 rapport, CHANGED elsewhere"); },
         SourceState::Changed, true},
        {"missing, copy kept", true, [&] { QFile::remove(path("rapport.pdf")); }, SourceState::Missing, true},
        {"missing, no copy", false, [&] { QFile::remove(path("rapport.pdf")); }, SourceState::Missing, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round writes the file anew, because the round before it changed or deleted it.
        ASSERT_TRUE(test::write_file(path("rapport.pdf"), pdf));
        Snapshot s = document_snapshot(path("rapport.pdf"), pdf, objects);
        s.keep_document = c.keep_document;
        leave_record(s);
        c.after();

        const ScanResult scanned = scan(folder());
        ASSERT_EQ(scanned.records.size(), 1u);
        const RecordSummary& summary = scanned.records.front();
        EXPECT_EQ(summary.source_state, c.state);
        // What counts is whether a document can still be had. A changed file without a copy can be
        // restored, since there is still a file to open; a missing file without a copy cannot.
        EXPECT_EQ(summary.restorable(), c.restorable);
        const std::unique_ptr<Journal> journal = Journal::take_over(folder(), summary.session_id);
        ASSERT_TRUE(journal);
        if (c.restorable) {
            const RestoredWork work = restore(*journal, pictures_folder());
            EXPECT_EQ(work.source_state, c.state);
            // Empty bytes mean that the record kept no copy: the caller then has to open the file
            // at source_path, with the changed content it now has.
            EXPECT_EQ(work.document_bytes, c.keep_document ? pdf : QByteArray());
            expect_identical(work.annotations, objects);
        } else {
            // EXPECT_THROW would not let the test look at the exception, and here its set_aside_as
            // matters as much as the throw.
            try {
                restore(*journal, pictures_folder());
                ADD_FAILURE() << "restored without a document";
            } catch (const RecoveryError& e) {
                EXPECT_TRUE(e.set_aside_as.isEmpty()) << "nothing is damaged: the file may come back";
            }
            // A refusal for want of the file leaves the record standing, so a later attempt can
            // succeed once the file is back.
            EXPECT_TRUE(journal->has_record());
        }
        // Clears the folder for the next round, which expects to find exactly one record.
        journal->remove();
    }
}

// --- Records that cannot be read ------------------------------------------------

TEST_F(RecoveryTest, UnreadableRecordsAreSetAsideNotDeletedAndNeverOfferedAgain) {
    // A reader that called itself once for each bracket would risk running out of stack on this
    // text, so it has to be turned down without deep recursion.
    const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
    // Builds a damage step that parses the record, changes one thing and writes it back. The rest
    // stays valid, so the refusal can only come from that change. The change is captured by value
    // because the step runs long after this lambda has returned.
    const auto edit = [](std::function<void(Json&)> change) {
        return [change](const QString& record, const QString&) {
            Json j = Json::parse(test::read_file(record).toStdString());
            change(j);
            return test::write_file(record, QByteArray::fromStdString(j.dump()));
        };
    };
    const auto replace_with = [](QByteArray bytes) {
        return [bytes](const QString& record, const QString&) { return test::write_file(record, bytes); };
    };
    // The snapshot used below holds no picture, so the only blob is the document's. If there is
    // not exactly one, the empty path makes the damage step fail, and the test stops there instead
    // of passing on an intact record.
    const auto document_blob = [](const QString& session) {
        const QStringList blobs = QDir(session).entryList({"*.blob"}, QDir::Files);
        return blobs.size() == 1 ? QDir(session).filePath(blobs.front()) : QString();
    };
    struct Case {
        const char* name;
        // Returns false when the damage could not be done; the loop asserts on it.
        std::function<bool(const QString& record, const QString& session)> damage;
        bool content_kept;  // the record's bytes can be compared afterwards
    } const cases[] = {
        {"not JSON", replace_with("{\"format\": \"korvane-recovery\", \"version\": 1,"), true},
        {"empty", replace_with(""), true},
        {"not UTF-8", replace_with("{\"format\": \"korvane-recovery\", \"display_name\": \"caf\xe9\"}"), true},
        {"nested 100000 deep", replace_with(deep), true},
        {"a later version", edit([](Json& j) { j["version"] = FORMAT_VERSION + 1; }), true},
        {"not a recovery record", edit([](Json& j) { j["format"] = "something else"; }), true},
        {"an object's page is a text", edit([](Json& j) { j["annotations"][0]["page"] = "0"; }), true},
        {"a font size beyond int", edit([](Json& j) { j["annotations"][0]["fontsize"] = 1e12; }), true},
        {"a blob named outside the folder",
         edit([](Json& j) { j["document"]["sha256"] = "../../../../../../../../../../etc/passwd"; }), true},
        {"the document's blob gone",
         [&](const QString&, const QString& session) { return QFile::remove(document_blob(session)); }, true},
        {"the document's blob cut short",
         [&](const QString&, const QString& session) { return QFile(document_blob(session)).resize(10); }, true},
        {"the record is a FIFO",
         [](const QString& record, const QString&) {
             // The name has to be free before mkfifo can take it, hence the order. Opening a FIFO
             // to read blocks until somebody writes, so a scan that simply opened the record would
             // hang here.
             return QFile::remove(record) && ::mkfifo(QFile::encodeName(record).constData(), 0600) == 0;
         },
         false},
        {"the record links to /dev/zero",
         [](const QString& record, const QString&) {
             // /dev/zero has no end: a scan that followed the link and read to the end would never
             // finish.
             return QFile::remove(record) && QFile::link("/dev/zero", record);
         },
         false},
        {"the record is larger than any record (sparse)",
         [](const QString& record, const QString&) { return QFile(record).resize(MAX_RECORD_BYTES + 1); }, false},
    };
    // A folder set aside keeps its 36-character session id and gains ".bad-", eight digits, a
    // hyphen and six digits. The last group is optional, so names with and without a trailing
    // number both match.
    const QRegularExpression aside_name("^[0-9a-f-]{36}\\.bad-\\d{8}-\\d{6}(-\\d+)?$");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Snapshot s;
        s.document_bytes = QByteArray("%PDF-1.7 from the Modify tab");
        // At least one object is needed: two of the damage steps edit annotations[0].
        s.annotations = {create_text_annotation(0)};
        const QString session = leave_record(s);
        const QString session_folder = QDir(folder()).filePath(session);
        const QString record = QDir(session_folder).filePath("record.json");
        ASSERT_TRUE(c.damage(record, session_folder));
        // Read only where that is possible: reading the FIFO would block and reading /dev/zero
        // would not end. The blob cases leave record.json as it was, so it can be compared too.
        const QByteArray damaged = c.content_kept ? test::read_file(record) : QByteArray();

        const ScanResult scanned = scan(folder());
        EXPECT_TRUE(scanned.records.empty());
        ASSERT_EQ(scanned.set_aside.size(), 1u);
        const QString aside = scanned.set_aside.front();
        EXPECT_TRUE(aside_name.match(QFileInfo(aside).fileName()).hasMatch()) << aside.toStdString();
        EXPECT_TRUE(QFileInfo(aside).fileName().startsWith(session));
        EXPECT_FALSE(QFileInfo::exists(session_folder));
        // exists() follows a link to its target, so isSymLink() is asked as well: what must still
        // be there is the link itself, not what it points to.
        EXPECT_TRUE(QFileInfo(QDir(aside).filePath("record.json")).exists() ||
                    QFileInfo(QDir(aside).filePath("record.json")).isSymLink());
        if (c.content_kept) {
            EXPECT_EQ(test::read_file(QDir(aside).filePath("record.json")), damaged);
        }

        // The folder set aside lies next to the sessions. A second scan must neither take it for a
        // session nor report it again, and must leave it in place.
        const ScanResult again = scan(folder());
        EXPECT_TRUE(again.records.empty());
        EXPECT_TRUE(again.set_aside.empty());
        EXPECT_TRUE(QFileInfo::exists(aside));
    }
}

TEST_F(RecoveryTest, ASecondUnreadableRecordOfTheSameSessionNeverReplacesTheFirst) {
    Snapshot s;
    s.document_bytes = QByteArray("%PDF-1.7 doc");
    const QString session = leave_record(s);
    // The path stays good for both rounds: the journal opened below gets the same session id, so
    // its record lands in the same place.
    const QString record = QDir(folder()).filePath(session + "/record.json");
    ASSERT_TRUE(test::write_file(record, "first damage"));
    const ScanResult first = scan(folder());
    ASSERT_EQ(first.set_aside.size(), 1u);

    { Journal same(folder(), session); ASSERT_TRUE(same.write(s)); }
    ASSERT_TRUE(test::write_file(record, "second damage"));
    const ScanResult second = scan(folder());
    ASSERT_EQ(second.set_aside.size(), 1u);
    // Both damaged records come from one session and may be set aside within the same second, so
    // the names have to differ by more than the id and the time.
    EXPECT_NE(second.set_aside.front(), first.set_aside.front());
    EXPECT_EQ(test::read_file(first.set_aside.front() + "/record.json"), "first damage");
    EXPECT_EQ(test::read_file(second.set_aside.front() + "/record.json"), "second damage");
}

TEST_F(RecoveryTest, DocumentBlobWhoseBytesDoNotMatchItsDigestIsSetAsideAtRestore) {
    Snapshot s;
    s.document_bytes = QByteArray("%PDF-1.7 the document's true bytes");
    const QString session = leave_record(s);
    const QString session_folder = QDir(folder()).filePath(session);
    const QString blob = QDir(session_folder).filePath(QDir(session_folder).entryList({"*.blob"}).front());
    // Only the case of four letters changes, so the blob keeps its size. That is what sets this
    // apart from the blob cut short, which scan() already notices.
    ASSERT_TRUE(test::write_file(blob, "%PDF-1.7 the document's TRUE bytes"));  // same size

    const ScanResult scanned = scan(folder());
    // The scan still offers the record: it does not find out that the blob's content differs. Only
    // restore() does, so a record that is listed may yet be refused.
    ASSERT_EQ(scanned.records.size(), 1u);
    const std::unique_ptr<Journal> journal = Journal::take_over(folder(), session);
    ASSERT_TRUE(journal);
    try {
        restore(*journal, pictures_folder());
        ADD_FAILURE() << "a damaged document was restored";
    } catch (const RecoveryError& e) {
        EXPECT_FALSE(e.set_aside_as.isEmpty());
        // The whole session folder is moved, so the damaged blob can still be found under its own
        // name next to the record.
        EXPECT_TRUE(QFileInfo::exists(e.set_aside_as + "/" + QFileInfo(blob).fileName()));
    }
    EXPECT_FALSE(QFileInfo::exists(session_folder));
}

// --- Sessions ------------------------------------------------------------------

TEST_F(RecoveryTest, OnlyRecordsOfSessionsThatEndedAreOfferedNewestFirst) {
    const QByteArray pdf = "%PDF-1.7";
    Snapshot older;
    older.document_bytes = pdf;
    older.display_name = "older";
    Snapshot newer = older;
    newer.display_name = "newer";

    const QString first = leave_record(older);
    // Puts the two writes at different times, since the order of the offers is what is checked
    // below.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const QString second = leave_record(newer);
    {
        // A living window's record (this process's, or another instance's).
        Journal alive(folder());
        // This journal stays open during the scan. It has a record like the others, so only its
        // being alive can keep it out of the list.
        ASSERT_TRUE(alive.write(older));
        // And a session that ended before it wrote anything.
        { Journal empty(folder()); }
        ASSERT_TRUE(QDir().mkpath(QDir(folder()).filePath(new_session_id())));  // killed before its first write

        const ScanResult scanned = scan(folder());
        // Two of five sessions: one is alive, one ended without a record and one is a bare folder.
        // The assertion is fatal because the next lines index the list.
        ASSERT_EQ(scanned.records.size(), 2u);
        EXPECT_EQ(scanned.records[0].session_id, second);
        EXPECT_EQ(scanned.records[0].file_name, "newer");
        EXPECT_EQ(scanned.records[1].session_id, first);
        EXPECT_FALSE(Journal::take_over(folder(), alive.session_id())) << "held by a living session";
        // Tidied away: only the two records and the living session remain.
        EXPECT_EQ(QDir(folder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 3);
    }
    // The living session ended with its record standing: offered now.
    EXPECT_EQ(scan(folder()).records.size(), 3u);

    // Taken over by one, it is not offered to another at the same time.
    const std::unique_ptr<Journal> taken = Journal::take_over(folder(), first);
    ASSERT_TRUE(taken);
    EXPECT_FALSE(Journal::take_over(folder(), first));
    // Three records were on offer a moment ago; the one now held drops out until its journal is
    // closed.
    EXPECT_EQ(scan(folder()).records.size(), 2u);
    // A session id becomes part of a path, so one that would lead out of the recovery folder gets
    // no journal.
    EXPECT_FALSE(Journal::take_over(folder(), "../escape"));
}

TEST_F(RecoveryTest, RemovedRecordLeavesNothingBehind) {
    const QByteArray pdf = "%PDF-1.7 doc";
    ASSERT_TRUE(test::write_file(path("pic.png"), "picture"));
    Snapshot s;
    s.document_bytes = pdf;
    // The document and the picture both leave a blob, so removing the record has more than
    // record.json to clear away.
    s.annotations = {create_image_annotation(0, 1, 1, path("pic.png").toStdString())};
    QString session_folder;
    {
        Journal journal(folder());
        // Kept now, because the folder is looked for after the journal is gone.
        session_folder = journal.session_folder();
        ASSERT_TRUE(journal.write(s));
        EXPECT_TRUE(journal.has_record());
        journal.remove();  // saved
        EXPECT_FALSE(journal.has_record());
        EXPECT_FALSE(QFileInfo::exists(session_folder + "/record.json"));
        // remove() does not end the session: the same journal can write a new record, which has to
        // be removed in turn.
        ASSERT_TRUE(journal.write(s));  // changed again after the save
        journal.remove();
    }
    // Asked only after the journal has been destroyed; until then the checks are about the record
    // file, not the folder.
    EXPECT_FALSE(QFileInfo::exists(session_folder));
    EXPECT_TRUE(scan(folder()).records.empty());
    EXPECT_TRUE(QDir(folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

// --- A folder that takes no file -----------------------------------------------

TEST_F(RecoveryTest, FolderThatCannotBeMadeTurnsRecoveryOffAndSaysItOnce) {
    // A plain file stands where a parent folder is needed, so the folder cannot be made, whatever
    // rights the user has.
    ASSERT_TRUE(test::write_file(path("state"), "a file where the folder should be"));
    Journal journal(folder());
    // Off from the start, before the first write. Later writes return false and do not throw, so a
    // caller can go on without recovery.
    EXPECT_FALSE(journal.is_on());
    Snapshot s;
    s.document_bytes = QByteArray("%PDF-1.7");
    EXPECT_FALSE(journal.write(s));
    const std::optional<QString> notice = journal.take_off_notice();
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->contains(path("state"))) << notice->toStdString();
    // Taking the notice uses it up, and another failed write does not bring it back; the user is
    // told once, not at each write.
    EXPECT_FALSE(journal.take_off_notice());
    EXPECT_FALSE(journal.write(s));
    EXPECT_FALSE(journal.take_off_notice());
    // A recovery folder that is not there is not an error for scan(): the result is simply empty.
    EXPECT_TRUE(scan(folder()).records.empty());
    EXPECT_EQ(test::read_file(path("state")), "a file where the folder should be");
}

TEST_F(RecoveryTest, FullDiskKeepsThePreviousRecordAndRecoveryComesBack) {
    Snapshot small;
    small.document_bytes = QByteArray("%PDF-1.7 small");
    small.annotations = {create_text_annotation(0)};
    Snapshot large = small;
    // 256 KiB of content against the 64 KiB limit set below, while the small document fits well
    // within it. Only the large write can fail.
    large.document_bytes = "%PDF-1.7 large" + QByteArray(256 * 1024, 'L');
    large.annotations.push_back(create_censure_annotation(0));

    QString session;
    {
        Journal journal(folder());
        session = journal.session_id();
        ASSERT_TRUE(journal.write(small));
        {
            // The limit lasts for the inner block alone, so what follows runs without it.
            korvane::testing::FileSizeLimit limit(64 * 1024);
            ASSERT_TRUE(limit.ok());
            EXPECT_FALSE(journal.write(large));
        }
        EXPECT_FALSE(journal.is_on());
        EXPECT_TRUE(journal.take_off_notice());
        for (const QString& name : session_files(session))
            EXPECT_FALSE(name.contains(".tmp-")) << "a failed write leaves nothing half made";
        EXPECT_FALSE(journal.take_off_notice());
    }
    // The failed write must not have touched the earlier record or the blob it refers to: the
    // session still offers the small snapshot, whole.
    RestoredWork work = restore_the_record();
    EXPECT_EQ(work.document_bytes, small.document_bytes.bytes());
    expect_identical(work.annotations, small.annotations);

    // Space again: the next write goes through.
    const std::unique_ptr<Journal> journal = Journal::take_over(folder(), session);
    // The same session is taken over again, so the large snapshot replaces the small one under its
    // old id.
    ASSERT_TRUE(journal);
    EXPECT_TRUE(journal->write(large));
    EXPECT_TRUE(journal->is_on());
}

// --- Writer and debounce ---------------------------------------------------------

TEST_F(RecoveryTest, WriterKeepsTheLatestSnapshotAndARemoveIsNeverOvertaken) {
    // The number of objects tells the snapshots apart, so a stale one is recognised by its length
    // alone.
    const auto snapshot_of = [](int objects) {
        Snapshot s;
        s.document_bytes = QByteArray("%PDF-1.7 doc");
        for (int i = 0; i < objects; ++i)
            s.annotations.push_back(create_text_annotation(i % 3, i, i));
        return s;
    };
    QString session;
    Snapshot last;
    {
        auto journal = std::make_unique<Journal>(folder());
        // Read before the move: from then on the writer owns the journal and this pointer is
        // empty.
        session = journal->session_id();
        Writer writer(std::move(journal));
        // Snapshots are handed over without waiting. How many of them reach the disk is left open;
        // what is checked is the state at the end.
        for (int i = 1; i <= 40; ++i)
            writer.submit(snapshot_of(i));
        writer.remove();  // saved: whatever was under way, no record stays
        // Without the wait the check could come before the writer thread has got to the removal,
        // and would prove nothing.
        writer.wait_idle();
        EXPECT_FALSE(QFileInfo::exists(QDir(folder()).filePath(session + "/record.json")));

        for (int i = 1; i <= 40; ++i) {
            // The objects run from 2 to 80, so the record must end with 80. The snapshot is kept
            // outside the block to compare with after the writer is gone.
            last = snapshot_of(i * 2);
            writer.submit(last);
        }
        writer.wait_idle();
        EXPECT_TRUE(writer.is_on());
        EXPECT_FALSE(writer.take_off_notice());
    }
    RecordSummary summary;
    const RestoredWork work = restore_the_record(&summary);
    // Writes after remove() go on under the same session id; the end of the block closed the
    // journal, so the record is now on offer.
    EXPECT_EQ(summary.session_id, session);
    expect_identical(work.annotations, last.annotations);
}

TEST_F(RecoveryTest, RestoredWorkIsWrittenUnderTheRecordItCameFrom) {
    Snapshot before;
    before.document_bytes = QByteArray("%PDF-1.7 doc");
    before.annotations = {create_text_annotation(0)};
    const QString old_session = leave_record(before);

    Snapshot after;
    QString fresh_folder;
    {
        auto fresh = std::make_unique<Journal>(folder());
        fresh_folder = fresh->session_folder();
        Writer writer(std::move(fresh));
        const ScanResult scanned = scan(folder());
        // The writer's fresh journal is alive and has written nothing, so the scan sees only the
        // old session.
        ASSERT_EQ(scanned.records.size(), 1u);
        std::unique_ptr<Journal> taken = Journal::take_over(folder(), scanned.records.front().session_id);
        ASSERT_TRUE(taken);
        // The restore comes before the move: afterwards the writer owns the journal and taken is
        // null.
        const RestoredWork work = restore(*taken, pictures_folder());
        writer.replace_journal(std::move(taken));
        after.document_bytes = work.document_bytes;
        after.annotations = work.annotations;
        after.annotations.push_back(create_censure_annotation(0));
        // Goes to the journal just handed over, so the restored record is replaced in place and no
        // second record appears beside it.
        writer.submit(after);
        writer.wait_idle();
        EXPECT_FALSE(QFileInfo::exists(fresh_folder)) << "the window's first journal is closed";
        // The record exists, but its session is in use again. Another window that scans now must
        // not offer the same work.
        EXPECT_TRUE(scan(folder()).records.empty()) << "held by the writer's journal";
    }
    // One record: the restored session's, with the later work.
    RecordSummary summary;
    const RestoredWork work = restore_the_record(&summary);
    EXPECT_EQ(summary.session_id, old_session);
    expect_identical(work.annotations, after.annotations);
}

TEST(RecoveryDebounce, AWriteFallsDueOneSecondAfterTheFirstChangeNotWritten) {
    using namespace std::chrono_literals;
    // Times are passed in and not read from a clock, so the test needs no sleep and the limits can
    // be checked to the millisecond.
    const Debounce::Clock::time_point t0{};
    Debounce d(1s);
    EXPECT_FALSE(d.due());
    // With no change pending nothing falls due, however much time has gone by.
    EXPECT_FALSE(d.take_due(t0 + 10s));

    d.changed(t0);
    d.changed(t0 + 500ms);  // a drag goes on: the write does not move away
    ASSERT_TRUE(d.due());
    // Counted from the first change, not the last: one second after t0, not 1.5. Otherwise a long
    // drag could put the write off without end.
    EXPECT_EQ(*d.due(), t0 + 1s);
    EXPECT_FALSE(d.take_due(t0 + 999ms));
    // The limit itself counts as due, while 999 ms did not. Taking it clears the pending change,
    // so a second take needs a new change first.
    EXPECT_TRUE(d.take_due(t0 + 1s));
    EXPECT_FALSE(d.due());
    EXPECT_FALSE(d.take_due(t0 + 2s)) << "written once";

    d.changed(t0 + 1200ms);
    // A new change starts a new second: 1200 ms plus 1000 ms gives 2200 ms, with nothing carried
    // over from the first write.
    EXPECT_EQ(*d.due(), t0 + 2200ms);
    // Drops the pending write, so a document that was just saved does not get a record again from
    // a change made before the save.
    d.clear();  // saved
    EXPECT_FALSE(d.due());
    EXPECT_FALSE(d.take_due(t0 + 5s));
}

// --- The question ------------------------------------------------------------------

TEST(RecoveryQuestion, NamesTheFileTheObjectsAndTheTime) {
    const QDateTime local(QDate(2026, 12, 15), QTime(14, 32, 10));
    RecordSummary r;
    // Stored as UTC but built from a local time, so the texts expected below hold in whatever time
    // zone the test runs. The seconds do not appear in the text.
    r.written = local.toUTC();
    r.file_name = "rapport.pdf";
    r.source_path = "/home/ann/rapport.pdf";
    r.object_count = 47;
    r.source_state = SourceState::Unchanged;
    const i18n::Catalogue fr = i18n::TRANSLATIONS().at("fr");
    const i18n::Catalogue en = i18n::TRANSLATIONS().at("en");
    EXPECT_EQ(when_text(r.written, "fr"), QString::fromUtf8("15 déc. 14:32"));
    EXPECT_EQ(when_text(r.written, "en"), "Dec 15 14:32");
    EXPECT_EQ(restore_question(r, fr, "fr"),
              QString::fromUtf8("Restaurer le travail non enregistré sur « rapport.pdf » (47 objets, 15 déc. 14:32) ?"));
    EXPECT_EQ(restore_question(r, en, "en"),
              QString::fromUtf8("Restore the unsaved work on “rapport.pdf” (47 objects, Dec 15 14:32)?"));

    // One object takes the singular, "1 objet", where 47 took the plural.
    r.object_count = 1;
    EXPECT_EQ(restore_question(r, fr, "fr"),
              QString::fromUtf8("Restaurer le travail non enregistré sur « rapport.pdf » (1 objet, 15 déc. 14:32) ?"));

    // A warning depends on two things, what became of the file and whether the record holds a
    // copy. The four pairs each have their own key, while the Unchanged record above got the bare
    // question.
    struct Case {
        SourceState state;
        bool holds;
        const char* key;
    } const cases[] = {
        {SourceState::Changed, true, "recovery_source_changed"},
        {SourceState::Changed, false, "recovery_source_changed_no_copy"},
        {SourceState::Missing, true, "recovery_source_missing"},
        {SourceState::Missing, false, "recovery_source_missing_no_copy"},
    };
    r.object_count = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        r.source_state = c.state;
        r.holds_document = c.holds;
        // The question itself stays the same; the warning follows after a blank line, with the
        // file name filled in.
        EXPECT_EQ(restore_question(r, fr, "fr"),
                  QString::fromUtf8("Restaurer le travail non enregistré sur « rapport.pdf » (3 objets, 15 déc. 14:32) ?") +
                      "\n\n" + i18n::tr(fr, c.key).arg("rapport.pdf"));
    }

    // A document from the Modify tab has no file name; a name with a
    // percent sign stays as it is.
    r.source_state = SourceState::NoPath;
    // With no name to show, the question falls back on a general title and does not print empty
    // quotes.
    r.file_name.clear();
    EXPECT_TRUE(restore_question(r, fr, "fr").contains(QString::fromUtf8("« Document éditeur »")));
    // "%2" is a place marker for QString::arg. If the name were filled in first and further
    // arguments after it, the count or the time would land inside the name; the name must come
    // through untouched.
    r.file_name = "100%2 sûr.pdf";
    EXPECT_TRUE(restore_question(r, fr, "fr").contains(QString::fromUtf8("« 100%2 sûr.pdf » (3 objets")));
}

}  // namespace
}  // namespace korvane::recovery
