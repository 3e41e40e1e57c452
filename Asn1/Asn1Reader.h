#pragma once

#include <cstdint>

#include "deps/cpp_modules/ByteArray.h"

namespace asn1 {

// A cursor over DER bytes that someone else owns. It copies nothing: it hands out views and narrower readers
// over the same bytes, which must outlive them. Every reader made from another keeps the outermost data, so
// positions (and the positions in error texts) are absolute offsets from its start.
//
// Accepted: tags of one or two bytes, definite lengths of at most three length bytes. Encodings need not be
// minimal. No input makes it read outside its window: each read first checks what remains.
class Asn1Reader {
public:
    explicit Asn1Reader(const ConstSlice& data);

    bool atEnd() const { return _pos == _end; }
    void expectEnd() const;

    // The absolute offset of the next unread byte.
    uint32_t pos() const { return _pos; }

    byte readByte();
    byte peekByte(uint32_t offset) const;

    int32_t readTag();
    // Never raises for lack of data; only a tag above 0xFFFF is an error.
    bool peekTagIs(int32_t tag) const;
    uint32_t readLength();
    // The expected tag alone decides whether one or two bytes are read.
    void expectTag(int32_t tag);

    // The contents of the element whose tag has just been read, as a reader or as a view.
    Asn1Reader readValue();
    ConstSlice readValueSlice();
    void skipValue();

    Asn1Reader enter(int32_t tag);
    ConstSlice readTagged(int32_t tag);
    // Tag, length and contents of the next element, which must carry the tag.
    ConstSlice readWhole(int32_t tag);

    // The absolute offsets [begin, end) of the data; end may not pass this reader's window.
    ConstSlice subSlice(uint32_t begin, uint32_t end) const;

private:
    Asn1Reader(const byte* data, uint32_t pos, uint32_t end);

    void need(uint64_t n) const;
    ConstSlice take(uint32_t length);

    const byte* _data; // start of the outermost data, shared by every reader made from it
    uint32_t _pos;
    uint32_t _end; // absolute offset where this reader's window ends
};

} // namespace asn1
