/*
 * Finds extensions by OID and reads them from DER. parseExtensions enters the outer SEQUENCE and
 * calls parseExtension until its end. parseCertificatePolicies reads the policy OIDs from an
 * extension's value octets, and the contains methods test those OIDs by octet prefix through
 * startsWith.
 */
#include "certificates/extensions.h"

#include <algorithm>
#include <stdexcept>

#include "Asn1/Asn1Reader.h"

namespace {

bool startsWith(const ConstSlice& bytes, const ConstSlice& prefix) {
    // An empty prefix matches anything. The length test comes first, so std::equal never reads
    // past the end of bytes.
    return bytes.s >= prefix.s && (prefix.s == 0 || std::equal(prefix.begin(), prefix.end(), bytes.begin()));
}

} // namespace

std::optional<Extension> Extensions::find(const ConstSlice& oid) const {
    for (const Extension& extension : *this)
        if (static_cast<ConstSlice>(extension.oid) == oid)
            return extension;
    return std::nullopt;
}

bool CertificatePolicies::contains(const ConstSlice& oid) const {
    return std::any_of(begin(), end(), [&](const ByteArray& policy) { return startsWith(policy, oid); });
}

// 1.2.208.169.1.1.1.1, 1.2.208.169.1.1.1.2 and 1.2.208.169.1.1.1.3
bool CertificatePolicies::containsPersonPolicy() const {
    return contains(fromHex("2a8150812901010101"));
}

bool CertificatePolicies::containsEmployeePolicy() const {
    return contains(fromHex("2a8150812901010102"));
}

bool CertificatePolicies::containsCompanyPolicy() const {
    return contains(fromHex("2a8150812901010103"));
}

Extension parseExtension(asn1::Asn1Reader& reader) {
    asn1::Asn1Reader sequence = reader.enter(0x30);
    Extension extension;
    extension.oid = ByteArray(sequence.readTagged(0x06));
    // The critical BOOLEAN is optional in the encoding; when it is absent, the default false
    // stays.
    if (sequence.peekTagIs(0x01)) {
        const ConstSlice flag = sequence.readTagged(0x01);
        // A BOOLEAN whose content is not exactly one octet, empty or longer, throws.
        if (flag.s != 1)
            throw std::out_of_range("Invalid length of BOOLEAN");
        // Any non-zero octet is true, as BER has it; DER's 0xFF is not insisted on.
        extension.critical = flag[0] != 0;
    }
    // extnValue is required, so an Extension without an OCTET STRING here fails in readTagged.
    extension.value = ByteArray(sequence.readTagged(0x04));
    sequence.expectEnd();
    return extension;
}

Extensions parseExtensions(asn1::Asn1Reader& reader) {
    asn1::Asn1Reader sequence = reader.enter(0x30);
    Extensions extensions;
    while (!sequence.atEnd())
        extensions.push_back(parseExtension(sequence));
    return extensions;
}

CertificatePolicies parseCertificatePolicies(const ConstSlice& value) {
    asn1::Asn1Reader reader(value);
    asn1::Asn1Reader policies = reader.enter(0x30);
    CertificatePolicies result;
    while (!policies.atEnd()) {
        asn1::Asn1Reader information = policies.enter(0x30);
        result.push_back(ByteArray(information.readTagged(0x06)));
        // The qualifiers SEQUENCE is optional. It is read whole and dropped so that expectEnd
        // below sees the end of the PolicyInformation.
        if (information.peekTagIs(0x30))
            information.readWhole(0x30);
        information.expectEnd();
    }
    // Checks the reader over the whole extension value, not only the policies SEQUENCE.
    reader.expectEnd();
    return result;
}
