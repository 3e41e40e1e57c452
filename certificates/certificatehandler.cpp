/*
 * Holds the platform-independent part of the certificate handler: the configuration pointer, the
 * read-only view of the listed user certificates, and the factory that picks the concrete handler,
 * which here is always the Windows one.
 */
#include "certificates/certificatehandler.h"

#include <memory>

#include "certificates/certificatehandlerwindows.h"
#include "logging/SimpleLogManager.h"

static Zarn::Quorvik::Logging::IQuorvikLogger* const logger =
    Zarn::Quorvik::Logging::getLogManager()->getLogger("certificates/certificatehandler");

CertificateHandler::CertificateHandler(Configuration* configuration) : _configuration(configuration) {}

CertificateHandler::~CertificateHandler() = default;

// Returns a reference to the member itself, so a caller that keeps it sees later loads and
// deletions.
const QList<MultiCertificate>& CertificateHandler::certificates() const {
    logger->trace(__LINE__, QStringLiteral("%1 enter").arg(QLatin1String("CertificateHandler::certificates")));
    return _userCertificates;
}

CertificateHandler* createCertificateHandler(Configuration* configuration) {
    logger->info(__LINE__, "On Windows: Creating Certificate Handler");
    // The caller owns the handler.
    return std::make_unique<CertificateHandlerWindows>(configuration).release();
}
