// Titles and artists from the tags of the player's music files: ID3v2/ID3v1, FLAC and Ogg
// Vorbis comments from bytes in memory, and the WAV chunk walk and MP3 head reads from a file.

#include "engine/audio/music_tags.h"

#include "fuzz/support/fuzz_input.h"

#include <unistd.h>

#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kelv::fuzz::guarded([&] {
        const auto in = kelv::fuzz::bytes(data, size);
        for (auto type : {torv::MusicFileType::mp3, torv::MusicFileType::flac, torv::MusicFileType::ogg})
            (void)torv::parse_music_tags(type, in, in);
        torv::MusicTags tags;
        torv::parse_id3v2(in, tags);
        torv::parse_vorbis_comments(in, tags);
        torv::parse_info_list(in, tags);
        static const std::string path = "/tmp/kelv_fuzz_music_tags_" + std::to_string(getpid());
        if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(data, 1, size, f);
            std::fclose(f);
            (void)torv::read_music_tags(path, torv::MusicFileType::wav);
            (void)torv::read_music_tags(path, torv::MusicFileType::mp3);
            (void)torv::read_music_tags(path, torv::MusicFileType::ogg);
            std::remove(path.c_str());
        }
    });
}
