/*
 * Reads test-vector files into records of named text fields and decodes field values into bytes.
 * readVectorFile trims each line, ends a record at a blank line, skips comment lines, and splits
 * every other line at its first '='. bytes() passes a field through decodeValue, which handles the
 * repetition suffix, quoted text and hexadecimal via bytesOfHex. Malformed input becomes a
 * non-fatal test failure with an empty result instead of an exception escaping to the test.
 */
#include "tests/support/testvectors.h"

#include <cctype>
#include <stdexcept>

#include <QFile>

#include <gtest/gtest.h>

#include "tests/support/testenvironment.h"

namespace tavlo {
namespace test {
namespace {

std::string trim(const std::string& s) {
    size_t begin = 0;
    size_t end = s.size();
    // Characters are cast to unsigned char because isspace is undefined for negative values other
    // than EOF.
    while (begin < end && std::isspace(static_cast<unsigned char>(s[begin]))) {
        ++begin;
    }
    while (end > begin && std::isspace(static_cast<unsigned char>(s[end - 1]))) {
        --end;
    }
    return s.substr(begin, end - begin);
}

// A '*' counts as repetition only in unquoted values or when it follows the last quote, so a '*'
// inside text stays text. For example, "\"ab\" * 3" gives "ababab" and "00*2" gives {0x00, 0x00}.
// An empty value yields zero bytes, and a non-numeric count makes stoul throw.
std::vector<uint8_t> decodeValue(const std::string& raw) {
    std::string value = trim(raw);
    size_t repeat = 1;
    const size_t star = value.rfind('*');
    if (star != std::string::npos && (value.empty() || value[0] != '"' || star > value.rfind('"'))) {
        repeat = std::stoul(trim(value.substr(star + 1)));
        value = trim(value.substr(0, star));
    }
    std::vector<uint8_t> once;
    if (!value.empty() && value[0] == '"') {
        if (value.size() < 2 || value.back() != '"') {
            throw std::invalid_argument("unterminated text: " + raw);
        }
        // Strips the quotes and copies the characters between them as bytes, with no escape
        // handling.
        once.assign(value.begin() + 1, value.end() - 1);
    } else {
        once = bytesOfHex(value);
    }
    std::vector<uint8_t> all;
    all.reserve(once.size() * repeat);
    for (size_t i = 0; i < repeat; ++i) {
        all.insert(all.end(), once.begin(), once.end());
    }
    return all;
}

} // namespace

std::string VectorRecord::text(const std::string& name) const {
    const auto it = fields.find(name);
    return it == fields.end() ? std::string() : it->second;
}

// std::stoi throws when the field is absent or not numeric; this method does not catch it.
int VectorRecord::number(const std::string& name) const {
    return std::stoi(text(name));
}

std::vector<uint8_t> VectorRecord::bytes(const std::string& name) const {
    try {
        return decodeValue(text(name));
    } catch (const std::exception& e) {
        ADD_FAILURE() << where << ": field " << name << ": " << e.what();
        return {};
    }
}

std::vector<VectorRecord> readVectorFile(const QString& relativePath) {
    const QString path = sourceFile(QStringLiteral("tests/data/") + relativePath);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << path.toStdString();
        return {};
    }
    std::vector<VectorRecord> records;
    VectorRecord current;
    int lineNumber = 0;
    // Pushes only records that have fields, so runs of blank lines or comment-only blocks add no
    // empty records.
    const auto flush = [&]() {
        if (!current.fields.empty()) {
            records.push_back(current);
        }
        current = VectorRecord();
    };
    while (!file.atEnd()) {
        const std::string line = trim(file.readLine().toStdString());
        ++lineNumber;
        if (line.empty()) {
            flush();
            continue;
        }
        if (line[0] == '#') {
            continue;
        }
        const size_t equals = line.find('=');
        if (equals == std::string::npos) {
            // A single line without '=' rejects the whole file, discarding records already read.
            ADD_FAILURE() << path.toStdString() << ":" << lineNumber << ": not a field: " << line;
            return {};
        }
        if (current.fields.empty()) {
            current.line = lineNumber;
            current.where = relativePath.toStdString() + ":" + std::to_string(lineNumber);
        }
        // Splits at the first '=', so a value may itself contain '='. A repeated name overwrites
        // the earlier value.
        current.fields[trim(line.substr(0, equals))] = trim(line.substr(equals + 1));
    }
    flush();
    if (records.empty()) {
        ADD_FAILURE() << path.toStdString() << " holds no records";
    }
    return records;
}

// Lowercase, two digits per byte: {0xAB, 0x01} gives "ab01".
std::string hexOf(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t b : bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

// Whitespace is dropped anywhere, even inside a byte, so "a b" gives {0xab}. A non-hex character
// or an odd digit count throws.
std::vector<uint8_t> bytesOfHex(const std::string& text) {
    std::string digits;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            continue;
        }
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            throw std::invalid_argument("not hexadecimal: " + text);
        }
        digits += c;
    }
    if (digits.size() % 2 != 0) {
        throw std::invalid_argument("odd number of hex digits: " + text);
    }
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < digits.size(); i += 2) {
        bytes.push_back(uint8_t(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

} // namespace test
} // namespace tavlo
