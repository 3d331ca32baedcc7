// What a module reports for a curve display beside the curve itself: the voices of a unison
// display (where each sits, its level, its index and the math transforms its symbol is coloured
// by), the voice counts, and the two math transforms of a transform display with the mix between
// them. The block has a fixed size, so copying one into a store that already holds a block (the
// record pool's stores do) allocates nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// One voice: x and y in 0..1 of the display (y downwards), three values of the module's own (the
// unison engine: the voice's pitch offset from its note in 1/65536 octave and the note's frequency
// in Hz; the third is spare), its level 0..1, its voice index in its group and its transforms.
struct NIRD_SHAPE_Voice_Point
{
    float x = 0.0f, y = 0.0f;
    float extra[3] = {};
    float level = 0.0f;
    int32_t voice = 0;
    int32_t transform_a = 0, transform_b = 0;
    float transform_mix = 0.0f;
};

// The two math transforms (shape "SMM" ids, 0 none) a morph stands between and its place between
// them, 0..1.
struct NIRD_SHAPE_Transforms
{
    int32_t a = 0, b = 0;
    float mix = 0.0f;
};

struct NIRD_SHAPE_Display
{
    static constexpr int kMaxVoicePoints = 64;

    int32_t voice_point_count = 0;
    std::array<NIRD_SHAPE_Voice_Point, kMaxVoicePoints> voice_points {};
    // Low 16 bits: voices per note; high 16 bits: the notes whose voices are shown.
    int32_t voice_counts = 0;
    int32_t transform_a = 0, transform_b = 0;
    float transform_mix = 0.0f;

    void clear() noexcept { *this = NIRD_SHAPE_Display {}; }
    void set_transforms (const NIRD_SHAPE_Transforms& t) noexcept
    {
        transform_a = t.a;
        transform_b = t.b;
        transform_mix = t.mix;
    }
    // Appends a voice; false (and nothing kept) once the block is full.
    bool add_voice (const NIRD_SHAPE_Voice_Point& p) noexcept
    {
        if (voice_point_count < 0 || voice_point_count >= kMaxVoicePoints)
            return false;
        voice_points[(std::size_t) voice_point_count++] = p;
        return true;
    }
    static int32_t pack_counts (int voices, int notes) noexcept
    {
        return (int32_t) (((uint32_t) notes & 0xffffu) << 16 | ((uint32_t) voices & 0xffffu));
    }
};
