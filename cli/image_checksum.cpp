/*
 * Computes CRC-32 with a 256-entry table built at compile time, so each byte costs one table
 * lookup; File_Crc32 streams a file through Crc32 in 64 KiB chunks, carrying the running value
 * from chunk to chunk.
 */
#include "image_checksum.h"

#include <array>
#include <cstdio>
#include <fstream>

namespace {

constexpr std::array<std::uint32_t, 256> crc_table() {
    std::array<std::uint32_t, 256> Table{};
    for (std::uint32_t N = 0; N < 256; ++N) {
        std::uint32_t C = N;
        for (int K = 0; K < 8; ++K)
            C = (C & 1) ? 0xEDB88320u ^ (C >> 1) : C >> 1;
        Table[N] = C;
    }
    return Table;
}

constexpr auto Crc_Table = crc_table();

} // namespace

std::uint32_t Crc32(std::span<const std::uint8_t> Bytes, std::uint32_t Crc) {
    // Complementing on entry and on exit lets a returned value be passed back as Crc to continue
    // the sum, with 0 as the fresh start.
    Crc = ~Crc;
    for (const std::uint8_t B : Bytes)
        Crc = Crc_Table[(Crc ^ B) & 0xFF] ^ (Crc >> 8);
    return ~Crc;
}

std::string File_Crc32(const std::string& Path) {
    std::ifstream In(Path, std::ios::binary);
    if (!In) return {};
    std::uint32_t Crc = 0;
    std::array<char, 65536> Buffer;
    while (In) {
        In.read(Buffer.data(), Buffer.size());
        const auto Got = static_cast<std::size_t>(In.gcount());
        Crc = Crc32({reinterpret_cast<const std::uint8_t*>(Buffer.data()), Got}, Crc);
    }
    if (In.bad()) return {};
    char Text[9];
    std::snprintf(Text, sizeof Text, "%08x", static_cast<unsigned>(Crc));
    return Text;
}
