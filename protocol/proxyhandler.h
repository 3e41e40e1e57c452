#pragma once

#include <QNetworkProxy>
#include <QUrl>

class QNetworkAccessManager;

// Chooses the proxy of the transport's network access manager before each request: the system's proxy for
// the URL, overridden by a complete custom proxy from the settings file; each call decides afresh.
class ProxyHandler {
public:
    void setupProxy(QUrl url, QNetworkAccessManager* manager);
    // The proxy for one request to url (NoProxy for a direct connection). Throws std::invalid_argument when
    // the proxy named for it is one that the transport cannot speak; the transport reports that as a failed
    // connection, never by going around the proxy.
    QNetworkProxy proxyFor(const QUrl& url);
};
