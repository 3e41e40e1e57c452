#pragma once

#include <cstdint>

#include <QFile>

#include "deps/cpp_modules/ByteArray.h"

// The security-advice counter of one installed user certificate: a file of one byte, named after the
// certificate's SHA-256, that hands out the advice indexes 0 to 4, one per call, and then -1 for good.
class SecurityAdviceHandler {
public:
    // Names the file after certificateId (kept as a copy) and creates its folder when missing; passes on the
    // std::exception of the settings when no folder can be had or made.
    explicit SecurityAdviceHandler(const ByteArray& certificateId);
    SecurityAdviceHandler(const SecurityAdviceHandler&) = delete;
    SecurityAdviceHandler& operator=(const SecurityAdviceHandler&) = delete;

    // Writes the counter 0, over an existing file too. Throws std::runtime_error when it cannot be written.
    virtual void createSecurityAdviceFile();
    // Deletes the file if there is one; a failed deletion is not reported.
    virtual void removeSecurityAdviceFile();
    // The next advice index: the counter, which then goes up by one; -1 once the counter is past 4 (the file
    // is deleted then) or when there is no file.
    virtual int getNextSecurityAdviceIndex();
    // Declared after the operations so that they keep their places in the table. Holders keep handlers in
    // shared pointers of this type, which may be given a handler of another kind.
    virtual ~SecurityAdviceHandler();

    // The counter as stored (0 to 255); a file that is missing, unreadable or empty reads as 0.
    uint8_t readCurrentSecurityAdviceCounter();
    // Stores the low 8 bits of value. Throws std::runtime_error unless the byte has reached the file.
    void setSecurityAdviceCounter(int value);

private:
    ByteArray _certificateId;
    QFile _file;
};
