#pragma once

// The images under ":/images/" and the translation ":/translations/lang_da.qm" are compiled into the program
// and registered during static initialisation. Registering again (as the start-up does once the application
// object exists) is harmless: Qt ignores tables it already holds.
void registerEmbeddedResources();
