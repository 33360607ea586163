#pragma once
// The checksum a report gives for a firmware image: CRC-32 as zip, PNG and Ethernet compute it
// (reflected polynomial 0xEDB88320, start and final complement), so any common tool can
// recompute it (`crc32 FILE`, `rhash --crc32`, 7-Zip).

#include <cstdint>
#include <span>
#include <string>

// Continues Crc (0 for a fresh start) over Bytes.
std::uint32_t Crc32(std::span<const std::uint8_t> Bytes, std::uint32_t Crc = 0);

// The CRC-32 of a file's bytes as eight lower-case hexadecimal digits; empty when the file cannot
// be read to its end.
std::string File_Crc32(const std::string& Path);
