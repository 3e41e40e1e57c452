/*
 * Builds a read-only table of one certificate's fields for a modal dialog and offers it as the
 * dialog function of the certificate dialog library. The constructor fills the table through
 * showCertificate and showKeyProvider. showCertificate parses the DER and formats names, numbers,
 * times and extensions with the helpers in the anonymous namespace. showKeyProvider reads the
 * key-provider property of the certificate context. Every row goes through addRow, so rows appear
 * in call order. viewCertificateDetails checks the library's description, runs the dialog and
 * turns any exception into a false return.
 */
#include "tavlo/certificatedetailsdialog.h"
#include "ui_certificatedetailsdialog.h"

#include <algorithm>
#include <exception>
#include <new>
#include <optional>
#include <vector>

#include <QDateTime>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QStringList>
#include <QTableWidgetItem>

#include "certificates/displaytext.h"
#include "certificates/extensions.h"
#include "certificates/x509certificate.h"
#include "deps/cpp_modules/ByteArray.h"
#include "halcrin/halcrinhasher.h"
#include "halcrin/rsapublickey.h"
#include "logging/SimpleLogManager.h"
#include "platform/certstore.h"
#include "platform/cryptui.h"

static Zarn::Quorvik::Logging::IQuorvikLogger* const logger =
    Zarn::Quorvik::Logging::getLogManager()->getLogger("tavlo/certificatedetailsdialog");

namespace {

// An OBJECT IDENTIFIER's content octets in dotted form; arcs too large to show, or a truncated last arc,
// leave the octets in hexadecimal.
QString dottedOid(const QByteArray& content) {
    // Each arc is base 128, seven bits per octet, with the high bit set on every octet but the
    // arc's last. The check before the shift keeps the value within 64 bits; an arc past 2^56
    // turns the whole result into hexadecimal.
    QStringList arcs;
    quint64 arc = 0;
    bool pending = false;
    for (const char octet : content) {
        if (arc > (quint64(1) << 56))
            return QString::fromLatin1(content.toHex());
        arc = (arc << 7) | quint64(octet & 0x7F);
        pending = (octet & 0x80) != 0;
        if (pending)
            continue;
        if (arcs.isEmpty()) {
            // The first octets hold the first two arcs together: 40 * first + second.
            const quint64 first = arc < 40 ? 0 : arc < 80 ? 1 : 2;
            arcs << QString::number(first) << QString::number(arc - 40 * first);
        } else {
            arcs << QString::number(arc);
        }
        arc = 0;
    }
    // Empty content, or content ending on an octet with its high bit set, has no complete arc to
    // show.
    if (pending || arcs.isEmpty())
        return QString::fromLatin1(content.toHex());
    return arcs.join(QLatin1Char('.'));
}

QString attributeName(const QByteArray& type) {
    static const struct {
        const char* oid;
        const char* name;
    } names[] = {{"550403", "CN"}, {"550405", "SERIALNUMBER"}, {"550406", "C"},
                 {"550407", "L"},  {"550408", "ST"},           {"55040a", "O"},
                 {"55040b", "OU"}, {"2a864886f70d010901", "E"}};
    for (const auto& known : names) {
        // Types not in the table are shown in dotted form.
        if (type == QByteArray::fromHex(known.oid))
            return QString::fromLatin1(known.name);
    }
    return dottedOid(type);
}

// "CN=..., O=..., C=..." in the order of the encoding; attributes of one RDN joined by " + ". Each value is escaped,
// so that one holding ", CN=" cannot pass for another attribute.
QString nameText(const Name& name) {
    QStringList rdns;
    for (const RelativeDistinguishedName& rdn : name) {
        QStringList attributes;
        for (const AttributeTypeAndValue& attribute : rdn)
            attributes << attributeName(attribute.type) + QLatin1Char('=') +
                              distinguishedNameValueText(attribute.value);
        rdns << attributes.join(QLatin1String(" + "));
    }
    return rdns.join(QLatin1String(", "));
}

// Hexadecimal bytes joined by colons, in lines of at most 16 bytes of even length. The text offers no place where
// the table could wrap it, so a long value (a fingerprint) would be cut at the column's edge instead.
QString colonHex(const QByteArray& bytes) {
    constexpr int maxBytesPerLine = 16;
    // The line count is chosen first, then the bytes are shared evenly among the lines. 20 bytes
    // (SHA-1) give 2 lines of 10, 32 bytes give 2 lines of 16, and 17 bytes give 9 and 8. Empty
    // input gives a step of 0, which the loop never uses, and an empty string.
    const int lines = std::max(1, int((bytes.size() + maxBytesPerLine - 1) / maxBytesPerLine));
    const int bytesPerLine = int((bytes.size() + lines - 1) / lines);
    QStringList parts;
    for (int at = 0; at < bytes.size(); at += bytesPerLine)
        parts << QString::fromLatin1(bytes.mid(at, bytesPerLine).toHex(':').toUpper());
    return parts.join(QLatin1Char('\n'));
}

// Certificate times hold UTC clock fields; they are shown as written.
QString utcText(const QDateTime& time) {
    // The clock fields are rebuilt as UTC, so no time zone conversion shifts them: 12:00 in the
    // certificate shows as 12:00 UTC, whatever time spec the parsed value carries.
    return QDateTime(time.date(), time.time(), Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'"));
}

std::optional<int> rsaKeyBits(const X509Certificate& certificate) {
    try {
        const ByteArray modulus = RsaPublicKey::fromSubjectPublicKeyInfo(certificate.subjectPublicKeyInfo).n.toBytes();
        // The bit length is eight bits per byte, less the leading zero bits of the first byte. A
        // 257-byte modulus starting with 0x00 gives 2056 - 8 = 2048. An empty modulus gives 0
        // without reading a byte, and any exception gives no value, shown as an unknown key type.
        int bits = int(modulus.size()) * 8;
        for (int mask = 0x80; bits > 0 && mask != 0 && (modulus[0] & mask) == 0; mask >>= 1)
            --bits;
        return bits;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<ByteArray> extensionValue(const X509Certificate& certificate, const char* oidHex) {
    const ByteArray oid = fromHex(oidHex);
    const std::optional<Extension> extension = certificate.extensions.find(oid);
    if (!extension)
        return std::nullopt;
    return extension->value;
}

} // namespace

CertificateDetailsDialog::CertificateDetailsDialog(const platform::CertContext* certificate, const QString& title,
                                                   QWidget* parent)
    : QDialog(parent), _ui(std::make_unique<Ui::CertificateDetailsDialog>()) {
    _ui->setupUi(this);
    setWindowTitle(title);
    // The toolkit would label its standard button in English; like the program's other windows, it says "Luk".
    _ui->buttonBox->button(QDialogButtonBox::Close)->setText(tr("Luk"));
    connect(_ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    _ui->tblDetails->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    showCertificate(certificate);
    showKeyProvider(certificate);
    // A row's height depends on how its value wraps, which the value column's width decides; that width is known
    // only once the dialog is laid out, and changes with it. Rows measured before would keep the heights of a
    // narrow column: far too tall, pushing the last fields out of sight.
    connect(
        _ui->tblDetails->horizontalHeader(), &QHeaderView::sectionResized, this,
        [this] { _ui->tblDetails->resizeRowsToContents(); }, Qt::QueuedConnection);
    // Measures the rows once for the widths as they stand now; the queued connection above
    // measures again after each resize.
    _ui->tblDetails->resizeRowsToContents();
}

CertificateDetailsDialog::~CertificateDetailsDialog() = default;

void CertificateDetailsDialog::addRow(const QString& field, const QString& value) {
    const int row = _ui->tblDetails->rowCount();
    // Rows are appended, so the order of addRow calls is the order on screen; the table takes
    // ownership of both items.
    _ui->tblDetails->insertRow(row);
    _ui->tblDetails->setItem(row, 0, new QTableWidgetItem(field));
    _ui->tblDetails->setItem(row, 1, new QTableWidgetItem(value));
}

void CertificateDetailsDialog::showCertificate(const platform::CertContext* certificate) {
    const QByteArray der = certificate->encoded();
    const QString none = tr("(ingen)");
    const QString unreadable = tr("Kan ikke læses");
    try {
        // An exception without its own handler lands in the outer catch. The rows added so far
        // stay and the heading says the certificate cannot be read. The fingerprints after the
        // catch are still added, since they need only the DER.
        const X509Certificate x509 = parseCertificate(sliceOf(der));
        const std::optional<QString> commonName = x509.subject.commonName();
        // Without a common name, the heading falls back to the whole subject name.
        _ui->lblHeading->setText(commonName ? certificateDisplayText(*commonName) : nameText(x509.subject));
        addRow(tr("Udstedt til"), nameText(x509.subject));
        addRow(tr("Udstedt af"), nameText(x509.issuer));
        addRow(tr("Serienummer"), colonHex(x509.serialNumber));
        addRow(tr("Gyldig fra"), utcText(x509.notBefore));
        addRow(tr("Gyldig til"), utcText(x509.notAfter));
        const std::optional<int> bits = rsaKeyBits(x509);
        addRow(tr("Offentlig nøgle"), bits ? tr("RSA (%1 bit)").arg(*bits) : tr("Ukendt nøgletype"));

        QString policyText = none;
        // Policies are read in their own try, so an unreadable extension marks only this row and
        // the e-mail row still follows.
        if (const std::optional<ByteArray> value = extensionValue(x509, "551d20")) {
            try {
                QStringList lines;
                for (const ByteArray& oid : parseCertificatePolicies(*value)) {
                    // Each policy is tested alone in a one-entry list, so each line gets the label
                    // of its own OID. The first matching check wins, in the order person,
                    // employee, company.
                    CertificatePolicies single;
                    single.push_back(oid);
                    QString line = dottedOid(toQByteArray(oid));
                    if (single.containsPersonPolicy())
                        line += tr(" (Person)");
                    else if (single.containsEmployeePolicy())
                        line += tr(" (Medarbejder)");
                    else if (single.containsCompanyPolicy())
                        line += tr(" (Virksomhed)");
                    lines << line;
                }
                // An extension listing no policies shows the same placeholder as no extension.
                if (!lines.isEmpty())
                    policyText = lines.join(QLatin1Char('\n'));
            } catch (const std::exception&) {
                policyText = unreadable;
            }
        }
        addRow(tr("Politikker"), policyText);

        QString email;
        try {
            email = certificateDisplayText(x509.subjectAltNameEmail());
        } catch (const std::exception&) {
            email = unreadable;
        }
        // An empty address shows the same placeholder as a missing field.
        addRow(tr("E-mail"), email.isEmpty() ? none : email);
    } catch (const std::exception& e) {
        logger->error(__LINE__,
                      QStringLiteral("Certificate details cannot be read: %1").arg(QString::fromLatin1(e.what())));
        _ui->lblHeading->setText(tr("Certifikatet kan ikke læses."));
    }
    addRow(tr("SHA-1-fingeraftryk"), colonHex(toQByteArray(sha1Digest(sliceOf(der)))));
    addRow(tr("SHA-256-fingeraftryk"), colonHex(toQByteArray(sha256Of(sliceOf(der)))));
}

void CertificateDetailsDialog::showKeyProvider(const platform::CertContext* certificate) {
    QString container = tr("(ingen)");
    QString provider = container;
    std::uint32_t size = 0;
    // The first call asks only for the size. A property smaller than the record it must hold is
    // not read, and the second call fills a buffer of exactly that size.
    if (platform::CertGetCertificateContextProperty(certificate, platform::CERT_KEY_PROV_INFO_PROP_ID, nullptr,
                                                    &size) &&
        size >= sizeof(platform::CryptKeyProvInfo)) {
        std::vector<unsigned char> buffer(size);
        if (platform::CertGetCertificateContextProperty(certificate, platform::CERT_KEY_PROV_INFO_PROP_ID,
                                                        buffer.data(), &size)) {
            // std::launder lets the record be read through a pointer into the byte buffer. The
            // names are copied into QStrings before the buffer goes away at the end of the block;
            // a null name keeps the placeholder.
            const auto* info = std::launder(reinterpret_cast<const platform::CryptKeyProvInfo*>(buffer.data()));
            if (info->pwszContainerName != nullptr)
                container = QString::fromWCharArray(info->pwszContainerName);
            if (info->pwszProvName != nullptr)
                provider = QString::fromWCharArray(info->pwszProvName);
        }
    }
    addRow(tr("Nøglebeholder"), container);
    addRow(tr("Nøgleudbyder"), provider);
}

bool viewCertificateDetails(const platform::CryptUiViewCertificateStruct* viewInfo, bool* propertiesChanged) {
    if (propertiesChanged != nullptr)
        *propertiesChanged = false;
    // A size other than this structure's means a layout the function cannot read, so it shows no
    // dialog.
    if (viewInfo == nullptr || viewInfo->dwSize != sizeof(platform::CryptUiViewCertificateStruct) ||
        viewInfo->pCertContext == nullptr)
        return false;
    // A library call: nothing may leave it as an exception.
    try {
        // The title is read as 8-bit Latin-1; a null title leaves the window title empty.
        const QString title = viewInfo->szTitle != nullptr ? QString::fromLatin1(viewInfo->szTitle) : QString();
        CertificateDetailsDialog dialog(viewInfo->pCertContext, title, viewInfo->hwndParent);
        // exec blocks until the user closes the dialog, which is destroyed on return.
        dialog.exec();
        return true;
    } catch (const std::exception& e) {
        logger->error(__LINE__,
                      QStringLiteral("Certificate details dialog failed: %1").arg(QString::fromLatin1(e.what())));
        return false;
    }
}

void installCertificateDetailsDialog() {
    platform::installCryptUiLibrary(&viewCertificateDetails);
}
