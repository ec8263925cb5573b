// The input describes a pack's records and contents; the harness encrypts them under the test
// key, so every pack authenticates and Open's index, nonce and span rules and every ReadEntry
// path are reached. Open's verdict is checked against the rules worked out here on their own,
// and each read against what the harness put in.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

#include "content/packed_content_store.h"
#include "os/sha256.h"
#include "tests/unit/content/test_content_pack.h"

namespace {

using vorelix::content::ContentLease;
using vorelix::content::ContentPackStatus;
using vorelix::content::kContentPackEntryOverhead;
using vorelix::content::PackedContentStore;
namespace t = vorelix::content::testing;

// Reads the input front to back; zeros once it runs out.
class InputReader {
  public:
    InputReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint16_t Word() { return static_cast<std::uint16_t>(Byte() | Byte() << 8); }
    std::vector<std::uint8_t> Bytes(std::size_t count) {
        std::vector<std::uint8_t> bytes(count);
        for (std::uint8_t& b : bytes) {
            b = Byte();
        }
        return bytes;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

struct Rules {
    bool records_valid = true;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InputReader input(data, size);
    t::TestPackSpec spec;
    const std::size_t count = input.Byte() % 8 + 1;
    std::uint64_t area_end = 0;
    Rules rules;
    std::set<std::uint64_t> keys;
    std::vector<std::uint8_t> flags(count);
    for (std::size_t i = 0; i < count; ++i) {
        t::TestEntry entry;
        flags[i] = input.Byte();
        entry.key = input.Byte() % 16;  // small keys: repeats, zeros and gaps between keys
        entry.kind = static_cast<std::uint16_t>(input.Byte() % 6);
        entry.codec = static_cast<std::uint16_t>(input.Byte() % 3);
        entry.offset = input.Word() % 2048;
        const std::size_t stored = input.Byte() % 200 + (flags[i] & 0x20 ? 0 : 1);
        entry.stored = input.Bytes(stored);
        entry.content = *entry.stored;
        if (flags[i] & 0x01) {
            entry.ordinal = static_cast<std::uint32_t>(i + 1);
        }
        if (flags[i] & 0x02) {
            entry.content_length = static_cast<std::uint32_t>(input.Byte());
        }
        if (flags[i] & 0x04) {
            entry.digest = vorelix::os::Sha256Digest{input.Byte()};
        }
        if (flags[i] & 0x08) {
            entry.nonce = vorelix::content::ContentPackNonce{input.Byte()};
        }
        const std::uint32_t content_length =
            entry.content_length.value_or(static_cast<std::uint32_t>(stored));
        rules.records_valid = rules.records_valid && !(flags[i] & 0x01) && entry.key != 0 &&
                              entry.kind >= 1 && entry.kind <= 4 && entry.codec <= 1 &&
                              stored >= 1 && content_length >= 1;
        keys.insert(entry.key);
        const std::uint64_t end = *entry.offset + kContentPackEntryOverhead + stored;
        rules.spans.emplace_back(*entry.offset, end);
        area_end = std::max(area_end, end);
        spec.entries.push_back(std::move(entry));
    }
    spec.data_area_size = area_end + input.Byte() % 4 - (input.Byte() % 2);

    const t::TestPack pack = t::BuildTestPack(spec);
    PackedContentStore store;
    const bool opened = pack.OpenIn(store);

    // What Open must have decided, nonces aside (a repeat may be the data's own doing).
    bool spans_valid = true;
    for (const auto& [start, end] : rules.spans) {
        spans_valid = spans_valid && end <= *spec.data_area_size;
    }
    std::vector<std::pair<std::uint64_t, std::uint64_t>> sorted = rules.spans;
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        spans_valid = spans_valid && sorted[i].first >= sorted[i - 1].second;
    }
    const bool keys_unique = keys.size() == count;
    const bool expect_open = rules.records_valid && spans_valid && keys_unique;
    if (opened && !expect_open) {
        std::abort();
    }
    if (!opened && expect_open && store.OpenStatus() != ContentPackStatus::kNonceRepeated) {
        std::abort();
    }
    if (!opened) {
        return 0;
    }

    for (const t::TestEntry& entry : spec.entries) {
        const ContentLease lease = store.ReadEntry(entry.key);
        if (lease.Ok() == lease.Bytes().empty()) {
            std::abort();
        }
        const bool plain = entry.codec == 0 && !entry.content_length && !entry.digest;
        if (plain && (!lease.Ok() || !std::equal(lease.Bytes().begin(), lease.Bytes().end(),
                                                 entry.content.begin(), entry.content.end()))) {
            std::abort();
        }
        if (lease.Ok() &&
            lease.Bytes().size() !=
                entry.content_length.value_or(static_cast<std::uint32_t>(entry.content.size()))) {
            std::abort();
        }
    }
    if (store.ReadEntry(16).Status() != ContentPackStatus::kEntryMissing) {
        std::abort();
    }
    return 0;
}
