#pragma once

#include <cstdint>

#include <QString>

#include "deps/cpp_modules/ByteArray.h"

// The security-advice counter of one installed user certificate: a file of one byte, named after the
// certificate's SHA-256, that hands out the advice indexes 0 to 4, one per call, and then -1 for good. Only a
// regular file of the user's, in a folder of the user's, is the counter: whatever else stands at its name counts
// as no file and is neither read, removed nor written through.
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

    // The counter as stored (0 to 255); no file, an unreadable or an empty one reads as 0.
    uint8_t readCurrentSecurityAdviceCounter();
    // Stores the low 8 bits of value in a new file renamed over the name, after removing the temporaries that
    // killed writes of any counter left in the folder a minute or more ago. Throws std::runtime_error unless the
    // byte has reached the file; a folder or a read-only file of the user's at the name is not replaced.
    void setSecurityAdviceCounter(int value);

private:
    ByteArray _certificateId;
    QString _fileName; // the counter file's full path
};
