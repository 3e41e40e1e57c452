#include "resources/resources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE declares the initialiser in the enclosing namespace, so it must be used outside any.
void registerEmbeddedResources() {
    Q_INIT_RESOURCE(tavlo_images);
    Q_INIT_RESOURCE(tavlo_translations);
}
