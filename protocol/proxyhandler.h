#pragma once

#include <QNetworkProxy>
#include <QUrl>

// Chooses the proxy of each request: the one that the environment's proxy variables name for the URL (the
// desktop's, through the toolkit, when none is set), none for a host that no_proxy names, and over all of these
// a complete custom proxy from the settings file; each call decides afresh.
class ProxyHandler {
public:
    // The proxy for one request to url (NoProxy for a direct connection). Throws std::invalid_argument when
    // the proxy named for it is one that the transport cannot speak; the transport reports that as a failed
    // connection, never by going around the proxy.
    QNetworkProxy proxyFor(const QUrl& url);
};
