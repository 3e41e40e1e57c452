#pragma once

#include "deps/cpp_modules/ByteArray.h"

// Shows the system's details dialog for one certificate, given by its DER, independently of any store.
class CertificateDetailViewer {
public:
    virtual ~CertificateDetailViewer() = default;

    // Returns when the user has closed the dialog; throws std::runtime_error when it cannot be shown.
    virtual void showDetails(const ByteArray& certificate) = 0;
};

// A new viewer for this platform; the caller deletes it after use.
CertificateDetailViewer* createCertificateDetailViewer();
