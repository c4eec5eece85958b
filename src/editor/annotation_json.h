#pragma once
// The JSON form of an annotation record, as the recovery journal keeps it.
//
// One object per record, members named as the fields, in the record's
// order; an optional field that is absent has no member. Every value reads
// back identical: doubles are written in their shortest exact form
// (negative zero included), and the values JSON cannot hold as numbers
// (NaN, infinities) as the strings "NaN", "Infinity" and "-Infinity". Texts
// are UTF-8 as the records hold them; dump the result with
// error_handler_t::replace, so that bytes which are not UTF-8 (never made by
// the program) become U+FFFD rather than failing the whole record.

#include "editor/annotation.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace korvane {

nlohmann::ordered_json annotation_to_json(const Annotation& a);
nlohmann::ordered_json annotations_to_json(const AnnotationList& list);

// Throws AnnotationJsonError naming the member when a member has the wrong
// type or an integer is out of range. Unknown members are ignored.
Annotation annotation_from_json(const nlohmann::ordered_json& j);
AnnotationList annotations_from_json(const nlohmann::ordered_json& j);

struct AnnotationJsonError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace korvane
