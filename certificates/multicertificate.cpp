/*
 * Holds a certificate's DER and its name. The hash and the parsed DidoCertificate are both
 * computed again from the held bytes at every call; nothing is cached.
 */
#include "certificates/multicertificate.h"

#include "halcrin/halcrinhasher.h"

MultiCertificate::MultiCertificate(const QString& name, const ByteArray& certificate)
    : _certificate(certificate), _name(name) {}

ByteArray MultiCertificate::certificateBytes() const {
    return _certificate;
}

ByteArray MultiCertificate::certificateHash() const {
    return sha256Of(_certificate);
}

DidoCertificate MultiCertificate::didoCertificate() const {
    return DidoCertificate(_certificate);
}
