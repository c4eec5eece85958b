// The text of record.json, written and read back.
#include "editor/annotation_json.h"
#include "editor/recovery_internal.h"

#include "resources/json_file.h"

#include <cmath>
#include <limits>

namespace korvane::recovery::detail {

namespace {

using json = nlohmann::ordered_json;

// Written under "format" and compared on reading before the version is looked at, so JSON of some
// other kind is refused by its name, not by a member it happens to lack.
constexpr char FORMAT_NAME[] = "korvane-recovery";

std::string hex(const QByteArray& digest) { return digest.toHex().toStdString(); }

json blob_json(const BlobRef& blob) { return json{{"sha256", hex(blob.digest)}, {"size", blob.size}}; }

// Reports every refusal made here as a RecordError, the type scan() and restore() catch. Being
// noreturn, it lets need_int() end on a call to it without returning a value.
[[noreturn]] void bad(const std::string& what) { throw RecordError("recovery record: " + what); }

// Gives a reference into j, so j must outlive it. A j that is not an object ends up here too:
// find() then yields end(), and the member counts as absent. A member holding null is present and
// is returned; callers that allow null test for it themselves.
const json& need(const json& j, const char* key) {
    const auto it = j.find(key);
    if (it == j.end())
        bad(std::string("no member \"") + key + "\"");
    return *it;
}

std::string need_string(const json& j, const char* key) {
    const json& v = need(j, key);
    if (!v.is_string())
        bad(std::string("\"") + key + "\" is not a text");
    return v.get<std::string>();
}

// The library keeps non-negative integers as unsigned and also answers is_number_integer() for
// them, so the unsigned case has to be tested first. A value of 9223372036854775808, one above the
// int64 maximum, fails the inner test and falls through to the refusal instead of wrapping to a
// negative number. A number written as 5.0 is a float and is refused as well.
std::int64_t need_int(const json& j, const char* key) {
    const json& v = need(j, key);
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(u);
    } else if (v.is_number_integer()) {
        return v.get<std::int64_t>();
    }
    bad(std::string("\"") + key + "\" is not a whole number");
}

const json& need_object(const json& j, const char* key) {
    const json& v = need(j, key);
    if (!v.is_object())
        bad(std::string("\"") + key + "\" is not an object");
    return v;
}

// A SHA-256 in lower-case hexadecimal, exactly: the name of a blob, which
// must not be able to name anything else.
QByteArray need_digest(const json& j, const char* key) {
    const std::string text = need_string(j, key);
    if (text.size() != 64)
        bad("a digest is not 64 hexadecimal digits");
    // The check has to come before the decoding: fromHex() skips characters that are not hex
    // digits instead of failing, so a bad text would give a shorter digest. The 64 digits accepted
    // here always become 32 bytes.
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            bad("a digest is not 64 hexadecimal digits");
    return QByteArray::fromHex(QByteArray::fromStdString(text));
}

BlobRef need_blob(const json& j) {
    BlobRef blob{need_digest(j, "sha256"), need_int(j, "size")};
    if (blob.size < 0)
        bad("a blob's size is negative");
    return blob;
}

}  // namespace

// Members without a value are written as null, not left out, because record_from_text() demands
// that each of them is present. A member added here needs its counterpart there.
QByteArray record_to_text(const Record& r) {
    json j = json::object();
    j["format"] = FORMAT_NAME;
    j["version"] = r.version;
    j["session"] = r.session.toStdString();
    j["written"] = r.written.toUTC().toString(Qt::ISODateWithMs).toStdString();
    j["display_name"] = r.display_name.toStdString();
    if (r.source_path) {
        json source = {{"path", r.source_path->toStdString()}, {"identity", nullptr}};
        if (r.source_identity)
            source["identity"] = {{"size", r.source_identity->size},
                                  {"modified_ns", r.source_identity->modified_ns},
                                  {"sha256", hex(r.source_identity->digest)}};
        j["source"] = std::move(source);
    } else {
        j["source"] = nullptr;
    }
    j["document"] = r.document ? blob_json(*r.document) : json(nullptr);
    // JSON has no NaN or infinity and the library would write null for them, which the reader
    // refuses as a zoom; 1.0 keeps the rest of the record readable.
    j["view"] = {{"page", r.view.page}, {"zoom", std::isfinite(r.view.zoom) ? r.view.zoom : 1.0}};
    j["annotations"] = annotations_to_json(r.annotations);
    json pictures = json::array();
    for (const PictureRef& p : r.pictures) {
        // The path joins sha256 and size in one flat object, so need_blob() can read a picture's
        // entry just as it reads the document's.
        json entry = blob_json(p.blob);
        entry["path"] = p.path;
        pictures.push_back(std::move(entry));
    }
    j["pictures"] = std::move(pictures);
    // With the replace handler, bytes that are not valid UTF-8, possible in a picture's path,
    // become U+FFFD. The default handler would throw and no record would be written at all.
    return QByteArray::fromStdString(j.dump(1, '\t', false, json::error_handler_t::replace));
}

Record record_from_text(const QByteArray& text) {
    // Depth-limited, linear and strict (no NaN, UTF-8 only).
    const std::optional<json> parsed = json_file::parse(text);
    if (!parsed)
        bad("not JSON");
    const json& j = *parsed;
    if (!j.is_object())
        bad("not an object");
    if (need_string(j, "format") != FORMAT_NAME)
        bad("not a recovery record");
    Record r;
    const std::int64_t version = need_int(j, "version");
    // Checked while still 64 bits wide, so the cast below cannot turn a huge number into a version
    // that looks valid.
    if (version < 1 || version > FORMAT_VERSION)
        bad("version " + std::to_string(version) + " is not one this program reads");
    r.version = static_cast<int>(version);
    r.session = QString::fromStdString(need_string(j, "session"));
    r.written = QDateTime::fromString(QString::fromStdString(need_string(j, "written")), Qt::ISODateWithMs);
    if (!r.written.isValid())
        bad("the time it was written is not a time");
    r.display_name = QString::fromStdString(need_string(j, "display_name"));

    const json& source = need(j, "source");
    if (source.is_object()) {
        const std::string path = need_string(source, "path");
        if (path.empty())
            bad("the source's path is empty");
        r.source_path = QString::fromStdString(path);
        // Null means that the file's identity was not known when the record was made;
        // source_state_of() then has nothing to compare with.
        const json& identity = need(source, "identity");
        if (identity.is_object()) {
            r.source_identity = FileIdentity{need_int(identity, "size"), need_int(identity, "modified_ns"),
                                             need_digest(identity, "sha256")};
        } else if (!identity.is_null()) {
            bad("the source's identity is not an object");
        }
    } else if (!source.is_null()) {
        bad("\"source\" is not an object");
    }

    const json& document = need(j, "document");
    if (document.is_object())
        r.document = need_blob(document);
    else if (!document.is_null())
        bad("\"document\" is not an object");
    // One of the two must be there, or the objects would have no document to lie on. restore()
    // relies on this: a record without bytes has a path.
    if (!r.source_path && !r.document)
        bad("neither a source file nor the document's bytes");

    const json& view = need_object(j, "view");
    const std::int64_t page = need_int(view, "page");
    if (page < 0 || page > std::numeric_limits<int>::max())
        bad("the page in view is out of range");
    r.view.page = static_cast<int>(page);
    const json& zoom = need(view, "zoom");
    if (!zoom.is_number())
        bad("the zoom is not a number");
    r.view.zoom = zoom.get<double>();

    try {
        r.annotations = annotations_from_json(need(j, "annotations"));
    } catch (const AnnotationJsonError& e) {
        // Turned into a RecordError so that callers have one type to catch. A RecordError thrown
        // by need() inside the try passes through unchanged.
        bad(e.what());
    }

    const json& pictures = need(j, "pictures");
    if (!pictures.is_array())
        bad("\"pictures\" is not a list");
    for (const json& p : pictures) {
        if (!p.is_object())
            bad("a picture is not an object");
        r.pictures.push_back(PictureRef{need_string(p, "path"), need_blob(p)});
    }
    return r;
}

}  // namespace korvane::recovery::detail
