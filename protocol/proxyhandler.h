#pragma once

#include <QUrl>

class QNetworkAccessManager;

// Chooses the proxy of the transport's network access manager before each request: the system's proxy for
// the URL, overridden by a complete custom proxy from the settings file; each call decides afresh.
class ProxyHandler {
public:
    void setupProxy(QUrl url, QNetworkAccessManager* manager);
};
