/*
 * Builds X.509 test certificates with OpenSSL from a CertificateSpec: names are assembled
 * attribute by attribute with their string octets encoded by hand, times are written verbatim, v3
 * extensions come from OpenSSL's configuration syntax, and the result is signed with SHA-256 and
 * returned as DER. Private keys are parsed once per process from PEM files into a shared cache.
 * standardChainSpecs describes a root, an issuing CA and a person's certificate, build turns specs
 * into three DER blobs, and personChain varies only the user certificate.
 */
#include "tests/support/certificatebuilder.h"

#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

#include <QFile>

#include <openssl/conf.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "tests/support/opensslptr.h"
#include "tests/support/testenvironment.h"

namespace tavlo {
namespace test {

namespace {

using KeyPtr = OpenSslPtr<EVP_PKEY, EVP_PKEY_free>;
using CertificatePtr = OpenSslPtr<X509, X509_free>;
using NamePtr = OpenSslPtr<X509_NAME, X509_NAME_free>;
using EntryPtr = OpenSslPtr<X509_NAME_ENTRY, X509_NAME_ENTRY_free>;
using ExtensionPtr = OpenSslPtr<X509_EXTENSION, X509_EXTENSION_free>;
using ConfPtr = OpenSslPtr<CONF, NCONF_free>;
using BioPtr = OpenSslPtr<BIO, BIO_free_all>;

// Every OpenSSL step reports through here, so a failure surfaces at once as a runtime_error naming
// the step rather than as a null pointer later.
void check(bool ok, const std::string& step) {
    if (!ok)
        throw std::runtime_error("makeCertificate: " + step);
}

const char* keyFile(TestKey key) {
    switch (key) {
    case TestKey::Root:
        return "tests/data/certificates/root.key.pem";
    case TestKey::Intermediate:
        return "tests/data/certificates/intermediate.key.pem";
    case TestKey::User:
        return "tests/data/certificates/user.key.pem";
    case TestKey::Other:
        return "tests/data/certificates/other.key.pem";
    case TestKey::Ec:
        return "tests/data/certificates/ec.key.pem";
    }
    throw std::logic_error("unknown test key");
}

// Loaded once per process; OpenSSL keys are safe to share for signing and reading.
EVP_PKEY* loadKey(TestKey key) {
    // The mutex lets concurrent tests share the cache; the map keeps each KeyPtr alive until
    // process exit, so the returned raw pointer stays valid for every caller.
    static std::mutex mutex;
    static std::map<TestKey, KeyPtr> keys;
    const std::lock_guard<std::mutex> lock(mutex);
    // operator[] inserts an empty KeyPtr on first use, which counts as not yet loaded; a failed
    // parse leaves the slot empty and throws, so a later call tries again.
    KeyPtr& slot = keys[key];
    if (!slot) {
        QFile file(sourceFile(QString::fromLatin1(keyFile(key))));
        check(file.open(QIODevice::ReadOnly), std::string("read ") + keyFile(key));
        const QByteArray pem = file.readAll();
        BioPtr bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
        slot.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
        check(slot != nullptr, std::string("parse ") + keyFile(key));
    }
    return slot.get();
}

// The text in the octets of the given DER string type.
QByteArray encodeText(int stringType, const QString& text) {
    switch (stringType) {
    case V_ASN1_UTF8STRING:
        return text.toUtf8();
    // BMPString is UTF-16 big-endian: each QChar gives its high then its low octet, so U+00D8
    // becomes 00 D8, and a character outside the BMP is written as its two surrogates.
    case V_ASN1_BMPSTRING: {
        QByteArray out;
        for (const QChar c : text) {
            out.append(char(c.unicode() >> 8));
            out.append(char(c.unicode() & 0xFF));
        }
        return out;
    }
    // UniversalString is UCS-4 big-endian: four octets per code point, most significant first, so
    // 'A' becomes 00 00 00 41.
    case V_ASN1_UNIVERSALSTRING: {
        QByteArray out;
        for (const char32_t c : text.toUcs4()) {
            for (int shift = 24; shift >= 0; shift -= 8)
                out.append(char((c >> shift) & 0xFF));
        }
        return out;
    }
    // Any other type, PrintableString included, gets one Latin-1 octet per character; toLatin1
    // turns characters outside Latin-1 into '?'.
    default:
        return text.toLatin1();
    }
}

NamePtr buildName(const TestName& attributes) {
    NamePtr name(X509_NAME_new());
    check(name != nullptr, "name");
    for (const NameAttribute& attribute : attributes) {
        const QByteArray octets = encodeText(attribute.stringType, attribute.value);
        // Flag 0 accepts a short or long name as well as a dotted OID; the object is freed once
        // the entry has been made from it.
        ASN1_OBJECT* object = OBJ_txt2obj(attribute.field.c_str(), 0);
        check(object != nullptr, "attribute type " + attribute.field);
        EntryPtr entry(X509_NAME_ENTRY_create_by_OBJ(nullptr, object, attribute.stringType,
                                                     reinterpret_cast<const unsigned char*>(octets.constData()),
                                                     int(octets.size())));
        ASN1_OBJECT_free(object);
        check(entry != nullptr, "attribute " + attribute.field);
        // Entries are appended in list order; set -1 puts an entry into the RDN of the entry
        // before it and set 0 starts a new RDN, so the standard user subject has three RDNs, the
        // last holding both CN and serialNumber.
        check(X509_NAME_add_entry(name.get(), entry.get(), -1, attribute.sameSet ? -1 : 0) == 1,
              "add attribute " + attribute.field);
    }
    return name;
}

void setTime(ASN1_TIME* time, const TestTime& value) {
    // The octets are copied as given and the tag is then overwritten, so mismatched or malformed
    // times, such as a four-digit year under UTCTime, reach the encoding unchecked.
    check(ASN1_STRING_set(time, value.text.constData(), int(value.text.size())) == 1, "time");
    time->type = value.type;
}

void addExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    // Some extensions (certificatePolicies) insist on a configuration database, even an empty one.
    const ConfPtr configuration(NCONF_new(nullptr));
    X509V3_set_nconf(&context, configuration.get());
    const ExtensionPtr extension(X509V3_EXT_nconf_nid(configuration.get(), &context, nid, value.c_str()));
    check(extension != nullptr && X509_add_ext(certificate, extension.get(), -1) == 1, "extension " + value);
}

std::string commaList(const std::vector<std::string>& items) {
    std::string list;
    for (const std::string& item : items)
        list += (list.empty() ? "" : ",") + item;
    return list;
}

} // namespace

NameAttribute utf8Attribute(const std::string& field, const QString& value) {
    return NameAttribute{field, V_ASN1_UTF8STRING, value};
}

NameAttribute printableAttribute(const std::string& field, const QString& value) {
    return NameAttribute{field, V_ASN1_PRINTABLESTRING, value};
}

NameAttribute bmpAttribute(const std::string& field, const QString& value) {
    return NameAttribute{field, V_ASN1_BMPSTRING, value};
}

TestTime utcTime(const QByteArray& text) {
    return TestTime{V_ASN1_UTCTIME, text};
}

TestTime generalizedTime(const QByteArray& text) {
    return TestTime{V_ASN1_GENERALIZEDTIME, text};
}

QByteArray makeCertificate(const CertificateSpec& spec) {
    const CertificatePtr certificate(X509_new());
    check(certificate != nullptr, "certificate");
    X509* x = certificate.get();
    // Without this call the certificate keeps OpenSSL's default version; the version-1 case also
    // gets no extensions below.
    if (!spec.version1)
        check(X509_set_version(x, X509_VERSION_3) == 1, "version");
    check(ASN1_INTEGER_set_uint64(X509_get_serialNumber(x), spec.serial) == 1, "serial");
    const NamePtr subject = buildName(spec.subject);
    // An empty issuer repeats the subject's name, but the signing key still comes from issuerKey,
    // so a self-issued certificate need not be self-signed.
    const NamePtr issuer = spec.issuer.empty() ? buildName(spec.subject) : buildName(spec.issuer);
    check(X509_set_subject_name(x, subject.get()) == 1, "subject");
    check(X509_set_issuer_name(x, issuer.get()) == 1, "issuer");
    setTime(X509_getm_notBefore(x), spec.notBefore);
    setTime(X509_getm_notAfter(x), spec.notAfter);
    check(X509_set_pubkey(x, loadKey(spec.key)) == 1, "public key");

    if (!spec.version1) {
        // Basic constraints and key usage are always critical and depend only on ca: a CA may sign
        // certificates and CRLs, any other certificate may sign and encipher keys.
        addExtension(x, x, NID_basic_constraints, spec.ca ? "critical,CA:TRUE" : "critical,CA:FALSE");
        addExtension(x, x, NID_key_usage,
                     spec.ca ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature,keyEncipherment");
        if (!spec.policies.empty())
            addExtension(x, x, NID_certificate_policies, commaList(spec.policies));
        if (!spec.subjectAltNames.empty())
            addExtension(x, x, NID_subject_alt_name, commaList(spec.subjectAltNames));
    }
    check(X509_sign(x, loadKey(spec.issuerKey), EVP_sha256()) > 0, "signature");

    // i2d_X509 runs twice: with no buffer to learn the length, then into a buffer of exactly that
    // length; the second call advances out, so its return value is what gets checked.
    const int size = i2d_X509(x, nullptr);
    check(size > 0, "encoding");
    QByteArray der(size, '\0');
    auto* out = reinterpret_cast<unsigned char*>(der.data());
    check(i2d_X509(x, &out) == size, "encoding");
    return der;
}

TestChain standardChainSpecs() {
    TestChain chain;
    const TestName rootName = {printableAttribute("C", QStringLiteral("DK")),
                               printableAttribute("O", QStringLiteral("Tavlo Test")),
                               printableAttribute("CN", QStringLiteral("Tavlo Test Root CA"))};
    const TestName intermediateName = {printableAttribute("C", QStringLiteral("DK")),
                                       printableAttribute("O", QStringLiteral("Tavlo Test")),
                                       utf8Attribute("CN", QStringLiteral("Tavlo Test Udstedende CA 1"))};

    // The root is self-issued and signed with its own key, pairing a UTCTime start with a
    // GeneralizedTime end; the intermediate carries the root's name as issuer and is signed with
    // the Root key.
    chain.rootSpec.serial = 0x10;
    chain.rootSpec.subject = rootName;
    chain.rootSpec.key = TestKey::Root;
    chain.rootSpec.issuerKey = TestKey::Root;
    chain.rootSpec.notBefore = utcTime("200101000000Z");
    chain.rootSpec.notAfter = generalizedTime("20500101000000Z");
    chain.rootSpec.ca = true;

    chain.intermediateSpec.serial = 0x20;
    chain.intermediateSpec.subject = intermediateName;
    chain.intermediateSpec.issuer = rootName;
    chain.intermediateSpec.key = TestKey::Intermediate;
    chain.intermediateSpec.issuerKey = TestKey::Root;
    chain.intermediateSpec.notBefore = utcTime("200101000000Z");
    chain.intermediateSpec.notAfter = utcTime("350101000000Z");
    chain.intermediateSpec.ca = true;

    chain.userSpec.serial = 0x5A3C0F01;
    chain.userSpec.subject = {printableAttribute("C", QStringLiteral("DK")),
                              utf8Attribute("O", QStringLiteral("Ingen organisatorisk tilknytning")),
                              utf8Attribute("CN", QStringLiteral("Søren Ærbø Østergård")),
                              printableAttribute("serialNumber", QStringLiteral("PID:9208-2002-2-123456789012"))};
    chain.userSpec.subject.back().sameSet = true;
    chain.userSpec.issuer = intermediateName;
    chain.userSpec.key = TestKey::User;
    chain.userSpec.issuerKey = TestKey::Intermediate;
    chain.userSpec.notBefore = utcTime("250301120000Z");
    chain.userSpec.notAfter = utcTime("280301115959Z");
    chain.userSpec.policies = {personPolicy};
    chain.userSpec.subjectAltNames = {"email:soren@example.org"};
    return chain;
}

// The chain comes by value, so the caller's specs stay untouched and the returned copy carries
// both the specs and the DER.
TestChain build(TestChain chain) {
    chain.root = makeCertificate(chain.rootSpec);
    chain.intermediate = makeCertificate(chain.intermediateSpec);
    chain.user = makeCertificate(chain.userSpec);
    return chain;
}

TestChain personChain(uint64_t serial, const QString& holder, const TestTime& notBefore) {
    TestChain specs = standardChainSpecs();
    specs.userSpec.serial = serial;
    specs.userSpec.notBefore = notBefore;
    for (NameAttribute& attribute : specs.userSpec.subject)
        if (attribute.field == "CN")
            attribute.value = holder;
    return build(specs);
}

} // namespace test
} // namespace tavlo
