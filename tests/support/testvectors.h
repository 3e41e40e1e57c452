#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <QString>

namespace tavlo {
namespace test {

// One record of a test-vector file: the fields between two blank lines.
//
// File format: "# " comments (the first ones name the source of the vectors); records of "Name = value"
// lines separated by blank lines. A value is hexadecimal (spaces allowed), text in double quotes, or either
// followed by "* N" for N repetitions; an empty value is zero bytes.
struct VectorRecord {
    int line = 0; // the line of the record's first field, for failure messages
    std::map<std::string, std::string> fields;

    bool has(const std::string& name) const { return fields.count(name) != 0; }
    // The raw text of a field; empty when absent.
    std::string text(const std::string& name) const;
    int number(const std::string& name) const;
    // The bytes of a field, decoded as described above; a malformed value fails the calling test.
    std::vector<uint8_t> bytes(const std::string& name) const;
    // "file:line" for messages.
    std::string where;
};

// Reads tests/data/<relativePath> from the source tree; an unreadable or malformed file fails the calling test
// and gives no records.
std::vector<VectorRecord> readVectorFile(const QString& relativePath);

std::string hexOf(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> bytesOfHex(const std::string& hex);

} // namespace test
} // namespace tavlo
