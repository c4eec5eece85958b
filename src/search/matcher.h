#pragma once
// One compiled query: a typed text with its options, or a ready-made
// pattern. Compiling never throws; what cannot be compiled comes back as a
// QueryError the search bar shows under its field.
//
// Bounded cost: every expression runs under a match limit (LIMIT_MATCH
// below, about a few milliseconds of backtracking per attempt). An attempt
// that reaches it, as `(a+)+$` over a long line does, stops that query on
// that page and marks the page incomplete instead of freezing; between
// attempts the caller's cancel flag is read. A worker running a search can
// therefore always be stopped within one attempt's time.
//
// Threading: a Matcher is a value; copies share the compiled expression and
// may be used from several threads at once (matching does not change it).

#include "search/patterns.h"
#include "search/text_join.h"
#include "search/validators.h"

#include <QRegularExpression>
#include <QString>

#include <atomic>
#include <variant>
#include <vector>

namespace korvane::search {

struct MatchOptions {
    bool case_sensitive = false;
    bool ignore_accents = true;  // "resume" finds "résumé"
    bool whole_words = false;
    bool regular_expression = false;

    bool operator==(const MatchOptions&) const = default;
};

struct QueryError {
    enum class Kind {
        Empty,              // nothing to search for (white space only)
        InvalidExpression,  // the regular expression does not compile
        UnknownValidator,   // a pattern names a check that does not exist
    };
    Kind kind = Kind::Empty;
    QString detail;   // the expression engine's message (English), when there is one
    int offset = -1;  // where in the typed text the expression goes wrong, when known
};

// Backtracking steps one attempt may take before it gives up.
inline constexpr int LIMIT_MATCH = 1'000'000;

// A match in a joined text: units [start, end).
struct Span {
    qsizetype start = 0;
    qsizetype end = 0;
};

class Matcher {
public:
    static std::variant<Matcher, QueryError> from_query(const QString& text, const MatchOptions& options);
    static std::variant<Matcher, QueryError> from_pattern(const Pattern& pattern);

    Folding folding() const { return folding_; }
    // The pattern's id; empty for a typed query.
    const QString& pattern_id() const { return pattern_id_; }

    // Every match in text, in order, not overlapping, none empty. Stops early
    // when *cancel becomes true. *complete becomes false when an attempt gave
    // up at the match limit (the matches before it are kept) or the search
    // was cancelled.
    std::vector<Span> find(const JoinedText& text, const std::atomic<bool>* cancel, bool* complete) const;

private:
    Matcher() = default;
    static std::variant<Matcher, QueryError> compile(const QString& expression, bool case_sensitive,
                                                     Folding folding, Validator validator);

    QRegularExpression re_;
    Folding folding_ = Folding::IgnoreAccents;
    Validator validator_ = nullptr;
    QString pattern_id_;
};

}  // namespace korvane::search
