#pragma once

// The dial faces of the shorter edition's HUD, read from its program through Program::b:
// a name prefix at 0x571298 (up to a zero byte, at most 64 bytes); 8 tachometer faces at
// 0x5711F8 + 16 j (f32 limit, f32 top, u32 address of the name after the prefix at +12);
// 3 speedometer faces at 0x5713D0 + 12 k (f32 limit, f32 top, u32 address of the whole name at
// +8). Names end at a zero byte or after 64 bytes. A limit stored as 0x7FFFFFFF reads as
// 1,000,000,000 (a face that fits every car). Only a program in which ForelapProgram::locate
// finds the shorter edition's routines has faces; any other gives empty lists.
//
// Threads: as Program::b, any thread.

#include <cstdint>
#include <string>
#include <vector>

namespace kelv::sim {
struct Program;
}

namespace kelv::race {

struct ForelapFace {
    float limit = 0;
    float top = 0;
    std::string picture;
};

struct ForelapFaces {
    std::vector<ForelapFace> rev;   // tachometer faces
    std::vector<ForelapFace> speed; // speedometer faces
};

inline constexpr std::uint32_t kForelapFacePrefix = 0x571298;
inline constexpr std::uint32_t kForelapRevFaces = 0x5711F8;
inline constexpr std::uint32_t kForelapSpeedFaces = 0x5713D0;
inline constexpr int kForelapRevFaceCount = 8;
inline constexpr int kForelapSpeedFaceCount = 3;
inline constexpr std::uint32_t kForelapFaceNameMax = 64;

ForelapFaces read_forelap_faces(const sim::Program& program);

} // namespace kelv::race
