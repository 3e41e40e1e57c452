#pragma once

#include "protocol/longtermprotocolfactory.h"

class ByteArraySender;
class Configuration;
class PcFingerprintProvider;
class RandomNumberGenerator;
class SoftwareFingerprintProvider;

// Makes the login exchanges of the download, each with the program's transport, random source, fingerprints and
// settings. Keeps plain pointers to those services; their owner outlives the factory.
class LongTermProtocolFactoryImpl : public LongTermProtocolFactory {
public:
    LongTermProtocolFactoryImpl(ByteArraySender* sender, RandomNumberGenerator* randomNumberGenerator,
                                PcFingerprintProvider* pcFingerprintProvider,
                                SoftwareFingerprintProvider* softwareFingerprintProvider, Configuration* configuration);

    LongTermProtocol create() override;

private:
    ByteArraySender* _sender;
    RandomNumberGenerator* _randomNumberGenerator;
    PcFingerprintProvider* _pcFingerprintProvider;
    SoftwareFingerprintProvider* _softwareFingerprintProvider;
    Configuration* _configuration;
};
