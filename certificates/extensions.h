#pragma once

#include <optional>
#include <vector>

#include "deps/cpp_modules/ByteArray.h"

namespace asn1 {
class Asn1Reader;
}

// One certificate extension as encoded.
struct Extension {
    ByteArray oid;         // content octets of extnID (55 1D 20 for certificatePolicies)
    bool critical = false; // false when the BOOLEAN is absent
    ByteArray value;       // content octets of extnValue: the DER of the extension's own value
};

// A certificate's extensions in the order of the encoding; duplicates are kept as they come.
class Extensions : public std::vector<Extension> {
public:
    // A copy of the first extension with exactly these OID octets; none when there is none.
    std::optional<Extension> find(const ConstSlice& oid) const;
};

// The policy OIDs of a certificatePolicies extension (content octets), in the order of the encoding.
class CertificatePolicies : public std::vector<ByteArray> {
public:
    // Whether some policy OID equals the given one or lies below it in the OID tree: a prefix test on the
    // content octets. Because an OID's last arc ends on an octet without the continuation bit, a prefix of
    // whole arcs never matches part of a longer arc (1.2.3.1 does not match 1.2.3.10).
    bool contains(const ConstSlice& oid) const;

    // The issuing service's policies for certificates of persons, employees and companies.
    bool containsPersonPolicy() const;
    bool containsEmployeePolicy() const;
    bool containsCompanyPolicy() const;
};

// Reads one Extension at the reader's position and leaves the reader behind it.
Extension parseExtension(asn1::Asn1Reader& reader);
// Reads the Extensions SEQUENCE at the reader's position.
Extensions parseExtensions(asn1::Asn1Reader& reader);
// Reads a certificatePolicies extension value; the policy qualifiers are skipped unread.
CertificatePolicies parseCertificatePolicies(const ConstSlice& value);
