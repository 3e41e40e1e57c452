#pragma once

class LongTermProtocol;

class LongTermProtocolFactory {
public:
    virtual ~LongTermProtocolFactory() = default;

    // A new, unconnected exchange; every call gives an object with its own state.
    virtual LongTermProtocol create() = 0;
};
