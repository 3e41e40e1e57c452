#include "logging/SimpleLogManager.h"

// The logger of the signature blinder, which has no operation in this program.
static Zarn::Quorvik::Logging::IQuorvikLogger* const logger =
    Zarn::Quorvik::Logging::getLogManager()->getLogger("protocol/signatureblinder");
