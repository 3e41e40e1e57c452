// The DER reader walking arbitrary bytes: every element, its contents when constructed, and each element once
// more through the reader's other ways of reading it, which must agree on where it lies.
#include "Asn1/Asn1Reader.h"
#include "tests/fuzz/fuzztargets.h"

namespace tavlo {
namespace fuzz {

namespace {

// Deep enough for any certificate; beyond it the walk stops descending rather than exhausting the stack.
const int maxDepth = 64;

bool inside(const ConstSlice& view, const ConstSlice& data) {
    return view.s == 0 || (view.buf >= data.buf && view.s <= data.s && view.buf - data.buf <= data.s - view.s);
}

void walk(asn1::Asn1Reader reader, const ConstSlice& data, int depth) {
    while (!reader.atEnd()) {
        const asn1::Asn1Reader before = reader;
        const uint32_t start = reader.pos();
        const bool constructed = reader.peekByte(0) & 0x20;
        const int32_t tag = reader.readTag();
        const uint32_t contentsStart = reader.pos();
        asn1::Asn1Reader contents = reader.readValue();
        const uint32_t end = reader.pos();
        TAVLO_FUZZ_CHECK(start < contentsStart && contentsStart <= end && end <= data.s);
        TAVLO_FUZZ_CHECK(contents.pos() <= end);

        const ConstSlice whole = reader.subSlice(start, end);
        TAVLO_FUZZ_CHECK(inside(whole, data));
        TAVLO_FUZZ_CHECK(whole.buf == data.buf + start && whole.s == end - start);

        // The same element read by tag: the tag just read must be the one that is there.
        TAVLO_FUZZ_CHECK(before.peekTagIs(tag));
        asn1::Asn1Reader again = before;
        TAVLO_FUZZ_CHECK(again.readWhole(tag) == whole);
        TAVLO_FUZZ_CHECK(again.pos() == end);
        again = before;
        const ConstSlice value = again.readTagged(tag);
        TAVLO_FUZZ_CHECK(inside(value, data));
        TAVLO_FUZZ_CHECK(value.buf == data.buf + contents.pos() && value.buf + value.s == data.buf + end);
        again = before;
        TAVLO_FUZZ_CHECK(again.enter(tag).pos() == contents.pos());
        TAVLO_FUZZ_CHECK(again.pos() == end);

        // Contents that are no DER end that walk only; the elements after them are still read.
        if (constructed && depth < maxDepth)
            accepted([&] { walk(contents, data, depth + 1); });
    }
}

} // namespace

void fuzzDer(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX)
        return;
    const ConstSlice input(data, uint32_t(size));
    accepted([&] { walk(asn1::Asn1Reader(input), input, 0); });
}

} // namespace fuzz
} // namespace tavlo
