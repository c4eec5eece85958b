#include "resources/json_file.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <exception>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace korvane::json_file {

namespace {

#ifdef Q_OS_UNIX
class FdHandle {
public:
    explicit FdHandle(int fd) : fd_(fd) {}
    ~FdHandle() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FdHandle(const FdHandle&) = delete;
    FdHandle& operator=(const FdHandle&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};
#endif

// Builds an ordered value from the parser's events. The parser's own DOM
// builder looks each key up in the ordered object by a linear search, which
// makes an object of n members cost n² steps; here each open object keeps a
// hash index of its keys, so building is linear.
class OrderedBuilder {
public:
    using number_integer_t = Value::number_integer_t;
    using number_unsigned_t = Value::number_unsigned_t;
    using number_float_t = Value::number_float_t;
    using string_t = Value::string_t;
    using binary_t = Value::binary_t;

    bool null() { return put(Value(nullptr)) != nullptr; }
    bool boolean(bool v) { return put(Value(v)) != nullptr; }
    bool number_integer(number_integer_t v) { return put(Value(v)) != nullptr; }
    bool number_unsigned(number_unsigned_t v) { return put(Value(v)) != nullptr; }
    bool number_float(number_float_t v, const string_t&) { return put(Value(v)) != nullptr; }
    bool string(string_t& v) { return put(Value(std::move(v))) != nullptr; }
    bool binary(binary_t& v) { return put(Value::binary(std::move(v))) != nullptr; }

    bool start_object(std::size_t) { return open(Value::object()); }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Value::array()); }
    bool end_array() { return close(); }

    bool key(string_t& k) {
        pending_key_ = std::move(k);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const Value::exception&) { return false; }

    Value take() { return std::move(root_); }

private:
    struct Open {
        Value* value;
        std::unordered_map<std::string, std::size_t> index;  // objects only
    };

    bool open(Value container) {
        // Containers around the one that starts.
        if (stack_.size() >= static_cast<std::size_t>(MAX_DEPTH))
            return false;
        Value* placed = put(std::move(container));
        if (!placed)
            return false;
        stack_.push_back(Open{placed, {}});
        return true;
    }

    bool close() {
        if (stack_.empty())
            return false;
        stack_.pop_back();
        return true;
    }

    // Places v at the root, at the end of the open array, or under the
    // pending key of the open object. Returns where it now lives.
    Value* put(Value v) {
        if (stack_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        Open& top = stack_.back();
        if (top.value->is_array()) {
            auto& array = top.value->get_ref<Value::array_t&>();
            array.push_back(std::move(v));
            return &array.back();
        }
        // Members are appended to the ordered object's storage directly;
        // the index answers whether the key is already there.
        auto& members = static_cast<Value::object_t::Container&>(
            top.value->get_ref<Value::object_t&>());
        const auto [at, inserted] = top.index.try_emplace(pending_key_, members.size());
        if (!inserted) {
            members[at->second].second = std::move(v);
            return &members[at->second].second;
        }
        members.emplace_back(pending_key_, std::move(v));
        return &members.back().second;
    }

    Value root_;
    std::vector<Open> stack_;
    std::string pending_key_;
};

}  // namespace

std::optional<QByteArray> read_regular_file(const QString& path, std::int64_t max_bytes) {
    if (max_bytes < 0)
        return std::nullopt;
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty())
        return std::nullopt;
    // Look before opening: opening a device can have effects of its own.
    struct stat before {};
    if (::stat(native.constData(), &before) != 0 || !S_ISREG(before.st_mode) ||
        before.st_size > max_bytes)
        return std::nullopt;
    // Non-blocking, so that a FIFO put in place since the look does not
    // block the open; the descriptor is checked again.
    const FdHandle fd(::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0)
        return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > max_bytes)
        return std::nullopt;

    // The size may change while reading: read at most one byte past the
    // limit to tell a file that grew too large.
    QByteArray bytes;
    bytes.resize(static_cast<qsizetype>(st.st_size) + 1);
    qsizetype filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (filled > max_bytes)
                return std::nullopt;
            const qint64 grown = std::min<qint64>(max_bytes + 1, qint64(filled) * 2 + 4096);
            bytes.resize(static_cast<qsizetype>(grown));
        }
        const ssize_t n = ::read(fd.get(), bytes.data() + filled,
                                 static_cast<size_t>(bytes.size() - filled));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (n == 0)
            break;
        filled += n;
    }
    if (filled > max_bytes)
        return std::nullopt;
    bytes.truncate(filled);
    return bytes;
#else
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > max_bytes)
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.read(max_bytes + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > max_bytes)
        return std::nullopt;
    return bytes;
#endif
}

std::optional<Value> parse(const char* begin, const char* end) {
    try {
        OrderedBuilder builder;
        // Strict: the whole text must be one value. The parser rejects bytes
        // that are not UTF-8, NaN and numbers out of the range of a double.
        if (!Value::sax_parse(begin, end, &builder))
            return std::nullopt;
        return builder.take();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<Value> parse(const QByteArray& bytes) {
    return parse(bytes.constData(), bytes.constData() + bytes.size());
}

std::optional<Value> read(const QString& path) {
    const auto bytes = read_regular_file(path);
    if (!bytes)
        return std::nullopt;
    return parse(*bytes);
}

}  // namespace korvane::json_file
