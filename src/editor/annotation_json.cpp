/*
 * Converts annotation records to JSON and back, keeping absent fields distinct from present ones.
 * Writing leaves out the key of an absent optional field, and reading leaves the field empty when
 * its key is missing, so the fallbacks of the record still apply after a round trip. Each field
 * passes through a small helper for its type, and both directions must use the same key and a
 * matching helper. Reading is strict: a member of the wrong type or a missing base field throws
 * AnnotationJsonError.
 */
#include "editor/annotation_json.h"

#include <cmath>
#include <limits>
#include <string>

namespace korvane {

namespace {

using json = nlohmann::ordered_json;

// JSON numbers cannot express NaN or infinity, and the library would write them as null. They are
// stored as three fixed strings that read_double turns back.
json double_to_json(double v) {
    if (std::isnan(v))
        return "NaN";
    if (std::isinf(v))
        return v > 0 ? "Infinity" : "-Infinity";
    return v;
}

template <typename T>
void put(json& j, const char* key, const std::optional<T>& value) {
    if (value)
        j[key] = *value;
}

// Separate from put, which would store a non-finite double as a plain number.
void put_double(json& j, const char* key, const std::optional<double>& value) {
    if (value)
        j[key] = double_to_json(*value);
}

[[noreturn]] void wrong(const char* key) {
    throw AnnotationJsonError(std::string("annotation member \"") + key + "\" has the wrong type");
}

// Whole numbers are accepted too, so 50 reads as 50.0. Of the strings, only the three written by
// double_to_json pass, matched exactly.
double read_double(const json& v, const char* key) {
    if (v.is_number())
        return v.get<double>();
    if (v.is_string()) {
        const std::string& s = v.get_ref<const std::string&>();
        if (s == "NaN")
            return std::numeric_limits<double>::quiet_NaN();
        if (s == "Infinity")
            return std::numeric_limits<double>::infinity();
        if (s == "-Infinity")
            return -std::numeric_limits<double>::infinity();
    }
    wrong(key);
}

int read_int(const json& v, const char* key) {
    // The unsigned test must come first, because is_number_integer is true for unsigned values as
    // well. Read as a signed 64-bit number, 18446744073709551615 would turn into -1 and pass the
    // range check. Numbers with a fraction part, even 24.0, match neither branch and are refused.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
            return static_cast<int>(u);
    } else if (v.is_number_integer()) {
        const auto i = v.get<std::int64_t>();
        if (i >= std::numeric_limits<int>::min() && i <= std::numeric_limits<int>::max())
            return static_cast<int>(i);
    }
    wrong(key);
}

// The pointer refers into j and is valid only while j lives unchanged. A member holding null
// counts as present, so the take functions refuse it.
const json* member(const json& j, const char* key) {
    const auto it = j.find(key);
    return it == j.end() ? nullptr : &*it;
}

void take_string(const json& j, const char* key, std::optional<std::string>& field) {
    if (const json* v = member(j, key)) {
        if (!v->is_string())
            wrong(key);
        field = v->get<std::string>();
    }
}

void take_double(const json& j, const char* key, std::optional<double>& field) {
    if (const json* v = member(j, key))
        field = read_double(*v, key);
}

void take_int(const json& j, const char* key, std::optional<int>& field) {
    if (const json* v = member(j, key))
        field = read_int(*v, key);
}

void take_bool(const json& j, const char* key, std::optional<bool>& field) {
    if (const json* v = member(j, key)) {
        // The numbers 0 and 1 are not taken for false and true.
        if (!v->is_boolean())
            wrong(key);
        field = v->get<bool>();
    }
}

}  // namespace

json annotation_to_json(const Annotation& a) {
    json j = json::object();
    // These three are written unconditionally, since annotation_from_json refuses a record without
    // them. The ordered JSON type keeps the members in the order they are set here.
    j["id"] = a.id;
    j["type"] = a.type;
    j["page"] = a.page;
    put_double(j, "x", a.x);
    put_double(j, "y", a.y);
    put(j, "text", a.text);
    put(j, "font", a.font);
    put(j, "fontsize", a.fontsize);
    put(j, "color", a.color);
    put(j, "shape", a.shape);
    put_double(j, "width", a.width);
    put_double(j, "height", a.height);
    put(j, "thickness", a.thickness);
    put(j, "filled", a.filled);
    put_double(j, "rotation", a.rotation);
    put(j, "is_redaction", a.is_redaction);
    put_double(j, "size", a.size);
    put(j, "image_path", a.image_path);
    return j;
}

json annotations_to_json(const AnnotationList& list) {
    // Starting from an explicit array makes an empty list come out as [] and not null, which
    // annotations_from_json would refuse.
    json out = json::array();
    for (const Annotation& a : list)
        out.push_back(annotation_to_json(a));
    return out;
}

Annotation annotation_from_json(const json& j) {
    if (!j.is_object())
        throw AnnotationJsonError("an annotation is not a JSON object");
    Annotation a;
    // Read into optionals first, so that a missing member can be told from an empty text or page
    // 0. The type's text is not checked against the known kinds, and members with other names are
    // ignored.
    std::optional<std::string> id, type;
    take_string(j, "id", id);
    take_string(j, "type", type);
    std::optional<int> page;
    take_int(j, "page", page);
    if (!id || !type || !page)
        throw AnnotationJsonError("an annotation has no id, type or page");
    a.id = *id;
    a.type = *type;
    a.page = *page;
    take_double(j, "x", a.x);
    take_double(j, "y", a.y);
    take_string(j, "text", a.text);
    take_string(j, "font", a.font);
    take_int(j, "fontsize", a.fontsize);
    take_string(j, "color", a.color);
    take_string(j, "shape", a.shape);
    take_double(j, "width", a.width);
    take_double(j, "height", a.height);
    take_int(j, "thickness", a.thickness);
    take_bool(j, "filled", a.filled);
    take_double(j, "rotation", a.rotation);
    take_bool(j, "is_redaction", a.is_redaction);
    take_double(j, "size", a.size);
    take_string(j, "image_path", a.image_path);
    return a;
}

AnnotationList annotations_from_json(const json& j) {
    if (!j.is_array())
        throw AnnotationJsonError("the annotations are not a JSON array");
    AnnotationList out;
    out.reserve(j.size());
    // One bad record throws out of the loop and the records read so far are dropped, so a caller
    // never receives a partial list.
    for (const json& item : j)
        out.push_back(annotation_from_json(item));
    return out;
}

}  // namespace korvane
