/*
 * Builds login exchanges, all on the five services handed to the constructor; it stores the
 * pointers only and passes them on unchanged at each create.
 */
#include "app/longtermprotocolfactoryimpl.h"

#include "protocol/longtermprotocol.h"

LongTermProtocolFactoryImpl::LongTermProtocolFactoryImpl(ByteArraySender* sender,
                                                         RandomNumberGenerator* randomNumberGenerator,
                                                         PcFingerprintProvider* pcFingerprintProvider,
                                                         SoftwareFingerprintProvider* softwareFingerprintProvider,
                                                         Configuration* configuration)
    : _sender(sender), _randomNumberGenerator(randomNumberGenerator), _pcFingerprintProvider(pcFingerprintProvider),
      _softwareFingerprintProvider(softwareFingerprintProvider), _configuration(configuration) {}

LongTermProtocol LongTermProtocolFactoryImpl::create() {
    // Each call returns a new LongTermProtocol by value, given the same five pointers in the order
    // the constructor received them.
    return LongTermProtocol(_sender, _randomNumberGenerator, _pcFingerprintProvider, _softwareFingerprintProvider,
                            _configuration);
}
