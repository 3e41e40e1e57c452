#pragma once

#include "deps/cpp_modules/ByteArray.h"
#include "protocol/securityadvicehandler.h"

// Makes the handler of the security-advice counter file of one installed certificate. A concrete class that its
// one holder keeps under this type, so it has no virtual destructor; create is virtual so that a holder can be
// given a factory of other handlers.
class SecurityAdviceHandlerFactory {
public:
    // A new handler for the certificate whose SHA-256 is certificateHash; the caller owns it.
    virtual SecurityAdviceHandler* create(const ByteArray& certificateHash) {
        return new SecurityAdviceHandler(certificateHash);
    }
};
