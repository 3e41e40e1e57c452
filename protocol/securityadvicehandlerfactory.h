#pragma once

class ByteArray;
class SecurityAdviceHandler;

// Makes the handler of the security-advice counter file of one installed certificate. A concrete class, owned
// by its one holder under this type; create is virtual so that a holder can be given another kind of handler.
// create is defined with SecurityAdviceHandler, which it constructs.
class SecurityAdviceHandlerFactory {
public:
    // A new handler for the certificate whose SHA-256 is certificateHash; the caller owns it.
    virtual SecurityAdviceHandler* create(const ByteArray& certificateHash);
};
