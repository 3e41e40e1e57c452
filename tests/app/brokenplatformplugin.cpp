// A platform plug-in that the toolkit finds by its metadata but cannot load, as one built against libraries that are
// not there: its library needs a variable that no library defines, so the dynamic loader refuses it.

#include <QObject>
#include <QtPlugin>

extern "C" int tavloVariableThatNoLibraryDefines;

class BrokenPlatformPlugin : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface.5.3" FILE
                          "brokenplatformplugin.json")

public:
    BrokenPlatformPlugin() { setProperty("never", tavloVariableThatNoLibraryDefines); }
};

#include "brokenplatformplugin.moc"
