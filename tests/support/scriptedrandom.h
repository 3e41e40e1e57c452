#pragma once

#include <algorithm>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "deps/cpp_modules/ByteArray.h"
#include "halcrin/randomnumbergenerator.h"

namespace tavlo {
namespace test {

// A random source that hands out scripted bytes, one chunk per request of exactly the chunk's size, and
// records the size of every request. A request that does not match the next chunk raises std::logic_error,
// so a change in what is drawn, or in what order, shows at once.
class ScriptedRandom : public RandomNumberGenerator {
public:
    void add(const ConstSlice& chunk) { _chunks.emplace_back(chunk.begin(), chunk.end()); }

    void GenerateBytes(const Slice& s) override {
        requests.push_back(s.size());
        if (_chunks.empty() || _chunks.front().size() != s.size())
            throw std::logic_error("ScriptedRandom: unexpected request of " + std::to_string(s.size()) + " bytes");
        std::copy(_chunks.front().begin(), _chunks.front().end(), s.begin());
        _chunks.pop_front();
    }

    bool exhausted() const { return _chunks.empty(); }

    std::vector<uint32_t> requests;

private:
    std::deque<std::vector<byte>> _chunks;
};

} // namespace test
} // namespace tavlo
