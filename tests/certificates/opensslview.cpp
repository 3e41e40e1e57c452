/*
 * Reads a certificate's DER with OpenSSL and copies its fields into an OpenSslView, the reference
 * the program's own parser is compared with. Helpers turn OpenSSL objects into Qt values: DER
 * re-encodings, raw or UTF-8-decoded string contents, names grouped into relative distinguished
 * names, and times in UTC. Each OpenSSL failure the code checks becomes a std::runtime_error, and
 * OpenSSL's allocations are freed in the helpers or held by an OpenSslPtr.
 */
#include "tests/certificates/opensslview.h"

#include <memory>
#include <stdexcept>

#include <openssl/asn1.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "tests/support/opensslptr.h"
#include "tests/support/testder.h"

namespace certtest {

namespace {

using X509Ptr = tavlo::test::OpenSslPtr<X509, X509_free>;
// A plain function for OpenSslPtr to take as the deleter of a names stack.
void freeNames(GENERAL_NAMES* names) {
    GENERAL_NAMES_free(names);
}
using NamesPtr = tavlo::test::OpenSslPtr<GENERAL_NAMES, freeNames>;

// With a null output pointer the i2d function allocates a buffer of the returned size and points
// out at it; the bytes are copied into the QByteArray and the buffer is freed. A size of zero or
// less is taken as failure.
template <typename T, typename Encoder> QByteArray encode(Encoder i2d, T* object) {
    unsigned char* out = nullptr;
    const int size = i2d(object, &out);
    if (size <= 0)
        throw std::runtime_error("OpenSSL could not encode");
    QByteArray result(reinterpret_cast<const char*>(out), size);
    OPENSSL_free(out);
    return result;
}

// The string's raw content octets, with no decoding.
QByteArray stringData(const ASN1_STRING* string) {
    return QByteArray(reinterpret_cast<const char*>(ASN1_STRING_get0_data(string)), ASN1_STRING_length(string));
}

// The text as OpenSSL decodes it from its string type; OpenSSL reads T61String as Latin-1, as the program does.
QString text(const ASN1_STRING* string) {
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, string);
    if (length < 0)
        throw std::runtime_error("OpenSSL could not decode a name");
    const QString result = QString::fromUtf8(reinterpret_cast<const char*>(utf8), length);
    OPENSSL_free(utf8);
    return result;
}

// Entries that share a set number form one multi-valued RDN: a new RDN starts whenever the set
// number differs from the previous entry's, so entries with sets 0, 1, 1 give two RDNs, the second
// holding two attributes. Each attribute type is kept as its OID's content octets.
Name name(const X509_NAME* x509Name) {
    Name result;
    int lastSet = -1;
    for (int i = 0; i < X509_NAME_entry_count(x509Name); ++i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(x509Name, i);
        if (X509_NAME_ENTRY_set(entry) != lastSet) {
            result.append(RelativeDistinguishedName());
            lastSet = X509_NAME_ENTRY_set(entry);
        }
        const ASN1_OBJECT* object = X509_NAME_ENTRY_get_object(entry);
        result.last().append(AttributeTypeAndValue{
            QByteArray(reinterpret_cast<const char*>(OBJ_get0_data(object)), int(OBJ_length(object))),
            text(X509_NAME_ENTRY_get_data(entry))});
    }
    return result;
}

QDateTime time(const ASN1_TIME* value) {
    struct tm fields = {};
    if (ASN1_TIME_to_tm(value, &fields) != 1)
        throw std::runtime_error("OpenSSL could not read a time");
    // struct tm counts years from 1900 and months from 0, so tm_mon 0 becomes month 1; the time is
    // taken as UTC and has no fraction of a second.
    return QDateTime(QDate(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday),
                     QTime(fields.tm_hour, fields.tm_min, fields.tm_sec), Qt::UTC);
}

} // namespace

OpenSslView readWithOpenSsl(const QByteArray& der) {
    auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    // d2i_X509 moves p past what it read; p is a local copy, so der itself is untouched.
    const X509Ptr certificate(d2i_X509(nullptr, &p, long(der.size())));
    if (!certificate)
        throw std::runtime_error("OpenSSL could not read the certificate");
    X509* x = certificate.get();

    OpenSslView view;
    // Only the content octets of the re-encoded INTEGER are kept, as the header's field comment
    // describes.
    view.serialNumber = tavlo::test::derContents(encode(i2d_ASN1_INTEGER, X509_get0_serialNumber(x)));
    view.signatureAlgorithm = tavlo::test::derContents(encode(i2d_X509_ALGOR, X509_get0_tbs_sigalg(x)));
    view.issuer = name(X509_get_issuer_name(x));
    view.issuerDer = encode(i2d_X509_NAME, X509_get_issuer_name(x));
    view.notBefore = time(X509_get0_notBefore(x));
    view.notAfter = time(X509_get0_notAfter(x));
    view.subject = name(X509_get_subject_name(x));
    view.subjectDer = encode(i2d_X509_NAME, X509_get_subject_name(x));
    view.subjectPublicKeyInfo = encode(i2d_X509_PUBKEY, X509_get_X509_PUBKEY(x));
    for (int i = 0; i < X509_get_ext_count(x); ++i) {
        X509_EXTENSION* extension = X509_get_ext(x, i);
        const ASN1_OBJECT* object = X509_EXTENSION_get_object(extension);
        view.extensions.push_back(
            {QByteArray(reinterpret_cast<const char*>(OBJ_get0_data(object)), int(OBJ_length(object))),
             X509_EXTENSION_get_critical(extension) != 0, stringData(X509_EXTENSION_get_data(extension))});
    }
    const NamesPtr alternativeNames(
        static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(x, NID_subject_alt_name, nullptr, nullptr)));
    // X509_get_ext_d2i gives null when there is no subjectAltName, which ends the loop at once and
    // leaves emails empty; only rfc822Name entries are kept.
    for (int i = 0; alternativeNames && i < sk_GENERAL_NAME_num(alternativeNames.get()); ++i) {
        const GENERAL_NAME* generalName = sk_GENERAL_NAME_value(alternativeNames.get(), i);
        if (generalName->type == GEN_EMAIL)
            view.emails.append(QString::fromLatin1(stringData(generalName->d.rfc822Name)));
    }
    return view;
}

} // namespace certtest
