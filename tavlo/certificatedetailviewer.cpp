#include "tavlo/certificatedetailviewer.h"

#include <memory>

#include "logging/SimpleLogManager.h"
#include "tavlo/certificatedetailsdialog.h"
#include "tavlo/certificatedetailviewerwindows.h"

static Zarn::Quorvik::Logging::IQuorvikLogger* const logger =
    Zarn::Quorvik::Logging::getLogManager()->getLogger("tavlo/certificatedetailviewer");

namespace {
// The program brings its own details dialog in place of the system's library. Every program that can make
// a viewer links this file, so the dialog is in place before main runs.
const bool certificateDetailsDialogInstalled = (installCertificateDetailsDialog(), true);
} // namespace

CertificateDetailViewer* createCertificateDetailViewer() {
    logger->info(__LINE__, "On windows: invoking new CertificateDetailViewerWindows.");
    // The caller owns the viewer.
    return std::make_unique<CertificateDetailViewerWindows>().release();
}
