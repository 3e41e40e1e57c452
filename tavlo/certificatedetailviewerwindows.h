#pragma once

#include "tavlo/certificatedetailviewer.h"

// The viewer on the system's certificate dialog library: the dialog shows a copy of the certificate that
// belongs to no store, read-only, with a key-provider record that names a container of "Tavlo CSP".
class CertificateDetailViewerWindows : public CertificateDetailViewer {
public:
    void showDetails(const ByteArray& certificate) override;
};
