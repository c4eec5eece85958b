// Reading hand-editable JSON files: only regular files of a bounded size,
// and a parser that keeps member order in time linear in the text.
#include "resources/json_file.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

namespace {

namespace json_file = korvane::json_file;
using json_file::Value;

// The library's own ordered parser (quadratic in the members of an object,
// fine for small texts) is the reference for what our parser must build.
std::optional<Value> reference_parse(const std::string& text) {
    // Value::parse reports malformed text by throwing. Turning that into nullopt gives both
    // parsers the same form of answer, so acceptance and refusal can be compared directly.
    try {
        return Value::parse(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// No expected values are written down: each text goes through both parsers and the results must
// match. For {"a": 1, "b": 2, "a": 3} both must build {"a": 3, "b": 2}, where the repeated key
// keeps its first place and takes its last value.
TEST(JsonParse, AgreesWithTheLibraryOnValuesOrderAndDuplicateKeys) {
    const char* const cases[] = {
        R"({"b": 1, "a": 2, "c": 3})",
        R"({"a": 1, "b": 2, "a": 3})",  // first place, last value
        R"({"a": {"z": 1, "y": 2, "z": [1, {"q": 0, "p": 1, "q": 2}]}, "a": {"x": 0}})",
        R"([{"b": 1, "a": 2}, [], {}, [[]], {"": null}])",
        R"({"n": [0, -0, 1.0, -2.5e-3, 18446744073709551615, -9223372036854775808, 1e308]})",
        R"({"s": "\u00e9\ud83d\udcc4 \"q\" \\ \n", "t": "zoë 📄"})",
        "\xEF\xBB\xBF{\"bom\": true}",
        " \t\r\n{\"language\" : \"en\"}\n ",
        "\"just a text\"",
        "42",
        "true",
        "null",
        // Not JSON: each is rejected by both.
        "",
        "   ",
        R"({"a": 1,})",
        R"({"a": 1} x)",
        R"({"a": 1}{"b": 2})",
        R"({"a": NaN})",
        R"({"a": 1e999})",
        R"({"a": "\ud800"})",
        "{\"a\": \"\xff\"}",
        "{\"a\": \"\xc3\"}",
        R"({"a": 1 /* note */})",
        R"({'a': 1})",
        R"({"a": 01})",
        "[1, 2",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        const auto ours = json_file::parse(QByteArray(text));
        const auto reference = reference_parse(text);
        // This stops the test when only one parser accepts the text, so the dereferences below
        // find a value on both sides.
        ASSERT_EQ(ours.has_value(), reference.has_value());
        if (ours) {
            EXPECT_EQ(*ours, *reference);
            // dump() writes members in stored order, so a change of order shows in the text. It
            // also tells 1 from 1.0, which the library's == treats as equal.
            EXPECT_EQ(ours->dump(), reference->dump());  // member order too
        }
    }
}

// The limit is inclusive: MAX_DEPTH levels parse and one more is refused.
TEST(JsonParse, NestingIsLimitedToMaxDepth) {
    // nested(3) is "[[[]]]": valid JSON whose only notable property is its depth.
    const auto nested = [](int depth) {
        return QByteArray(depth, '[') + QByteArray(depth, ']');
    };
    EXPECT_TRUE(json_file::parse(nested(json_file::MAX_DEPTH)));
    EXPECT_FALSE(json_file::parse(nested(json_file::MAX_DEPTH + 1)));
    // A parser that calls itself once per level could run out of stack on this text. It has to be
    // refused with an empty result, not a crash.
    EXPECT_FALSE(json_file::parse(nested(200000)));
    // Objects count as much as arrays.
    QByteArray objects;
    // The <= gives MAX_DEPTH + 1 opening braces, matching the closing ones added below. The text
    // is otherwise valid, so only its depth can get it refused.
    for (int i = 0; i <= json_file::MAX_DEPTH; ++i)
        objects += "{\"k\":";
    objects += "0" + QByteArray(json_file::MAX_DEPTH + 1, '}');
    EXPECT_FALSE(json_file::parse(objects));
}

// The keys run down from k59999 to k0, so a parser that sorts its members cannot pass by luck.
// Then k59999 comes again with the value "last", which must land in the first member without
// adding one.
TEST(JsonParse, ObjectOfSixtyThousandKeysKeepsOrderAndLastValue) {
    // The size that took seconds with the library's ordered parser.
    constexpr int count = 60000;
    QByteArray text = "{";
    for (int i = count - 1; i >= 0; --i)
        text += "\"k" + QByteArray::number(i) + "\":" + QByteArray::number(i) + ",";
    // The loop leaves a trailing comma, and this repeated key both uses it up and closes the
    // object.
    text += "\"k" + QByteArray::number(count - 1) + "\":\"last\"}";
    // The text comes to about 878,000 bytes. If count is raised, it must stay within what a file
    // may hold, or the case no longer stands for a file that could be read.
    ASSERT_LE(text.size(), json_file::MAX_BYTES);

    const auto parsed = json_file::parse(text);
    ASSERT_TRUE(parsed);
    // 60,001 members were written and 60,000 are kept, because the repeated key is merged.
    ASSERT_EQ(parsed->size(), std::size_t(count));
    int expected = count - 1;
    for (const auto& [key, value] : parsed->items()) {
        ASSERT_EQ(key, "k" + std::to_string(expected));
        // The first member visited is k59999, the one whose number was replaced by the text.
        if (expected == count - 1)
            EXPECT_EQ(value, "last");
        else
            EXPECT_EQ(value, expected);
        --expected;
    }
}

// Each test gets its own temporary folder. The helpers create an entry in it and return the full
// path, so they can be called straight from a table of cases.
class RegularFileTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so nothing gets written to an
    // invalid folder.
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    // The checks are EXPECT because ASSERT needs a function returning void. The file is closed,
    // and its bytes flushed, when f goes out of scope on return.
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = dir_.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        EXPECT_EQ(f.write(bytes), bytes.size());
        return path;
    }
    // mkfifo fails when the name is taken, so a test must use a new name for each pipe.
    QString fifo(const QString& name) {
        const QString path = dir_.filePath(name);
        EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        return path;
    }
    // The target comes first and need not exist, which is how the dangling link is made.
    QString link(const QString& name, const QString& target) {
        const QString path = dir_.filePath(name);
        EXPECT_TRUE(QFile::link(target, path));
        return path;
    }

    QTemporaryDir dir_;
};

// A FIFO without a writer would block an ordinary open for ever, and a
// device such as /dev/zero never ends: neither may be read.
TEST_F(RegularFileTest, OnlyRegularFilesOfBoundedSizeAreRead) {
    // The table creates its files while it is being initialised, from top to bottom, so a.json and
    // pipe.json are there before the links to them, and the whole set exists before the loop
    // starts.
    struct Case {
        const char* name;
        QString path;
        // The limit is inclusive: ten bytes pass a limit of 10. An eleventh byte gets the file
        // refused as a whole, not cut to ten.
        std::int64_t max_bytes;
        // nullopt means refused, which is different from the empty array expected for an empty
        // regular file.
        std::optional<QByteArray> expected;
    } const cases[] = {
        {"regular file", write("a.json", "{\"x\": 1}"), 1024, QByteArray("{\"x\": 1}")},
        {"empty file", write("empty.json", ""), 1024, QByteArray("")},
        {"exactly the limit", write("ten.json", "0123456789"), 10, QByteArray("0123456789")},
        {"one byte over the limit", write("eleven.json", "0123456789A"), 10, std::nullopt},
        {"missing", dir_.filePath("none.json"), 1024, std::nullopt},
        {"folder", dir_.path(), 1024, std::nullopt},
        {"fifo", fifo("pipe.json"), 1024, std::nullopt},
        {"link to a regular file", link("to_a.json", dir_.filePath("a.json")), 1024,
         QByteArray("{\"x\": 1}")},
        {"link to a fifo", link("to_pipe.json", dir_.filePath("pipe.json")), 1024,
         std::nullopt},
        {"link to /dev/zero", link("zero.json", "/dev/zero"), 1024, std::nullopt},
        {"dangling link", link("dangling.json", dir_.filePath("gone.json")), 1024,
         std::nullopt},
        {"/dev/zero itself", "/dev/zero", 1024, std::nullopt},
        {"/dev/null", "/dev/null", 1024, std::nullopt},
        {"empty path", "", 1024, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(json_file::read_regular_file(c.path, c.max_bytes), c.expected);
    }
}

TEST_F(RegularFileTest, FileLargerThanItsReportedSizeIsCutAtTheLimit) {
    // Files under /proc report a size of 0 and hold more.
    const QString path = "/proc/self/status";
    // The case needs a regular file that reports size 0 and still has content; where the system
    // offers none, the test is skipped instead of failing.
    if (!QFileInfo(path).isFile() || QFileInfo(path).size() != 0)
        GTEST_SKIP() << "no /proc file with a zero size here";
    // The first read, with a limit of 1,048,576 bytes, shows that there are more than 16 bytes to
    // be had. The second must then give no value at all, which works only if the limit is applied
    // to the bytes read and not to the reported size.
    const auto whole = json_file::read_regular_file(path, 1 << 20);
    ASSERT_TRUE(whole);
    EXPECT_GT(whole->size(), 16);
    EXPECT_FALSE(json_file::read_regular_file(path, 16));
}

// read() joins the two steps, so a failure in either gives no value: "{" can be read but not
// parsed, and the pipe is never parsed at all.
TEST_F(RegularFileTest, ReadParsesOnlyAcceptedFiles) {
    EXPECT_EQ(json_file::read(write("ok.json", R"({"b": 1, "a": 2})"))->dump(),
              R"({"b":1,"a":2})");
    EXPECT_FALSE(json_file::read(write("broken.json", "{")));
    EXPECT_FALSE(json_file::read(fifo("pipe.json")));
    // The quotes bring this to MAX_BYTES + 2 bytes of valid JSON, so size is the only ground for
    // refusing it.
    QByteArray big = "\"" + QByteArray(json_file::MAX_BYTES, 'x') + "\"";
    EXPECT_FALSE(json_file::read(write("big.json", big)));
}

}  // namespace
