# Turns a font file into a C++ source with its bytes and their count:
#   cmake -DINPUT=<file> -DOUTPUT=<source> -DNAME=<array name> -P embed_font.cmake
# The source defines torv::font_data::<NAME>[] and <NAME>_size (see engine/ui/font_data.h).
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" length)
math(EXPR size "${length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT}\n#include \"engine/ui/font_data.h\"\n\nnamespace torv::font_data {\n\nconst std::uint8_t ${NAME}[${size}] = {\n${bytes}\n};\nconst std::uint64_t ${NAME}_size = ${size};\n\n} // namespace torv::font_data\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
