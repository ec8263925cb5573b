#include "content/content_pack_format.h"

#include <algorithm>

namespace vorelix::content {
namespace {

// Little-endian fields at a running position, byte by byte.
class FieldReader {
  public:
    explicit FieldReader(std::span<const std::uint8_t> bytes) noexcept : bytes_(bytes) {}

    template <typename T>
    T Unsigned() noexcept {
        T value = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            value |= static_cast<T>(static_cast<T>(bytes_[at_ + i]) << (8 * i));
        }
        at_ += sizeof(T);
        return value;
    }

    template <std::size_t N>
    std::array<std::uint8_t, N> Bytes() noexcept {
        std::array<std::uint8_t, N> value{};
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), N, value.begin());
        at_ += N;
        return value;
    }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

class FieldWriter {
  public:
    explicit FieldWriter(std::span<std::uint8_t> bytes) noexcept : bytes_(bytes) {}

    template <typename T>
    void Unsigned(T value) noexcept {
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            bytes_[at_ + i] = static_cast<std::uint8_t>(value >> (8 * i));
        }
        at_ += sizeof(T);
    }

    template <std::size_t N>
    void Bytes(const std::array<std::uint8_t, N>& value) noexcept {
        std::copy(value.begin(), value.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(at_));
        at_ += N;
    }

  private:
    std::span<std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

void WriteRecordFields(FieldWriter& writer, const ContentPackIndexEntry& entry) noexcept {
    writer.Unsigned(entry.ordinal);
    writer.Unsigned(entry.key);
    writer.Unsigned(entry.kind);
    writer.Unsigned(entry.codec);
    writer.Unsigned(entry.offset);
    writer.Unsigned(entry.stored_length);
    writer.Unsigned(entry.content_length);
    writer.Bytes(entry.digest);
}

}  // namespace

ContentPackHeader DecodeContentPackHeader(
    std::span<const std::uint8_t, kContentPackHeaderSize> bytes) noexcept {
    FieldReader reader(bytes);
    ContentPackHeader header;
    header.magic = reader.Bytes<8>();
    header.version = reader.Unsigned<std::uint16_t>();
    header.header_length = reader.Unsigned<std::uint16_t>();
    header.entry_count = reader.Unsigned<std::uint32_t>();
    header.index_length = reader.Unsigned<std::uint32_t>();
    header.data_length = reader.Unsigned<std::uint64_t>();
    header.pack_id = reader.Unsigned<std::uint64_t>();
    header.key_salt = reader.Bytes<kContentPackSaltSize>();
    header.reserved = reader.Bytes<16>();
    header.index_nonce = reader.Bytes<kContentPackNonceSize>();
    return header;
}

void EncodeContentPackHeader(const ContentPackHeader& header,
                             std::span<std::uint8_t, kContentPackHeaderSize> bytes) noexcept {
    FieldWriter writer(bytes);
    writer.Bytes(header.magic);
    writer.Unsigned(header.version);
    writer.Unsigned(header.header_length);
    writer.Unsigned(header.entry_count);
    writer.Unsigned(header.index_length);
    writer.Unsigned(header.data_length);
    writer.Unsigned(header.pack_id);
    writer.Bytes(header.key_salt);
    writer.Bytes(header.reserved);
    writer.Bytes(header.index_nonce);
}

ContentPackIndexEntry DecodeContentPackIndexEntry(
    std::span<const std::uint8_t, kContentPackIndexEntrySize> bytes) noexcept {
    FieldReader reader(bytes);
    ContentPackIndexEntry entry;
    entry.ordinal = reader.Unsigned<std::uint32_t>();
    entry.key = reader.Unsigned<std::uint64_t>();
    entry.kind = reader.Unsigned<std::uint16_t>();
    entry.codec = reader.Unsigned<std::uint16_t>();
    entry.offset = reader.Unsigned<std::uint64_t>();
    entry.stored_length = reader.Unsigned<std::uint32_t>();
    entry.content_length = reader.Unsigned<std::uint32_t>();
    entry.digest = reader.Bytes<32>();
    return entry;
}

void EncodeContentPackIndexEntry(
    const ContentPackIndexEntry& entry,
    std::span<std::uint8_t, kContentPackIndexEntrySize> bytes) noexcept {
    FieldWriter writer(bytes);
    WriteRecordFields(writer, entry);
}

void BuildEntryAuthData(const ContentPackSalt& salt, const ContentPackIndexEntry& entry,
                        std::span<std::uint8_t, kContentPackEntryAuthDataSize> bytes) noexcept {
    FieldWriter writer(bytes);
    writer.Bytes(salt);
    WriteRecordFields(writer, entry);
}

}  // namespace vorelix::content
