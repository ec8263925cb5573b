// Open over any bytes, with the expected digest made to match so the header and index checks
// are reached; then the same bytes laid over a valid pack at an offset the input picks, which
// reaches the index and span checks that random bytes never authenticate past. Whatever Open
// decides, the store must say so consistently and every read must follow.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "content/packed_content_store.h"
#include "tests/unit/content/test_content_pack.h"

namespace {

using vorelix::content::ContentLease;
using vorelix::content::ContentPackStatus;
using vorelix::content::ContentPackStatusName;
using vorelix::content::PackedContentStore;
namespace t = vorelix::content::testing;

const t::TestPack& ValidPack() {
    static const t::TestPack pack = t::BuildTestPack(
        {.entries = {{.key = 0x10, .content = t::TestBytes("first")},
                     {.key = 0x20, .content = t::TestPattern(300, 1), .kind = 4},
                     {.key = 0x30, .content = t::TestBytes("third"), .offset = 400}},
         .data_area_size = 480});
    return pack;
}

void OpenAndRead(t::TestPack& pack) {
    pack.Redigest();
    PackedContentStore store;
    const bool opened = pack.OpenIn(store);
    if (opened != store.IsOpen() || opened != (store.OpenStatus() == ContentPackStatus::kNone) ||
        ContentPackStatusName(store.OpenStatus()) == "invalid" ||
        (!opened && (store.EntryCount() != 0 || store.PackId() != 0))) {
        std::abort();
    }
    for (const std::uint64_t key : {0x10, 0x20, 0x30, 0x15}) {
        const ContentLease lease = store.ReadEntry(key);
        if (lease.Ok() == lease.Bytes().empty() ||
            (!opened && lease.Status() != store.OpenStatus())) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    t::TestPack pack = ValidPack();
    const std::vector<std::uint8_t> valid = pack.bytes;

    pack.bytes.assign(data, data + size);
    OpenAndRead(pack);

    if (size >= 2) {
        const std::size_t at = (std::size_t{data[0]} | std::size_t{data[1]} << 8) % valid.size();
        pack.bytes = valid;
        for (std::size_t i = 2; i < size && at + i - 2 < pack.bytes.size(); ++i) {
            pack.bytes[at + i - 2] = data[i];
        }
        OpenAndRead(pack);
    }
    return 0;
}
